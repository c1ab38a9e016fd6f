// An output device without sound hardware: blocks finish at the clock's pace (the opened rate),
// in the order written, on a periodic worker of the clock (the simulated clock runs it inside
// the caller's sleeps and waits). Subclasses see each finished block's samples. It discards
// them itself, so it serves as the null output too.
#pragma once

#include "platform/device/BlockDevice.h"
#include "platform/device/ClockPacing.h"
#include "services/Clock.h"

#include <memory>

namespace platform {

class PacedOutputDevice : public BlockOutputDevice {
public:
    explicit PacedOutputDevice(services::Clock& clock) : BlockOutputDevice(0), clock_(clock) {}
    ~PacedOutputDevice() override;
    PacedOutputDevice(const PacedOutputDevice&) = delete;
    PacedOutputDevice& operator=(const PacedOutputDevice&) = delete;

    // The next opens fail with code (0: they succeed).
    void failOpens(int code);
    // The open stream's sound server goes away: nothing finishes any more, and lost() holds
    // until the next open.
    void loseStream();
    bool lost() const override;
    bool isOpen() const;
    bool isPaused() const;
    size_t queuedBlocks() const;

    int open(const services::WaveFormat& format, DoneCallback done, void* context) override;
    int close() override;
    // Both end an idle time that is not owed to the blocks (run dry, or paused) at once, as a
    // worker turning each millisecond would have, and wake the worker, which sleeps through it.
    int write(services::OutputBlock& block) override;
    int restart() override;

    // The longest wait between two turns while nothing is due.
    static constexpr uint32_t kIdleWaitMs = 100;

protected:
    // A block has played: count samples at data. On the device's worker, before the callback.
    virtual void played(const int16_t* data, size_t count);

    void flushed() override;

private:
    // Plays what is due; returns the milliseconds until the next turn has something to do.
    uint32_t turn();
    void forgiveIdleTime();

    services::Clock& clock_;
    int failOpens_ = 0;
    bool lost_ = false;
    services::WaveFormat format_{};
    SamplePace pace_;         // of the samples played
    uint64_t frontStart_ = 0; // samples played before the front block
    PacingWorker worker_;
};

} // namespace platform
