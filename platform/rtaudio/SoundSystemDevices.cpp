#include "platform/rtaudio/SoundSystemDevices.h"

namespace platform {

namespace {

// "a; b", without empty parts.
std::string Joined(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + "; " + b;
}

} // namespace

SoundSystemCaptureDevice::SoundSystemCaptureDevice(std::string nameFilter)
    : SoundSystemDevice(nameFilter)
{
}

unsigned SoundSystemCaptureDevice::deviceCount()
{
    // A pulse stream kept through the last close is opened again without listing every sound
    // system: a stalled capture is restarted every half second, and a listing costs a
    // connection to the server and JACK's probe each time.
    if (active() == &pulse_ && pulse_.keepsStream()) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (counted_)
            return pulseCount_ + rtaudioCount_;
    }
    const pulse::ServerDevices server = pulse::QueryServer(); // one listing serves both
    const unsigned pulse = pulse_.countFrom(server);
    const unsigned rtaudio = rtaudio_.countBeside(server);
    std::lock_guard<std::mutex> hold(mutex_);
    pulseCount_ = pulse;
    rtaudioCount_ = rtaudio;
    counted_ = true;
    code_ = 0;
    text_.clear();
    if (pulse + rtaudio == 0) {
        code_ = common::kErrAudioNoDevice;
        text_ = Joined(pulse_.lastErrorText(), "no ALSA or JACK input either") +
                " (zarvio --list-devices shows the inputs)";
    }
    return pulse + rtaudio;
}

int SoundSystemCaptureDevice::open(unsigned id, const services::WaveFormat& format)
{
    bool counted = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        counted = counted_;
    }
    if (!counted)
        deviceCount();
    if (id == kDefaultDevice)
        id = 0;
    services::CaptureDevice* device = nullptr;
    unsigned inner = 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (id < pulseCount_) {
            device = &pulse_;
            inner = id;
        } else if (id - pulseCount_ < rtaudioCount_) {
            device = &rtaudio_;
            inner = id - pulseCount_;
        } else {
            code_ = common::kErrAudioNoDevice;
            if (text_.empty())
                text_ = "no such input";
            return code_;
        }
    }
    active_.store(device);
    const int code = device->open(inner, format);
    std::lock_guard<std::mutex> hold(mutex_);
    if (code == 0) {
        code_ = 0;
        text_.clear();
    } else {
        code_ = code;
        text_ = Joined(text_, device->lastErrorText());
    }
    return code;
}

SoundSystemOutputDevice::SoundSystemOutputDevice(std::string nameFilter)
    : SoundSystemDevice(nameFilter)
{
}

int SoundSystemOutputDevice::open(const services::WaveFormat& format, DoneCallback done,
                                  void* context)
{
    active_.store(&pulse_);
    int code = pulse_.open(format, done, context);
    std::string why = pulse_.lastErrorText();
    if (code != 0) {
        active_.store(&rtaudio_);
        const int other = rtaudio_.open(format, done, context);
        if (other == 0) {
            code = 0;
        } else {
            // The pulse server's reason first: it is the sound system of nearly every desktop.
            why = Joined(why, "ALSA and JACK: " + rtaudio_.errorText());
            if (code == common::kErrAudioNoDevice)
                code = other;
            active_.store(&pulse_);
        }
    }
    std::lock_guard<std::mutex> hold(mutex_);
    code_ = code;
    text_ = code == 0 ? std::string() : why;
    return code;
}

} // namespace platform
