// A clock whose time moves only when someone sleeps or waits on it. Periodic and paced work
// (capture turns, device block completions) runs on the sleeping thread, in time order, at its
// simulated due times; a run is deterministic and takes no real time. One thread only.
#pragma once

#include "services/Clock.h"

#include <memory>
#include <vector>

namespace platform {

class SimulatedClock final : public services::Clock {
public:
    uint32_t GetTickCount() override { return static_cast<uint32_t>(nowMs_); }
    // Advances time by ms, running every turn that falls due on the way (inside a turn, those of
    // the other workers).
    void sleep(uint32_t ms) override { advanceTo(nowMs_ + ms); }
    // Events' timed waits advance time in 1 ms steps until set or timed out.
    std::unique_ptr<services::Event> createEvent() override;
    // The first turn falls due periodMs from now; a period of 0 counts as 1.
    std::unique_ptr<services::PeriodicTask> startPeriodic(uint32_t periodMs,
                                                          services::Event& stopEvent,
                                                          std::function<void()> turn) override;
    // The first turn falls due 1 ms from now, each next one as long after the last as it asks
    // (1 to kMaxPacedWaitMs, as on the real clock), or at once when woken meanwhile.
    std::unique_ptr<services::PacedTask> startPaced(services::Event& stopEvent,
                                                    std::function<uint32_t()> turn) override;
    static constexpr uint32_t kMaxPacedWaitMs = 100;

    uint64_t nowMs() const { return nowMs_; }
    // Number of periodic and paced workers still running.
    size_t activeTasks() const;

    struct Entry; // one worker's schedule (internal)
    // A paced worker's wake (internal): due now, or, inside its own turn, right after it.
    void wake(Entry& entry);

private:
    void advanceTo(uint64_t targetMs);

    uint64_t nowMs_ = 0;
    unsigned depth_ = 0;                          // advanceTo calls under way (a turn may sleep)
    bool rescan_ = false;                         // a wake moved a due time earlier
    std::vector<std::shared_ptr<Entry>> entries_; // in the order started
};

} // namespace platform
