// The capture thread for real: a paced device on the real clock fills the ring while the test
// thread reads frames, lets the ring overflow and reads again. Built for ThreadSanitizer too.
#include "audio/SoundIn.h"
#include "platform/fake/ScriptedCaptureDevice.h"
#include "platform/posix/RealClock.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

int16_t Signal(uint64_t i)
{
    return static_cast<int16_t>(i % 30000);
}

TEST(SoundInThreads, FramesArriveInOrderAcrossOverflowAndRestart)
{
    platform::RealClock clock;
    platform::ScriptedCaptureDevice dev;
    dev.pace(clock, Signal);
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(11025, 367, 30), 0);

    // About 0.4 s of frames, each continuing the signal where the last one ended.
    std::vector<int16_t> frame(1024);
    uint64_t next = 0;
    int frames = 0;
    uint32_t start = clock.GetTickCount();
    while (clock.GetTickCount() - start < 400) {
        if (!in.readFrame(frame.data(), 1024)) {
            clock.sleep(11);
            continue;
        }
        for (int16_t s : frame)
            ASSERT_EQ(s, Signal(next++));
        ++frames;
    }
    EXPECT_GE(frames, 2);

    // Nobody reads for 1.3 s: the ring fills and capture stops for overflow.
    clock.sleep(1300);
    EXPECT_GE(in.overflowCount(), 1);
    EXPECT_GE(in.fillPercent(), 96u);
    while (in.fillPercent() > 70)
        ASSERT_TRUE(in.readFrame(frame.data(), 1024));
    EXPECT_FALSE(in.sndinDevice().isStoppedForOverflow());
    uint64_t before = dev.deliveredSamples();
    clock.sleep(200);
    EXPECT_GT(dev.deliveredSamples(), before) << "capture restarted";

    std::vector<int16_t> latest(1024);
    EXPECT_GT(in.readLatest(latest.data(), 1024), 0u);
    in.closeDevice();
    in.reopen();
    EXPECT_TRUE(dev.isOpen());
    in.shutdown();
    EXPECT_FALSE(in.sndinDevice().hasThread());
}

} // namespace
