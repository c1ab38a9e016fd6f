// The output stream with refills on the device's own thread (a paced device on the real clock):
// hand-overs, a paused hand-over's time-out, and closing while blocks play. Built for
// ThreadSanitizer too.
#include "audio/SoundOut.h"
#include "platform/posix/RealClock.h"
#include "tests/support/RecordingOutputDevice.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(SoundOutThreads, HandOversAreTakenInOrderAtTheDevicePace)
{
    platform::RealClock clock;
    support::RecordingOutputDevice dev(clock);
    audio::SoundOut out(clock, dev);
    // Short blocks (20 ms) keep the test brief.
    ASSERT_EQ(out.open(22050, 441), 0);
    std::vector<int16_t> block(441);
    uint32_t start = clock.GetTickCount();
    for (int b = 1; b <= 10; ++b) {
        std::fill(block.begin(), block.end(), static_cast<int16_t>(b));
        EXPECT_EQ(out.submit(block.data(), 441), 441);
    }
    EXPECT_GE(clock.GetTickCount() - start, 180u);
    EXPECT_EQ(out.waitFailCount(), 0);

    out.pause();
    EXPECT_EQ(out.submit(block.data(), 441), 441);
    EXPECT_EQ(out.waitFailCount(), 1);
    out.resume();
    clock.sleep(100);
    out.close();

    // The values handed over were played in order, each block whole.
    std::vector<int16_t> played = dev.samples();
    int16_t last = 0;
    for (int16_t s : played) {
        ASSERT_GE(s, last);
        last = s;
    }
    EXPECT_EQ(last, 10);
    EXPECT_FALSE(dev.isOpen());
}

TEST(SoundOutThreads, CloseWhileThePlayingDeviceRefills)
{
    platform::RealClock clock;
    support::RecordingOutputDevice dev(clock);
    for (int run = 0; run < 5; ++run) {
        audio::SoundOut out(clock, dev);
        ASSERT_EQ(out.open(22050, 100), 0); // a block every 4.5 ms
        clock.sleep(15);
        out.close();
        EXPECT_EQ(out.formatStats(), "Sndout not initialized or already closed");
    }
}

} // namespace
