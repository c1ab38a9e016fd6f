// What the devices that run at a clock's pace share (the test doubles and the sound-file
// devices): a periodic worker started on open and joined on close, and the count of samples due
// by the clock at a given rate. Neither is thread-safe: the device's lock guards the pace, and
// its open and close own the worker.
#pragma once

#include "common/ErrorCodes.h"
#include "services/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace platform {

// A clock's periodic task, each millisecond, with its stop event; or, started paced, a task
// whose turns say when the next one is due (on a clock that has paced workers; on the others it
// still turns each millisecond).
class PacingWorker {
public:
    // 0, or common::kErrNoThread when the clock could start no worker: nothing runs then.
    [[nodiscard]] int start(services::Clock& clock, std::function<void()> turn)
    {
        stop_ = clock.createEvent();
        task_ = clock.startPeriodic(1, *stop_, std::move(turn));
        if (!task_)
            stop_.reset();
        return task_ ? common::kOk : common::kErrNoThread;
    }
    // turn returns the milliseconds until it has something to do (at least 1).
    [[nodiscard]] int startPaced(services::Clock& clock, std::function<uint32_t()> turn)
    {
        stop_ = clock.createEvent();
        paced_ = clock.startPaced(*stop_, std::move(turn));
        task_ = nullptr;
        if (!paced_)
            stop_.reset();
        return paced_ ? common::kOk : common::kErrNoThread;
    }
    // The next turn runs now rather than when the last one asked (its state changed). Any thread
    // while the worker runs; nothing for a periodic worker.
    void wake()
    {
        if (paced_)
            paced_->wake();
    }
    // Ends the worker and waits for a running turn; nothing if it is not running. Call it
    // without the lock that the turn takes.
    void stop()
    {
        if (paced_) {
            stop_->set();
            paced_->wake();
            paced_->join();
            paced_.reset();
            stop_.reset();
            return;
        }
        if (!task_)
            return;
        stop_->set();
        task_->join();
        task_.reset();
        stop_.reset();
    }

private:
    std::unique_ptr<services::Event> stop_;
    std::unique_ptr<services::PeriodicTask> task_;
    std::unique_ptr<services::PacedTask> paced_;
};

// Milliseconds of a clock's 32-bit tick count, which wraps, since restart; and from them the
// samples due at a rate since a point where a known count had been played or delivered.
class SamplePace {
public:
    // From now, with `samples` done so far.
    void restart(uint32_t tick, uint64_t samples)
    {
        lastTick_ = tick;
        elapsedMs_ = 0;
        originMs_ = 0;
        originSamples_ = samples;
    }
    // Takes the time on to tick.
    void advance(uint32_t tick)
    {
        elapsedMs_ += tick - lastTick_; // modulo 2^32, like the tick count
        lastTick_ = tick;
    }
    // Samples that should be done by now at rate per second.
    uint64_t due(uint32_t rate) const
    {
        return originSamples_ + (elapsedMs_ - originMs_) * rate / 1000u;
    }
    // Milliseconds from now until due(rate) reaches samples (at least 1; 1 when it has already).
    uint64_t msUntil(uint64_t samples, uint32_t rate) const
    {
        if (rate == 0 || samples <= due(rate))
            return 1;
        // The first whole ms m since the origin with m * rate / 1000 >= samples - origin.
        const uint64_t m = ((samples - originSamples_) * 1000u + rate - 1) / rate;
        return m + originMs_ > elapsedMs_ ? m + originMs_ - elapsedMs_ : 1;
    }
    // The time until now is not owed: from here on, `samples` are done.
    void rebase(uint64_t samples)
    {
        originMs_ = elapsedMs_;
        originSamples_ = samples;
    }

private:
    uint32_t lastTick_ = 0;
    uint64_t elapsedMs_ = 0;
    uint64_t originMs_ = 0;
    uint64_t originSamples_ = 0;
};

} // namespace platform
