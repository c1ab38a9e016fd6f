// A capture device for tests: blocks complete when the test says so (with chosen contents and
// byte counts), or, when paced, at the clock's pace from a signal function; opens can be made to
// fail, and a paced device can stall. Thread-safe (its reader drains it).
#pragma once

#include "platform/device/BlockDevice.h"
#include "platform/device/ClockPacing.h"
#include "services/Clock.h"

#include <functional>
#include <memory>
#include <vector>

namespace support {

class ScriptedCaptureDevice final : public platform::BlockCaptureDevice {
public:
    using Signal = std::function<int16_t(uint64_t sampleIndex)>;

    ScriptedCaptureDevice() : platform::BlockCaptureDevice(0) {}
    ~ScriptedCaptureDevice() override;

    // --- Script -------------------------------------------------------------------------------
    void setDeviceCount(unsigned count);
    // The next `count` opens fail with `code` (count 0: none; -1: every open).
    void failOpens(int count, int code = common::kErrAudioNoDevice);
    // Completes the oldest queued block with `count` samples (fewer than it holds: a short block).
    // False (nothing done) if no block is queued or the device is not started.
    bool complete(const int16_t* samples, uint32_t count);
    // Completes it with `count` samples of the value v.
    bool completeWith(int16_t v, uint32_t count);
    // From now on blocks fill at the clock's pace (rate of the opened format) with signal(i),
    // i counting every sample delivered since pacing began. Takes effect at the next open.
    void pace(services::Clock& clock, Signal signal);
    // A stalled paced device delivers nothing while time passes.
    void stall(bool stalled);
    // Whether the device hands each completed block to its reader at once, as a sound server's
    // does (setCompletionNotify); before the open.
    void notifyCompletions(bool on) { notifies_ = on; }

    // --- Observations ---------------------------------------------------------------------------
    bool isOpen() const;
    bool isStarted() const;
    size_t queuedBlocks() const;
    int opens() const;
    int starts() const;
    int stops() const;
    int resets() const;
    unsigned lastOpenedId() const;
    services::WaveFormat lastFormat() const;
    uint64_t deliveredSamples() const;

    // --- CaptureDevice --------------------------------------------------------------------------
    unsigned deviceCount() override;
    int open(unsigned id, const services::WaveFormat& format) override;
    int close() override;

private:
    void paceTurn();
    // paceTurn's work under mutex_; true when a block completed.
    bool deliverDue();
    bool completeLocked(const uint8_t* bytes, uint32_t count);

    unsigned deviceCount_ = 1;
    int failOpens_ = 0;
    int failCode_ = common::kErrAudioNoDevice;
    bool stalled_ = false;
    int opens_ = 0;
    unsigned lastId_ = 0;
    services::WaveFormat format_{};

    services::Clock* paceClock_ = nullptr;
    Signal signal_;
    uint64_t delivered_ = 0;
    platform::SamplePace pace_; // of the samples delivered
    platform::PacingWorker paceWorker_;
};

} // namespace support
