// Time, sleeping, events and periodic work. The real clock runs periodic work on its own threads;
// the simulated clock runs it on the sleeping thread, in time order, so whole runs are
// deterministic and need no real time.
#pragma once

#include "services/Event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace services {

// A periodic worker: each turn waits up to periodMs on its stop event; a set event ends the worker,
// a time-out runs the turn once. One worker is one thread on the real clock.
class PeriodicTask {
public:
    virtual ~PeriodicTask() = default;

    // Waits up to timeoutMs for the worker to end; true if it has ended.
    virtual bool waitEnded(uint32_t timeoutMs) = 0;
    // Waits for the worker to end however long it takes.
    virtual void join() = 0;
    virtual bool ended() const = 0;
    // Scheduling priority on the 0..7 scale (0 highest); recorded, not enforced on Linux, where a
    // normal user cannot raise a thread above the others.
    virtual void setPriority(int priority) = 0;
    virtual int priority() const = 0;
};

// A worker whose turns set their own pace: each returns how long to wait before the next one.
class PacedTask : public PeriodicTask {
public:
    // Cuts the current wait short, so that the next turn runs now (or, with the stop event set,
    // the worker ends now). Any thread.
    virtual void wake() = 0;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start; wraps modulo 2^32. Any thread.
    virtual uint32_t GetTickCount() = 0;
    // Sleeps the calling thread (or advances simulated time, running the work that falls due).
    virtual void sleep(uint32_t ms) = 0;
    // A new auto-reset event, created clear.
    virtual std::unique_ptr<Event> createEvent() = 0;
    // Starts a periodic worker. stopEvent must outlive the worker. The turn must not sleep.
    // Null when no worker can be started (no thread can be created).
    virtual std::unique_ptr<PeriodicTask> startPeriodic(uint32_t periodMs, Event& stopEvent,
                                                        std::function<void()> turn) = 0;
    // Starts a worker whose turn returns the milliseconds to wait before the next turn (0 counts
    // as 1; a clock may cap long waits). Set the stop event, then wake(), to end it. A clock
    // without paced workers of its own runs a periodic 1 ms worker instead, whose turns ignore
    // what they return, so a turn must stay correct however early it runs. Null as from
    // startPeriodic.
    virtual std::unique_ptr<PacedTask> startPaced(Event& stopEvent, std::function<uint32_t()> turn);
};

namespace detail {

// The periodic 1 ms worker standing in for a paced one.
class PeriodicAsPaced final : public PacedTask {
public:
    explicit PeriodicAsPaced(std::unique_ptr<PeriodicTask> task) : task_(std::move(task)) {}
    bool waitEnded(uint32_t timeoutMs) override { return task_->waitEnded(timeoutMs); }
    void join() override { task_->join(); }
    bool ended() const override { return task_->ended(); }
    void setPriority(int priority) override { task_->setPriority(priority); }
    int priority() const override { return task_->priority(); }
    void wake() override {}

private:
    std::unique_ptr<PeriodicTask> task_;
};

} // namespace detail

inline std::unique_ptr<PacedTask> Clock::startPaced(Event& stopEvent,
                                                    std::function<uint32_t()> turn)
{
    std::unique_ptr<PeriodicTask> task =
        startPeriodic(1, stopEvent, [turn = std::move(turn)] { static_cast<void>(turn()); });
    if (!task)
        return nullptr;
    return std::make_unique<detail::PeriodicAsPaced>(std::move(task));
}

} // namespace services
