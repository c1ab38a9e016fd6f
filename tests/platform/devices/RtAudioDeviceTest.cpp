// Capture and tone output through a real sound server. Runs only when a PulseAudio (or
// PipeWire pulse) server answers; the test script starts a private one with a null sink.
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "platform/posix/RealClock.h"
#include "platform/rtaudio/RtAudioCaptureDevice.h"
#include "platform/rtaudio/RtAudioDevices.h"
#include "platform/rtaudio/RtAudioOutputDevice.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

bool SoundServerAnswers()
{
    return std::system("pactl info > /dev/null 2>&1") == 0;
}

#define REQUIRE_SOUND_SERVER()                                                                     \
    if (!SoundServerAnswers())                                                                     \
    GTEST_SKIP() << "no PulseAudio/PipeWire server answers (pactl info failed)"

TEST(RtAudioDevices, ListsTheServersDevices)
{
    REQUIRE_SOUND_SERVER();
    std::vector<platform::AudioDeviceEntry> list = platform::ListAudioDevices();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().api, "pulse");
}

TEST(RtAudioCaptureDevice, DeliversWholeBlocksIntoSoundIn)
{
    REQUIRE_SOUND_SERVER();
    platform::RealClock clock;
    platform::RtAudioCaptureDevice dev;
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(11025, 367, 30), 0) << dev.errorText();
    EXPECT_EQ(dev.openedName().rfind("pulse", 0), 0u) << dev.openedName();
    // A fresh null-sink monitor may stall for a second or two before its first samples.
    std::vector<int16_t> frame(1024);
    for (int waited = 0; waited < 4000 && !in.readFrame(frame.data(), 1024); waited += 20)
        clock.sleep(20);
    EXPECT_GE(in.deliveredSamples(), 1024u);
    EXPECT_EQ((in.availableSamples() + in.deliveredSamples()) % 367, 0u) << "whole blocks only";
    in.shutdown();
}

TEST(RtAudioOutputDevice, TakesSubmittedBlocksAtTheDevicePace)
{
    REQUIRE_SOUND_SERVER();
    platform::RealClock clock;
    platform::RtAudioOutputDevice dev;
    audio::SoundOut out(clock, dev);
    ASSERT_EQ(out.open(22050, 4410), 0) << dev.errorText();
    std::vector<int16_t> tone(4410);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>((i % 50) * 400 - 10000);
    for (int b = 0; b < 5; ++b)
        EXPECT_EQ(out.submit(tone.data(), 4410), 4410);
    // The device's context counts a block just after it releases the waiting submit.
    clock.sleep(50);
    EXPECT_EQ(out.writeCount(), 5u);
    EXPECT_EQ(out.waitFailCount(), 0);
    out.pause();
    EXPECT_EQ(out.submit(tone.data(), 4410), 4410);
    EXPECT_EQ(out.waitFailCount(), 1);
    out.resume();
    out.close();
}

TEST(RtAudioCaptureDevice, NoMatchingDeviceFailsWithACode)
{
    platform::RtAudioCaptureDevice dev("no device is called like this");
    EXPECT_EQ(dev.deviceCount(), 0u);
    EXPECT_EQ(dev.open(0, platform::MonoPcm16(11025)), platform::kErrAudioNoDevice);
    platform::RtAudioOutputDevice out("no device is called like this");
    EXPECT_NE(out.open(
                  platform::MonoPcm16(22050), [](void*, platform::OutputBlock&) {}, nullptr),
              0);
}

} // namespace
