// A capture device for tests: blocks complete when the test says so (with chosen contents and
// byte counts), or, when paced, at the clock's pace from a signal function; opens can be made to
// fail, and a paced device can stall. Thread-safe (the capture thread drains it).
#pragma once

#include "platform/CaptureDevice.h"
#include "platform/Clock.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class ScriptedCaptureDevice final : public CaptureDevice {
public:
    using Signal = std::function<int16_t(uint64_t sampleIndex)>;

    ScriptedCaptureDevice() = default;
    ~ScriptedCaptureDevice() override;

    // --- Script -------------------------------------------------------------------------------
    void setDeviceCount(unsigned count);
    // The next `count` opens fail with `code` (count 0: none; -1: every open).
    void failOpens(int count, int code = kErrAudioNoDevice);
    // Completes the oldest queued block with `count` samples (fewer than it holds: a short block).
    // False (nothing done) if no block is queued or the device is not started.
    bool complete(const int16_t* samples, uint32_t count);
    // Completes it with `count` samples of the value v.
    bool completeWith(int16_t v, uint32_t count);
    // From now on blocks fill at the clock's pace (rate of the opened format) with signal(i),
    // i counting every sample delivered since pacing began. Takes effect at the next open.
    void pace(Clock& clock, Signal signal);
    // A stalled paced device delivers nothing while time passes.
    void stall(bool stalled);

    // --- Observations ---------------------------------------------------------------------------
    bool isOpen() const;
    bool isStarted() const;
    size_t queuedBlocks() const;
    int opens() const;
    int starts() const;
    int stops() const;
    int resets() const;
    unsigned lastOpenedId() const;
    WaveFormat lastFormat() const;
    uint64_t deliveredSamples() const;

    // --- CaptureDevice --------------------------------------------------------------------------
    unsigned deviceCount() override;
    int open(unsigned id, const WaveFormat& format) override;
    int queue(CaptureBlock& block) override;
    CaptureBlock* takeCompleted() override;
    int start() override;
    int stop() override;
    int reset() override;
    int close() override;
    int lastError() const override;
    void clearLastError() override;

private:
    int fail(int code);
    void paceTurn();
    bool completeLocked(const uint8_t* bytes, uint32_t count);

    mutable std::mutex mutex_;
    unsigned deviceCount_ = 1;
    int failOpens_ = 0;
    int failCode_ = kErrAudioNoDevice;
    bool open_ = false;
    bool started_ = false;
    bool stalled_ = false;
    std::deque<CaptureBlock*> queued_;
    std::deque<CaptureBlock*> done_;
    uint32_t frontFilled_ = 0; // bytes already in the oldest queued block (paced mode)
    int lastError_ = 0;
    int opens_ = 0, starts_ = 0, stops_ = 0, resets_ = 0;
    unsigned lastId_ = 0;
    WaveFormat format_{};

    Clock* paceClock_ = nullptr;
    Signal signal_;
    uint64_t delivered_ = 0;
    uint64_t paceOriginMs_ = 0;      // clock time of the last (re)start of pacing
    uint64_t paceOriginSamples_ = 0; // samples delivered at that time
    uint32_t lastTick_ = 0;
    uint64_t elapsedMs_ = 0;
    std::unique_ptr<Event> paceStop_;
    std::unique_ptr<PeriodicTask> paceTask_;
};

} // namespace platform
