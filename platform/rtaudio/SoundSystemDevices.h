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

// What the capture and the output composites share: the pulse device and the RtAudio one, the
// one opened or tried last, and the composite's own failure (what was tried, and why each
// failed), which is said ahead of what the device in use says. Thread-safe as the interfaces ask.
template <typename Interface, typename PulseDevice, typename RtAudioDevice>
class SoundSystemDevice : public Interface {
public:
    // "api: name" of the open device.
    std::string openedName() const
    {
        if (active() == &rtaudio_)
            return rtaudio_.openedName();
        return pulse_.openedName();
    }

    int lastError() const override
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (code_ != 0)
                return code_;
        }
        return active()->lastError();
    }

    void clearLastError() override
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            code_ = 0;
            text_.clear();
        }
        pulse_.clearLastError();
        rtaudio_.clearLastError();
    }

    std::string lastErrorText() const override
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (!text_.empty())
                return text_;
        }
        if (active() == &rtaudio_)
            return rtaudio_.errorText();
        return active()->lastErrorText();
    }

protected:
    explicit SoundSystemDevice(const std::string& nameFilter)
        : pulse_(nameFilter), rtaudio_(nameFilter), active_(&pulse_)
    {
    }

    Interface* active() const { return active_.load(); }

    PulseDevice pulse_;
    RtAudioDevice rtaudio_;
    std::atomic<Interface*> active_; // the device opened or tried last
    mutable std::mutex mutex_;       // guards the rest, and what the composites add
    int code_ = 0;                   // of a failed count or open: what was tried
    std::string text_;               // and why each failed
};

// Ids: the pulse server's inputs (see PulseCaptureDevice), then RtAudio's (see
// RtAudioCaptureDevice). Thread-safe as CaptureDevice asks.
class SoundSystemCaptureDevice final
    : public SoundSystemDevice<services::CaptureDevice, PulseCaptureDevice, RtAudioCaptureDevice> {
public:
    // nameFilter empty: the default inputs.
    explicit SoundSystemCaptureDevice(std::string nameFilter = "");

    unsigned deviceCount() override;
    int open(unsigned id, const services::WaveFormat& format) override;
    int queue(services::CaptureBlock& block) override { return active()->queue(block); }
    services::CaptureBlock* takeCompleted() override { return active()->takeCompleted(); }
    int start() override { return active()->start(); }
    int stop() override { return active()->stop(); }
    int reset() override { return active()->reset(); }
    int close() override { return active()->close(); }
    // To both, since which one opens is known only at the open; both notify.
    bool setCompletionNotify(std::function<void()> notify) override
    {
        return pulse_.setCompletionNotify(notify) && rtaudio_.setCompletionNotify(notify);
    }

private:
    unsigned pulseCount_ = 0, rtaudioCount_ = 0; // guarded by mutex_
    bool counted_ = false;
};

// The first that opens of: the pulse server's default sink (or the one named), RtAudio's
// outputs.
class SoundSystemOutputDevice final
    : public SoundSystemDevice<services::OutputDevice, PulseOutputDevice, RtAudioOutputDevice> {
public:
    explicit SoundSystemOutputDevice(std::string nameFilter = "");

    int open(const services::WaveFormat& format, DoneCallback done, void* context) override;
    int write(services::OutputBlock& block) override { return active()->write(block); }
    int pause() override { return active()->pause(); }
    int restart() override { return active()->restart(); }
    int flush() override { return active()->flush(); }
    int close() override { return active()->close(); }
    bool lost() const override { return active()->lost(); }
};

} // namespace platform
