// The program's sound devices: the PulseAudio server (or PipeWire's pulse server) through
// libpulse first, then ALSA and JACK through RtAudio. Each call goes to the device that opened
// (or was tried last); the failure text says what was tried.
#pragma once

#include "platform/pulse/PulseCaptureDevice.h"
#include "platform/pulse/PulseOutputDevice.h"
#include "platform/rtaudio/RtAudioCaptureDevice.h"
#include "platform/rtaudio/RtAudioOutputDevice.h"

#include <atomic>
#include <mutex>
#include <string>

namespace platform {

// Ids: the pulse server's inputs (see PulseCaptureDevice), then RtAudio's (see
// RtAudioCaptureDevice). Thread-safe as CaptureDevice asks.
class SoundSystemCaptureDevice final : public CaptureDevice {
public:
    // nameFilter empty: the default inputs.
    explicit SoundSystemCaptureDevice(std::string nameFilter = "");

    // "api: name" of the open device.
    std::string openedName() const;

    unsigned deviceCount() override;
    int open(unsigned id, const WaveFormat& format) override;
    int queue(CaptureBlock& block) override { return active()->queue(block); }
    CaptureBlock* takeCompleted() override { return active()->takeCompleted(); }
    int start() override { return active()->start(); }
    int stop() override { return active()->stop(); }
    int reset() override { return active()->reset(); }
    int close() override { return active()->close(); }
    int lastError() const override;
    void clearLastError() override;
    std::string lastErrorText() const override;
    // To both, since which one opens is known only at the open; both notify.
    bool setCompletionNotify(std::function<void()> notify) override
    {
        return pulse_.setCompletionNotify(notify) && rtaudio_.setCompletionNotify(notify);
    }

private:
    CaptureDevice* active() const { return active_.load(); }

    PulseCaptureDevice pulse_;
    RtAudioCaptureDevice rtaudio_;
    std::atomic<CaptureDevice*> active_; // the device opened or tried last
    mutable std::mutex mutex_;           // guards the rest
    unsigned pulseCount_ = 0, rtaudioCount_ = 0;
    bool counted_ = false;
    int code_ = 0;     // of a failed deviceCount or open: what was tried
    std::string text_; // and why each failed
};

// The first that opens of: the pulse server's default sink (or the one named), RtAudio's
// outputs.
class SoundSystemOutputDevice final : public OutputDevice {
public:
    explicit SoundSystemOutputDevice(std::string nameFilter = "");

    std::string openedName() const;

    int open(const WaveFormat& format, DoneCallback done, void* context) override;
    int write(OutputBlock& block) override { return active()->write(block); }
    int pause() override { return active()->pause(); }
    int restart() override { return active()->restart(); }
    int flush() override { return active()->flush(); }
    int close() override { return active()->close(); }
    int lastError() const override;
    void clearLastError() override;
    std::string lastErrorText() const override;
    bool lost() const override { return active()->lost(); }

private:
    OutputDevice* active() const { return active_.load(); }

    PulseOutputDevice pulse_;
    RtAudioOutputDevice rtaudio_;
    std::atomic<OutputDevice*> active_;
    mutable std::mutex mutex_;
    int code_ = 0;
    std::string text_;
};

} // namespace platform
