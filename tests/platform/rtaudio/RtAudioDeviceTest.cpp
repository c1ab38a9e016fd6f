// RtAudio's devices (ALSA and JACK) without a sound card or a JACK server: a name that matches
// nothing is a code, not a crash. The pulse server's devices are tested in PulseDeviceTest.cpp.
#include "platform/rtaudio/RtAudioCaptureDevice.h"
#include "platform/rtaudio/RtAudioDevices.h"
#include "platform/rtaudio/RtAudioOutputDevice.h"
#include "services/AudioFormat.h"

#include <gtest/gtest.h>

using services::kCaptureRate;

namespace {

TEST(RtAudioCaptureDevice, NoMatchingDeviceFailsWithACode)
{
    platform::RtAudioCaptureDevice dev("no device is called like this");
    EXPECT_EQ(dev.deviceCount(), 0u);
    EXPECT_EQ(dev.open(0, services::MonoPcm16(kCaptureRate)), common::kErrAudioNoDevice);
    platform::RtAudioOutputDevice out("no device is called like this");
    EXPECT_NE(out.open(
                  services::MonoPcm16(22050), [](void*, services::OutputBlock&) {}, nullptr),
              0);
}

// RtAudio's pulse backend crashes on a server without a sink; it is never among the APIs.
TEST(RtAudioDevices, NeverOfferRtAudiosPulseBackend)
{
    for (const platform::AudioDeviceEntry& e : platform::ListRtAudioDevices())
        EXPECT_NE(e.api, "pulse") << e.name;
}

} // namespace
