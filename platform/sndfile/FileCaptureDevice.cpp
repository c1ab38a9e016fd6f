#include "platform/sndfile/FileCaptureDevice.h"

#include <algorithm>
#include <cstring>

namespace platform {

FileCaptureDevice::FileCaptureDevice(Clock& clock, std::string path)
    : BlockCaptureDevice(0), clock_(clock), path_(std::move(path))
{
}

FileCaptureDevice::~FileCaptureDevice()
{
    close();
}

std::string FileCaptureDevice::errorText() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return errorText_;
}

int FileCaptureDevice::open(unsigned id, const WaveFormat& format)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (open_)
            return fail(kErrAudioAlreadyOpen);
        if (id != 0 && id != kDefaultDevice)
            return fail(kErrAudioNoDevice);
        if (!IsMonoPcm16(format))
            return fail(kErrAudioBadFormat);
        if (reader_.open(path_, format.samplesPerSec) != 0) {
            errorText_ = reader_.errorText();
            return fail(kErrAudioFile);
        }
        errorText_.clear();
        open_ = true;
        dropBlocks();
        rate_ = format.samplesPerSec;
        endOfFile_.store(false);
        delivered_.store(0);
        pace_.restart(clock_.GetTickCount(), 0);
        chunk_.assign(4096, 0);
    }
    worker_.start(clock_, [this] { turn(); });
    return 0;
}

void FileCaptureDevice::turn()
{
    std::lock_guard<std::mutex> hold(mutex_);
    pace_.advance(clock_.GetTickCount());
    uint64_t delivered = delivered_.load();
    if (!open_ || !started_ || endOfFile_.load()) {
        pace_.rebase(delivered);
        return;
    }
    uint64_t due = pace_.due(rate_);
    while (delivered < due && !queued_.empty()) {
        CaptureBlock* block = queued_.front();
        uint32_t capacity = block->bufferLength / 2;
        uint64_t want = std::min<uint64_t>(
            {due - delivered, capacity - frontFilled_ / 2, uint64_t{chunk_.size()}});
        size_t got = reader_.read(chunk_.data(), static_cast<size_t>(want));
        std::memcpy(block->data + frontFilled_, chunk_.data(), got * 2);
        frontFilled_ += static_cast<uint32_t>(got * 2);
        delivered += got;
        bool end = got < want;
        if (frontFilled_ / 2 >= capacity || (end && frontFilled_ > 0))
            completeFront(frontFilled_);
        if (end) {
            endOfFile_.store(true);
            break;
        }
    }
    delivered_.store(delivered);
    if (queued_.empty()) {
        // Nowhere to put the samples of this time: lost, as on a real device.
        pace_.rebase(delivered);
    }
}

int FileCaptureDevice::close()
{
    worker_.stop();
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_)
        return fail(kErrAudioNotOpen);
    open_ = false;
    dropBlocks();
    reader_.close();
    return 0;
}

} // namespace platform
