// The clock of the running program: the steady clock, real sleeps, real threads.
#pragma once

#include "platform/Clock.h"

namespace platform {

// Any thread may use it; it holds no state beyond its start time.
class RealClock final : public Clock {
public:
    RealClock();
    uint32_t GetTickCount() override;
    void sleep(uint32_t ms) override;
    std::unique_ptr<Event> createEvent() override;
    std::unique_ptr<PeriodicTask> startPeriodic(uint32_t periodMs, Event& stopEvent,
                                                std::function<void()> turn) override;

private:
    int64_t startNs_;
};

} // namespace platform
