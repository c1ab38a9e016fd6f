/*
 * Plays queued 16-bit mono blocks on the first output that opens, through either an RtAudio stream
 * or a JACK client. The opener tries the candidates in turn, and the stream's thread then pulls
 * bytes from the front block, hands finished blocks back through the done callback and fills any
 * shortfall with silence. The caller's threads and the stream's thread share the queue, the play
 * position and the flags under one mutex. That mutex is released around the done callback and
 * while a stream closes, since both may need it again.
 */
#include "platform/rtaudio/RtAudioOutputDevice.h"

#include "platform/rtaudio/RtAudioApis.h"
#include "platform/rtaudio/RtAudioJack.h"

#include <RtAudio.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform {

namespace {

// A lost sound system is reported on the stream's thread.
using OutputErrors = StreamErrors<RtAudioOutputDevice>;

int OutputCallback(void* output, void*, unsigned frames, double, RtAudioStreamStatus, void* user)
{
    const auto* stream = static_cast<const OpenStream*>(user);
    OutputErrors::stream = stream;
    auto* device = static_cast<RtAudioOutputDevice*>(stream->device);
    if (output)
        device->onOutput(static_cast<int16_t*>(output), frames);
    // Zero tells RtAudio to keep the stream running, so an empty queue gives silence and does not
    // end it.
    return 0;
}

} // namespace

RtAudioOutputDevice::RtAudioOutputDevice(std::string nameFilter)
    : BlockOutputDevice(kMaxBlocks), nameFilter_(std::move(nameFilter))
{
}

RtAudioOutputDevice::~RtAudioOutputDevice()
{
    close();
}

std::string RtAudioOutputDevice::errorText() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return errorText_;
}

std::string RtAudioOutputDevice::openedName() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return openedName_;
}

// Tries each candidate until one starts. When all fail, the reason kept is the last one's, and an
// empty candidate list gives the no-device code instead of the backend one.
int RtAudioOutputDevice::open(const services::WaveFormat& format, DoneCallback done, void* context)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (open_)
            return fail(common::kErrAudioAlreadyOpen);
        if (!services::IsMonoPcm16(format) || !done)
            return fail(common::kErrAudioBadFormat);
        // Reset before any stream exists, so that the first callback finds neither an old play
        // position nor an old loss.
        beginOpen(done, context);
        frontPlayed_ = 0;
        lost_ = false;
        rate_ = format.samplesPerSec;
    }
    std::vector<AudioDeviceEntry> candidates =
        ChooseRtAudioDevices(AudioDirection::Output, nameFilter_);
    std::string why = "no audio output device";
    for (const AudioDeviceEntry& entry : candidates) {
        auto stream = std::make_unique<OpenStream>();
        stream->device = this;
        if (entry.api == "jack") {
            stream->jack = OpenJackPlayback(*stream, entry.name, format.samplesPerSec, why);
            if (!stream->jack)
                continue;
            // The JACK client may already call back before this point; it finds the device not
            // open and plays silence.
            std::lock_guard<std::mutex> hold(mutex_);
            open_ = true;
            openedName_ = entry.api + ": " + entry.name;
            stream_ = std::move(stream);
            return 0;
        }
        try {
            stream->audio = std::make_unique<RtAudio>(ApiByName(entry.api));
            RtAudio* audio = stream->audio.get();
            audio->showWarnings(false);
            RtAudio::StreamParameters out;
            out.deviceId = entry.index;
            out.nChannels = 1;
            out.firstChannel = 0;
            unsigned frames = 512;
            RtAudio::StreamOptions options;
            options.streamName = "Zarvio tones";
            audio->openStream(&out, nullptr, RTAUDIO_SINT16, format.samplesPerSec, &frames,
                              &OutputCallback, stream.get(), &options, &OutputErrors::report);
            {
                // Set before the start, so that the first callback may already take blocks. The
                // lock is not held across startStream.
                std::lock_guard<std::mutex> hold(mutex_);
                open_ = true;
                openedName_ = entry.api + ": " + entry.name;
            }
            audio->startStream();
            std::lock_guard<std::mutex> hold(mutex_);
            stream_ = std::move(stream);
            return 0;
        } catch (const RtAudioError& e) {
            why = e.getMessage();
            // startStream can throw after the device was marked open, so the mark is taken back
            // before the next candidate is tried.
            std::lock_guard<std::mutex> hold(mutex_);
            open_ = false;
        }
    }
    std::lock_guard<std::mutex> hold(mutex_);
    return fail(candidates.empty() ? common::kErrAudioNoDevice : common::kErrAudioBackend, why);
}

bool RtAudioOutputDevice::lost() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    // A loss stays recorded after close until the next open, but it counts only while the device
    // is open.
    return open_ && lost_;
}

void RtAudioOutputDevice::onStreamError(uint64_t, const std::string& text)
{
    std::lock_guard<std::mutex> hold(mutex_);
    // The first report stands; later ones do not replace its text.
    if (lost_)
        return;
    lost_ = true;
    fail(common::kErrAudioBackend, text);
}

void RtAudioOutputDevice::onOutput(int16_t* samples, unsigned frames)
{
    bool lost = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        lost = lost_;
    }
    // With the sound system gone the stream calls back at once, over and over. Keep the blocks
    // finishing at the pace they would have played, silently, so that tones neither race
    // through nor stall the hand-overs, and the thread does not spin.
    if (lost && rate_ > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{frames} * 1000000 / rate_));

    auto* out = reinterpret_cast<uint8_t*>(samples);
    size_t left = size_t{frames} * 2;
    while (left > 0) {
        services::OutputBlock* finished = nullptr;
        DoneCallback done = nullptr;
        void* context = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // Looked up afresh on each pass, since a pause, a close or the done callback may have
            // changed the queue while the lock was free.
            services::OutputBlock* block = open_ && !paused_ ? queued_.front() : nullptr;
            if (!block)
                break; // paused or run dry: silence below
            // With 1024 bytes wanted and 600 left in the front block, this pass copies 600,
            // finishes the block, and the next pass takes 424 from the following one.
            size_t n = std::min<size_t>(left, block->bufferLength - frontPlayed_);
            if (!lost)
                std::memcpy(out, reinterpret_cast<const uint8_t*>(block->data) + frontPlayed_, n);
            else
                std::memset(out, 0, n);
            frontPlayed_ += static_cast<uint32_t>(n);
            out += n;
            left -= n;
            if (frontPlayed_ >= block->bufferLength) {
                finished = queued_.pop();
                frontPlayed_ = 0;
                done = done_;
                context = context_;
            }
        }
        // Outside the lock: the callback writes the block again.
        if (finished)
            done(context, *finished);
    }
    std::memset(out, 0, left);
}

int RtAudioOutputDevice::close()
{
    std::unique_ptr<OpenStream> stream;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        open_ = false; // a callback still running reports nothing more
        // Taken out under the lock but closed after it is released: closing waits for the stream's
        // thread, whose callback may itself be waiting for this mutex.
        stream = std::move(stream_);
    }
    std::string why;
    const int closed = CloseStream(stream ? std::move(stream->audio) : nullptr, why);
    if (stream)
        stream->jack.reset(); // no callback once it returns
    std::lock_guard<std::mutex> hold(mutex_);
    if (closed != common::kOk)
        fail(closed, std::move(why));
    queued_.clear();
    return 0;
}

} // namespace platform
