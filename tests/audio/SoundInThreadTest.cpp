// Capture for real: a paced device on the real clock fills the ring while the test thread reads
// frames, lets the ring overflow, reads on across it, restarts the device as the stall recovery
// does and reads on again; every sample is checked against the counting source. Once with the
// capture thread polling the device, once with the device storing its blocks on its own thread
// as they complete. Built for ThreadSanitizer too.
#include "audio/SoundIn.h"
#include "platform/posix/RealClock.h"
#include "services/AudioFormat.h"
#include "tests/audio/CountedSamples.h"
#include "tests/support/ScriptedCaptureDevice.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using services::kCaptureRate;

namespace {

constexpr uint32_t kBlock = 367;
constexpr uint32_t kRingSamples = 30 * kBlock;

class SoundInThreads : public testing::TestWithParam<bool> {};

TEST_P(SoundInThreads, FramesArriveInOrderAcrossOverflowAndRestart)
{
    platform::RealClock clock;
    support::ScriptedCaptureDevice dev;
    dev.pace(clock, audio_test::Count);
    dev.notifyCompletions(GetParam());
    audio::SoundIn in(clock, dev);
    ASSERT_EQ(in.open(kCaptureRate, kBlock, 30), 0);
    EXPECT_EQ(in.wakesOnDelivery(), GetParam());
    EXPECT_EQ(in.sndinDevice().hasThread(), !GetParam());

    audio_test::CountChecker check;
    std::vector<int16_t> frame(1024);
    // Frames for ms milliseconds as the engine takes them: dropped above 70 %, then whole
    // frames; the dropped ones are checked too.
    auto readFor = [&](uint32_t ms) {
        int frames = 0;
        const uint32_t start = clock.GetTickCount();
        while (clock.GetTickCount() - start < ms) {
            if (in.fillPercent() <= 70 && in.availableSamples() < 1024) {
                clock.sleep(11);
                continue;
            }
            if (!in.readFrame(frame.data(), 1024))
                continue;
            check.take(frame.data(), 1024, in.overflowCount(), kBlock, kRingSamples);
            if (testing::Test::HasFatalFailure())
                return frames;
            ++frames;
        }
        return frames;
    };

    EXPECT_GE(readFor(400), 2);
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    // Nobody reads for 1.3 s: the ring fills and capture stops for overflow.
    clock.sleep(1300);
    EXPECT_GE(in.overflowCount(), 1);
    EXPECT_GE(in.fillPercent(), 96u);
    // The ring's thirty blocks, the dropped block's gap, then what came after the restart.
    EXPECT_GE(readFor(600), 11);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_FALSE(in.sndinDevice().isStoppedForOverflow());
    EXPECT_GE(check.dropsAccounted, 1);
    EXPECT_EQ(check.dropsAccounted, in.overflowCount());
    const uint64_t afterOverflow = check.expected;
    EXPECT_GT(readFor(200), 0);
    EXPECT_GT(check.expected, afterOverflow) << "capture restarted";

    std::vector<int16_t> latest(1024);
    const uint32_t drained = in.readLatest(latest.data(), 1024);
    ASSERT_GT(drained, 0u);
    // Beyond a frame's worth only the newest 1024 are to be seen; those before are passed over.
    const uint32_t seen = drained < 1024 ? drained : 1024;
    check.expected += drained - seen;
    check.take(latest.data() + 1024 - seen, seen, in.overflowCount(), kBlock, kRingSamples);
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    // The stall recovery's restart: what waited is lost, the samples after it come in order.
    in.closeDevice();
    in.reopen();
    EXPECT_TRUE(dev.isOpen());
    check.restarted = true;
    const uint64_t beforeRestart = check.expected;
    EXPECT_GE(readFor(300), 2);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_GT(check.expected, beforeRestart + 2048);
    EXPECT_EQ(check.dropsAccounted, in.overflowCount());

    in.shutdown();
    EXPECT_FALSE(in.sndinDevice().hasThread());
    EXPECT_FALSE(dev.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Capture, SoundInThreads, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("handedOver") : std::string("polled");
                         });

} // namespace
