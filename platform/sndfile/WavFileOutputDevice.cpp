/*
 * Adds a WAV file to the paced output: open creates the file and then starts the base device,
 * whose worker hands the samples of each finished block to played. close stops that worker before
 * it completes the file, so no block arrives afterwards. The caller's thread and the worker share
 * file_ under fileMutex_, and a null file_ means that nothing is being written.
 */
#include "platform/sndfile/WavFileOutputDevice.h"

#include <sndfile.h>

namespace platform {

WavFileOutputDevice::WavFileOutputDevice(services::Clock& clock, std::string path)
    : PacedOutputDevice(clock), path_(std::move(path))
{
}

WavFileOutputDevice::~WavFileOutputDevice()
{
    // Must happen here and not only in the base destructor: by then file_ and this class's played
    // would be gone while the worker could still turn.
    close();
}

int WavFileOutputDevice::open(const services::WaveFormat& format, DoneCallback done, void* context)
{
    if (!services::IsMonoPcm16(format))
        return PacedOutputDevice::open(format, done, context); // refused there, with its code
    {
        std::lock_guard<std::mutex> hold(fileMutex_);
        if (file_)
            return common::kErrAudioAlreadyOpen;
        SF_INFO info{};
        info.samplerate = static_cast<int>(format.samplesPerSec);
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        file_ = sf_open(path_.c_str(), SFM_WRITE, &info);
        if (!file_) {
            errorText_ = path_ + ": " + sf_strerror(nullptr);
            return common::kErrAudioFile;
        }
        errorText_.clear();
    }
    // fileMutex_ is released by now because the base open may call the virtual close, which locks
    // it again.
    int code = PacedOutputDevice::open(format, done, context);
    if (code != 0) {
        std::lock_guard<std::mutex> hold(fileMutex_);
        sf_close(file_);
        file_ = nullptr;
    }
    return code;
}

int WavFileOutputDevice::close()
{
    int code = PacedOutputDevice::close();
    std::lock_guard<std::mutex> hold(fileMutex_);
    if (file_)
        sf_close(file_);
    file_ = nullptr;
    return code;
}

std::string WavFileOutputDevice::errorText() const
{
    std::lock_guard<std::mutex> hold(fileMutex_);
    return errorText_;
}

void WavFileOutputDevice::played(const int16_t* data, size_t count)
{
    std::lock_guard<std::mutex> hold(fileMutex_);
    if (file_)
        sf_write_short(file_, data, static_cast<sf_count_t>(count));
}

} // namespace platform
