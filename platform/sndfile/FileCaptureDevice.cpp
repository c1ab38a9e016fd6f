#include "platform/sndfile/FileCaptureDevice.h"

#include <algorithm>
#include <cstring>

namespace platform {

FileCaptureDevice::FileCaptureDevice(Clock& clock, std::string path, Completion completion)
    : BlockCaptureDevice(0), clock_(clock), path_(std::move(path))
{
    notifies_ = completion == Completion::Notified;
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

int FileCaptureDevice::openSourceLocked(uint32_t rate)
{
    if (sourceRate_ == rate)
        return 0;
    sourceRate_ = 0;
    if (reader_.open(path_, rate) != 0) {
        errorText_ = reader_.errorText();
        return common::kErrAudioFile;
    }
    errorText_.clear();
    sourceRate_ = rate;
    chunk_.assign(4096, 0);
    staged_.assign(chunk_.size(), 0);
    stagedStart_ = 0;
    stagedCount_ = 0;
    return 0;
}

int FileCaptureDevice::openSource(uint32_t rate)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (open_)
        return common::kErrAudioAlreadyOpen;
    return openSourceLocked(rate);
}

int FileCaptureDevice::open(unsigned id, const WaveFormat& format)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (open_)
            return fail(common::kErrAudioAlreadyOpen);
        if (id != 0 && id != kDefaultDevice)
            return fail(common::kErrAudioNoDevice);
        if (!IsMonoPcm16(format))
            return fail(common::kErrAudioBadFormat);
        if (openSourceLocked(format.samplesPerSec) != 0)
            return fail(common::kErrAudioFile);
        open_ = true;
        dropBlocks();
        rate_ = format.samplesPerSec;
        endOfFile_.store(false);
        delivered_.store(0);
        pace_.restart(clock_.GetTickCount(), 0);
    }
    if (!worker_.startPaced(clock_, [this] { return turn(); })) {
        (void)close();
        std::lock_guard<std::mutex> hold(mutex_);
        return fail(common::kErrAudioBackend, "no thread for the capture");
    }
    return 0;
}

size_t FileCaptureDevice::take(int16_t* to, size_t count)
{
    const size_t fromStage = std::min(count, stagedCount_);
    std::memcpy(to, staged_.data() + stagedStart_, fromStage * 2);
    stagedStart_ += fromStage;
    stagedCount_ -= fromStage;
    if (stagedCount_ == 0)
        stagedStart_ = 0;
    if (fromStage == count)
        return count;
    return fromStage + reader_.read(to + fromStage, count - fromStage);
}

void FileCaptureDevice::stage(size_t count)
{
    count = std::min(count, staged_.size());
    if (stagedCount_ >= count)
        return;
    if (stagedStart_ > 0) {
        std::memmove(staged_.data(), staged_.data() + stagedStart_, stagedCount_ * 2);
        stagedStart_ = 0;
    }
    stagedCount_ += reader_.read(staged_.data() + stagedCount_, count - stagedCount_);
}

uint32_t FileCaptureDevice::turn()
{
    bool completed = false;
    const uint32_t waitMs = deliverDue(completed);
    if (completed)
        announceCompleted();
    return waitMs;
}

uint32_t FileCaptureDevice::deliverDue(bool& completed)
{
    std::lock_guard<std::mutex> hold(mutex_);
    pace_.advance(clock_.GetTickCount());
    uint64_t delivered = delivered_.load();
    if (!open_ || !started_ || endOfFile_.load()) {
        pace_.rebase(delivered);
        // Closed or played out, nothing happens until the next open restarts the worker; a start
        // is waited for at the millisecond.
        return !open_ || endOfFile_.load() ? kIdleWaitMs : 1;
    }
    uint64_t due = pace_.due(rate_);
    while (delivered < due && !queued_.empty()) {
        CaptureBlock* block = queued_.front();
        uint32_t capacity = block->bufferLength / 2;
        uint64_t want = std::min<uint64_t>(
            {due - delivered, capacity - frontFilled_ / 2, uint64_t{chunk_.size()}});
        size_t got = take(chunk_.data(), static_cast<size_t>(want));
        std::memcpy(block->data + frontFilled_, chunk_.data(), got * 2);
        frontFilled_ += static_cast<uint32_t>(got * 2);
        delivered += got;
        bool end = got < want;
        if (frontFilled_ / 2 >= capacity || (end && frontFilled_ > 0)) {
            completeFront(frontFilled_);
            completed = true;
        }
        if (end) {
            endOfFile_.store(true);
            break;
        }
    }
    delivered_.store(delivered);
    if (queued_.empty()) {
        // Nowhere to put the samples of this time: lost, as on a real device. A block queued
        // is waited for at the millisecond.
        pace_.rebase(delivered);
        return 1;
    }
    if (endOfFile_.load())
        return kIdleWaitMs;
    // 3. Nothing changes for anyone before the front block fills, or the file ends inside it:
    //    the samples it still lacks are read ahead to know which comes first, and the next turn
    //    is due at the millisecond the turns of every millisecond would have completed it.
    const uint64_t room = queued_.front()->bufferLength / 2 - frontFilled_ / 2;
    stage(static_cast<size_t>(room));
    const uint64_t target = stagedCount_ >= room ? delivered + room : delivered + stagedCount_ + 1;
    return static_cast<uint32_t>(std::min<uint64_t>(pace_.msUntil(target, rate_), kIdleWaitMs));
}

int FileCaptureDevice::close()
{
    worker_.stop();
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_)
        return fail(common::kErrAudioNotOpen);
    open_ = false;
    dropBlocks();
    // The source stays open where it stands: a pipe cannot be opened again.
    return 0;
}

} // namespace platform
