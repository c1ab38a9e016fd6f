// The clock of the running program: the steady clock, real sleeps, real threads.
#pragma once

#include "services/Clock.h"

namespace platform {

// Any thread may use it; it holds no state beyond its start time.
class RealClock final : public services::Clock {
public:
    RealClock();
    uint32_t GetTickCount() override;
    void sleep(uint32_t ms) override;
    std::unique_ptr<services::Event> createEvent() override;
    std::unique_ptr<services::PeriodicTask> startPeriodic(uint32_t periodMs,
                                                          services::Event& stopEvent,
                                                          std::function<void()> turn) override;
    // One thread that waits on a condition variable between turns; waits are capped at
    // kMaxPacedWaitMs so that a worker whose stop event is set without a wake still ends.
    // Both workers are null when their thread cannot be created.
    std::unique_ptr<services::PacedTask> startPaced(services::Event& stopEvent,
                                                    std::function<uint32_t()> turn) override;

    static constexpr uint32_t kMaxPacedWaitMs = 100;

private:
    int64_t startNs_;
};

} // namespace platform
