// An auto-reset event: set() wakes one waiter (or the next one), and a successful wait clears it.
// Made by a Clock, so that waits on the simulated clock advance simulated time.
#pragma once

#include <cstdint>

namespace services {

class Event {
public:
    virtual ~Event() = default;

    // Any thread. Setting an event that is already set changes nothing.
    virtual void set() = 0;
    // Waits up to timeoutMs for the event; true if it was set (and is now clear), false on
    // time-out.
    virtual bool wait(uint32_t timeoutMs) = 0;
    // Tests without waiting; true if it was set (the test clears it).
    virtual bool tryWait() = 0;
};

} // namespace services
