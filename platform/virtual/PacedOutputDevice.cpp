/*
 * Plays queued blocks against the clock instead of hardware. write queues a block and wakes the
 * worker; each turn compares the samples due by now with the end of the front block and finishes
 * what is due by calling played and then the done callback. frontStart_ counts the samples before
 * the front block, and pace_ is set back to it when idle time must not count as playing. mutex_
 * guards the state shared with the worker and is not held while the worker is started or stopped
 * or a callback runs.
 */
#include "platform/virtual/PacedOutputDevice.h"

#include "common/ErrorCodes.h"

#include <algorithm>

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

void PacedOutputDevice::loseStream()
{
    std::lock_guard<std::mutex> hold(mutex_);
    lost_ = true;
}

bool PacedOutputDevice::lost() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return open_ && lost_;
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

int PacedOutputDevice::open(const services::WaveFormat& format, DoneCallback done, void* context)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (open_)
            return fail(common::kErrAudioAlreadyOpen);
        if (failOpens_ != 0)
            return fail(failOpens_);
        if (!services::IsMonoPcm16(format))
            return fail(common::kErrAudioBadFormat);
        open_ = true;
        lost_ = false;
        beginOpen(done, context);
        format_ = format;
        pace_.restart(clock_.GetTickCount(), 0);
        frontStart_ = 0;
    }
    // Started after the lock is released, since turn takes mutex_ itself. If no worker starts,
    // close takes back the open state, so that a later open is not refused as already open.
    if (worker_.startPaced(clock_, [this] { return turn(); }) != common::kOk) {
        (void)close();
        std::lock_guard<std::mutex> hold(mutex_);
        return fail(common::kErrAudioBackend, "no thread for the output");
    }
    return 0;
}

void PacedOutputDevice::forgiveIdleTime()
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Must look before the write or restart takes effect: once a block is queued, the gap can no
    // longer be recognised, and 5 s of silence would count as 5 s of that block already played.
    if (open_ && (paused_ || queued_.empty())) {
        pace_.advance(clock_.GetTickCount());
        pace_.rebase(frontStart_);
    }
}

int PacedOutputDevice::write(services::OutputBlock& block)
{
    forgiveIdleTime();
    const int code = BlockOutputDevice::write(block);
    worker_.wake();
    return code;
}

int PacedOutputDevice::restart()
{
    forgiveIdleTime();
    const int code = BlockOutputDevice::restart();
    worker_.wake();
    return code;
}

uint32_t PacedOutputDevice::turn()
{
    std::unique_lock<std::mutex> hold(mutex_);
    pace_.advance(clock_.GetTickCount());
    // A block refilled with nothing to play must not spin this turn forever.
    size_t budget = queued_.size();
    while (open_ && !paused_ && !lost_ && !queued_.empty() && budget > 0) {
        services::OutputBlock* block = queued_.front();
        uint64_t due = pace_.due(format_.samplesPerSec);
        // Bytes to 16-bit samples: 882 bytes are 441 samples, which at 44100 Hz end 10 ms after
        // the block before.
        uint64_t length = block->bufferLength / 2;
        if (due < frontStart_ + length)
            return static_cast<uint32_t>(std::min<uint64_t>(
                pace_.msUntil(frontStart_ + length, format_.samplesPerSec), kIdleWaitMs));
        // Off the queue before the callback, which may write the same block again.
        queued_.pop();
        --budget;
        frontStart_ += length;
        DoneCallback done = done_;
        void* context = context_;
        // The callback may call write, which locks mutex_. The loop condition is checked anew
        // afterwards, as the state may have changed meanwhile.
        hold.unlock();
        played(block->data, length);
        done(context, *block);
        hold.lock();
    }
    // Paused or run dry: the time that passes now is not owed to later blocks.
    if (paused_ || queued_.empty()) {
        pace_.rebase(frontStart_);
        return kIdleWaitMs; // a write or a restart wakes the worker
    }
    return 1; // the budget ran out on blocks refilled with nothing: look again soon
}

void PacedOutputDevice::played(const int16_t*, size_t) {}

void PacedOutputDevice::flushed()
{
    // What the front block had played is forgotten with it.
    pace_.advance(clock_.GetTickCount());
    pace_.rebase(frontStart_);
}

int PacedOutputDevice::close()
{
    // Comes before the lock, because a turn under way needs mutex_ to finish.
    worker_.stop();
    std::lock_guard<std::mutex> hold(mutex_);
    if (!open_)
        return fail(common::kErrAudioNotOpen);
    open_ = false;
    // Blocks still queued are dropped here without a callback.
    queued_.clear();
    return 0;
}

} // namespace platform
