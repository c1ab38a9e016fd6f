/*
 * Finishes queued blocks at the moment the clock says their samples have been played. open starts
 * a 1 ms periodic worker, whose turn compares the samples due since an origin with the end of the
 * front block and passes a finished block to played and then to the done callback. mutex_ guards
 * the playing state and is released around both calls.
 */
#include "platform/fake/PacedOutputDevice.h"

namespace platform {

PacedOutputDevice::~PacedOutputDevice()
{
    close();
}

void PacedOutputDevice::failOpens(int code)
{
    std::lock_guard<std::mutex> hold(mutex_);
    failOpens_ = code;
}

bool PacedOutputDevice::isOpen() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return open_;
}

bool PacedOutputDevice::isPaused() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return paused_;
}

size_t PacedOutputDevice::queuedBlocks() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return queued_.size();
}

int PacedOutputDevice::open(const WaveFormat& format, DoneCallback done, void* context)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (open_)
            return fail(kErrAudioAlreadyOpen);
        if (failOpens_ != 0)
            return fail(failOpens_);
        if (!IsMonoPcm16(format))
            return fail(kErrAudioBadFormat);
        open_ = true;
        beginOpen(done, context);
        format_ = format;
        lastTick_ = clock_.GetTickCount();
        elapsedMs_ = originMs_ = 0;
        originSamples_ = frontStart_ = 0;
    }
    stop_ = clock_.createEvent();
    task_ = clock_.startPeriodic(1, *stop_, [this] { turn(); });
    return 0;
}

void PacedOutputDevice::turn()
{
    std::unique_lock<std::mutex> hold(mutex_);
    uint32_t tick = clock_.GetTickCount();
    elapsedMs_ += tick - lastTick_; // modulo 2^32, like the tick count
    lastTick_ = tick;
    // A block refilled with nothing to play must not spin this turn forever.
    size_t budget = queued_.size();
    while (open_ && !paused_ && !queued_.empty() && budget > 0) {
        OutputBlock* block = queued_.front();
        // Counted from the origin, not added up per turn, so rounding does not build up: at 11025
        // Hz 1 ms gives 11 samples, but 1000 ms give 11025.
        uint64_t due = originSamples_ + (elapsedMs_ - originMs_) * format_.samplesPerSec / 1000u;
        uint64_t length = block->bufferLength / 2;
        if (due < frontStart_ + length)
            return;
        queued_.pop();
        --budget;
        frontStart_ += length;
        DoneCallback done = done_;
        void* context = context_;
        // done may call methods that lock mutex_, which is not recursive. played comes first
        // because done may refill the block.
        hold.unlock();
        played(block->data, length);
        done(context, *block);
        hold.lock();
    }
    // Paused or run dry: the time that passes now is not owed to later blocks.
    if (paused_ || queued_.empty()) {
        originMs_ = elapsedMs_;
        originSamples_ = frontStart_;
    }
}

void PacedOutputDevice::played(const int16_t*, size_t) {}

int PacedOutputDevice::close()
{
    // Joined before mutex_ is taken, since a turn needs it to finish. done must not call close:
    // the worker would wait for itself.
    if (task_) {
        stop_->set();
        task_->join();
        task_.reset();
        stop_.reset();
    }
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_)
        return fail(kErrAudioNotOpen);
    open_ = false;
    queued_.clear();
    return 0;
}

} // namespace platform
