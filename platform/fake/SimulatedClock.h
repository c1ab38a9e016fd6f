// A clock whose time moves only when someone sleeps or waits on it. Periodic work (capture turns,
// device block completions) runs on the sleeping thread, in time order, at its simulated due
// times; a run is deterministic and takes no real time. One thread only.
#pragma once

#include "platform/Clock.h"

#include <memory>
#include <vector>

namespace platform {

class SimulatedClock final : public Clock {
public:
    uint32_t GetTickCount() override { return static_cast<uint32_t>(nowMs_); }
    // Advances time by ms, running every turn that falls due on the way (inside a turn, those of
    // the other workers).
    void sleep(uint32_t ms) override { advanceTo(nowMs_ + ms); }
    // Events' timed waits advance time in 1 ms steps until set or timed out.
    std::unique_ptr<Event> createEvent() override;
    // The first turn falls due periodMs from now; a period of 0 counts as 1.
    std::unique_ptr<PeriodicTask> startPeriodic(uint32_t periodMs, Event& stopEvent,
                                                std::function<void()> turn) override;

    uint64_t nowMs() const { return nowMs_; }
    // Number of periodic workers still running.
    size_t activeTasks() const;

    struct Entry; // one periodic worker's schedule (internal)

private:
    void advanceTo(uint64_t targetMs);

    uint64_t nowMs_ = 0;
    unsigned depth_ = 0; // advanceTo calls under way (a turn may sleep)
    std::vector<std::shared_ptr<Entry>> entries_; // in the order started
};

} // namespace platform
