/*
 * Feeds mono 16-bit input from an ALSA or JACK stream into the queued blocks. open picks a
 * candidate and gives its stream a fresh generation number; the stream's thread then delivers
 * through onInput, quoting that number. A number that differs from generation_ marks a stale
 * stream, which is how close cuts delivery at once while closer_ does the slow part. mutex_ guards
 * the state both threads use and is released before calls that may wait for a callback.
 */
#include "platform/rtaudio/RtAudioCaptureDevice.h"

#include "platform/rtaudio/RtAudioApis.h"
#include "platform/rtaudio/RtAudioJack.h"

#include <RtAudio.h>

namespace platform {

namespace {

// A lost server is reported on the stream's thread (and the stream keeps calling back at once
// with stale input).
using CaptureErrors = StreamErrors<RtAudioCaptureDevice>;

int InputCallback(void*, void* input, unsigned frames, double, RtAudioStreamStatus, void* user)
{
    const auto* stream = static_cast<const OpenStream*>(user);
    CaptureErrors::stream = stream;
    auto* device = static_cast<RtAudioCaptureDevice*>(stream->device);
    // Without an input buffer there is nothing to copy, but the generation and failure are still
    // checked, so that a closed stream ends here too.
    bool running =
        input ? device->onInput(stream->generation, static_cast<const int16_t*>(input), frames)
              : device->isRunning(stream->generation);
    return running ? 0 : 2; // 2: abort the stream (a failed one spins otherwise)
}

} // namespace

RtAudioCaptureDevice::RtAudioCaptureDevice(std::string nameFilter)
    : BlockCaptureDevice(kMaxBlocks), nameFilter_(std::move(nameFilter))
{
    notifies_ = true; // blocks complete on the stream's callback thread
}

RtAudioCaptureDevice::~RtAudioCaptureDevice()
{
    close();
    // close only hands the stream over; its callbacks may still use this object until finish has
    // waited for them.
    closer_.finish();
}

std::string RtAudioCaptureDevice::errorText() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return errorText_;
}

std::string RtAudioCaptureDevice::openedName() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return openedName_;
}

unsigned RtAudioCaptureDevice::deviceCount()
{
    return countBeside(pulse::QueryServer());
}

unsigned RtAudioCaptureDevice::countBeside(const pulse::ServerDevices& server)
{
    std::vector<AudioDeviceEntry> found =
        ChooseRtAudioDevicesBeside(AudioDirection::Input, nameFilter_, server);
    // Probing above runs unlocked because it can be slow and the stream's callback needs mutex_;
    // only the result is stored under it.
    std::lock_guard<std::mutex> hold(mutex_);
    candidates_ = found;
    return static_cast<unsigned>(candidates_.size());
}

int RtAudioCaptureDevice::open(unsigned id, const services::WaveFormat& format)
{
    std::vector<AudioDeviceEntry> candidates;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (open_)
            return fail(common::kErrAudioAlreadyOpen);
        if (!services::IsMonoPcm16(format))
            return fail(common::kErrAudioBadFormat);
        candidates = candidates_;
    }
    // deviceCount locks mutex_ itself, hence the scope closed above. Working on a copy keeps entry
    // valid if another count replaces candidates_ meanwhile.
    if (candidates.empty()) {
        deviceCount();
        std::lock_guard<std::mutex> hold(mutex_);
        candidates = candidates_;
    }
    if (id == kDefaultDevice)
        id = 0;
    if (id >= candidates.size()) {
        std::lock_guard<std::mutex> hold(mutex_);
        return fail(common::kErrAudioNoDevice, "no audio input device");
    }
    const AudioDeviceEntry& entry = candidates[id];
    auto stream = std::make_unique<OpenStream>();
    stream->device = this;
    if (entry.api == "jack")
        return openJack(std::move(stream), entry, format);
    try {
        stream->audio = std::make_unique<RtAudio>(ApiByName(entry.api));
        RtAudio& audio = *stream->audio;
        audio.showWarnings(false);
        RtAudio::StreamParameters in;
        in.deviceId = entry.index;
        in.nChannels = 1;
        in.firstChannel = 0;
        unsigned frames = 256;
        RtAudio::StreamOptions options;
        options.streamName = "Zarvio capture";
        {
            std::lock_guard<std::mutex> hold(mutex_);
            dropBlocks();
            failed_ = false;
            // Numbered before the stream exists, since callbacks may begin before open returns. If
            // the last stream was 4, this one is 5, and a late callback of 4 no longer matches.
            generation_ = ++lastGeneration_;
            stream->generation = generation_;
        }
        audio.openStream(nullptr, &in, RTAUDIO_SINT16, format.samplesPerSec, &frames,
                         &InputCallback, stream.get(), &options, &CaptureErrors::report);
        audio.startStream();
        std::lock_guard<std::mutex> hold(mutex_);
        stream_ = std::move(stream);
        open_ = true;
        openedName_ = entry.api + ": " + entry.name;
        return 0;
    } catch (const RtAudioError& e) {
        {
            // Cleared before the handover so that a callback still running is told to end; the
            // scope frees mutex_, which that callback needs and which is locked again below.
            std::lock_guard<std::mutex> hold(mutex_);
            generation_ = 0;
        }
        // A stream that opened but did not start may still have a thread to wait for.
        closer_.hand(std::move(stream));
        std::lock_guard<std::mutex> hold(mutex_);
        return fail(common::kErrAudioBackend, e.getMessage());
    }
}

bool RtAudioCaptureDevice::isRunning(uint64_t generation) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return generation == generation_ && !failed_;
}

void RtAudioCaptureDevice::onStreamError(uint64_t generation, const std::string& text)
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Only the first failure of the current stream is recorded, so repeated reports do not replace
    // its text.
    if (generation != generation_ || failed_)
        return;
    // Nothing more is delivered: capture stalls, and closing and opening again recovers.
    failed_ = true;
    fail(common::kErrAudioBackend, text);
}

bool RtAudioCaptureDevice::onInput(uint64_t generation, const int16_t* samples, unsigned frames)
{
    bool completed = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (generation != generation_ || failed_)
            return false;
        // Returns true although the input is dropped: false would abort a stream that is merely
        // stopped or still being opened.
        if (!open_ || !started_)
            return true;
        // One channel of 16-bit samples makes two bytes a frame: 256 frames give 512 bytes.
        completed = fill(reinterpret_cast<const uint8_t*>(samples), size_t{frames} * 2);
    }
    // Announced after the lock is released, so that a reader reacting on this thread can call back
    // into the device; close, for one, takes mutex_.
    if (completed)
        announceCompleted();
    return true;
}

int RtAudioCaptureDevice::close()
{
    std::unique_ptr<OpenStream> stream;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!open_)
            return fail(common::kErrAudioNotOpen);
        // From here the stream's callbacks find their generation stale and fill nothing.
        generation_ = 0;
        open_ = false;
        dropBlocks();
        stream = std::move(stream_);
    }
    // Handed over outside the lock, because closing waits for a running callback and that callback
    // may be waiting for mutex_.
    closer_.hand(std::move(stream));
    return 0;
}

int RtAudioCaptureDevice::openJack(std::unique_ptr<OpenStream> stream,
                                   const AudioDeviceEntry& entry,
                                   const services::WaveFormat& format)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        dropBlocks();
        failed_ = false;
        generation_ = ++lastGeneration_;
        stream->generation = generation_;
    }
    std::string why;
    stream->jack = OpenJackCapture(*stream, entry.name, format.samplesPerSec, why);
    std::lock_guard<std::mutex> hold(mutex_);
    // Failure shows here as a null handle with the reason in why, not as an exception; resetting
    // the generation leaves no stream current.
    if (!stream->jack) {
        generation_ = 0;
        return fail(common::kErrAudioBackend, why);
    }
    stream_ = std::move(stream);
    open_ = true;
    openedName_ = entry.api + ": " + entry.name;
    return 0;
}

size_t RtAudioCaptureDevice::closesPending() const
{
    return closer_.pending();
}

} // namespace platform
