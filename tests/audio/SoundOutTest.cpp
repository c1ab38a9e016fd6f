// The output stream on the simulated clock with a recording device: block refills, underflow
// blocks, hand-over lengths, the paused hand-over's time-out and the statistics texts.
#include "audio/SoundOut.h"

#include "platform/virtual/SimulatedClock.h"
#include "tests/support/RecordingOutputDevice.h"

#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace {

struct SoundOutTest : ::testing::Test {
    platform::SimulatedClock clock;
    support::RecordingOutputDevice dev{clock};
    audio::SoundOut out{clock, dev};

    void SetUp() override { ASSERT_EQ(out.open(22050, 4410), 0); }

    static std::vector<int16_t> Ramp(uint32_t n, int16_t first)
    {
        std::vector<int16_t> v(n);
        std::iota(v.begin(), v.end(), first);
        return v;
    }
};

TEST_F(SoundOutTest, FirstCompletionsPlaySilenceAndCountUnderflows)
{
    EXPECT_EQ(out.blockLength(), 4410u);
    EXPECT_EQ(out.sampleRate(), 22050u);
    EXPECT_EQ(dev.queuedBlocks(), 2u);
    clock.sleep(400); // two blocks of 0.2 s
    EXPECT_EQ(dev.blockLengths(), (std::vector<size_t>{4410, 4410}));
    EXPECT_EQ(dev.samples(), std::vector<int16_t>(8820, 0));
    EXPECT_EQ(out.underflowCount(), 2u);
    EXPECT_EQ(dev.queuedBlocks(), 2u) << "both blocks are requeued";
}

TEST_F(SoundOutTest, SubmitTakesAtMostOneBlockAndPlaysItBehindTheOtherBlock)
{
    std::vector<int16_t> data = Ramp(5000, 1);
    EXPECT_EQ(out.submit(data.data(), 5000), 4410);
    EXPECT_EQ(clock.nowMs(), 200u) << "taken at the first completion";
    EXPECT_EQ(out.pendingLength(), 4410u);
    EXPECT_EQ(out.writeCount(), 1u);
    clock.sleep(400);
    std::vector<int16_t> played = dev.samples();
    ASSERT_EQ(played.size(), 3u * 4410);
    // Block 1 still played its silence; then block 0 with the data.
    EXPECT_EQ(std::vector<int16_t>(played.begin() + 8820, played.end()),
              std::vector<int16_t>(data.begin(), data.begin() + 4410));
    EXPECT_EQ(out.heldSample(), 4410);
}

TEST_F(SoundOutTest, ShortSubmitShortensTheBlockForItsLaterUnderflowsToo)
{
    std::vector<int16_t> data = Ramp(1000, 1);
    EXPECT_EQ(out.submit(data.data(), 1000), 4410);
    clock.sleep(1000);
    std::vector<size_t> lengths = dev.blockLengths();
    ASSERT_GE(lengths.size(), 5u);
    // Silence, silence (block 1), the data (block 0), underflow of block 1, underflow of block 0.
    EXPECT_EQ(std::vector<size_t>(lengths.begin(), lengths.begin() + 5),
              (std::vector<size_t>{4410, 4410, 1000, 4410, 1000}));
    std::vector<int16_t> played = dev.samples();
    EXPECT_EQ(played[8820], 1);
    EXPECT_EQ(played[8820 + 999], 1000);
    // Every later sample holds the last value handed over.
    for (size_t i = 8820 + 1000; i < played.size(); ++i)
        ASSERT_EQ(played[i], 1000) << i;
    EXPECT_EQ(out.formatStats(), "nSndoutUnderflow = " + std::to_string(out.underflowCount()) +
                                     "\nnSndoutWrite = 1\nLen = 1000\nWaitFail = 0");
}

TEST_F(SoundOutTest, UnderflowRepeatsTheLastSampleOfTheData)
{
    std::vector<int16_t> data(4410, 7);
    data.back() = 300;
    out.submit(data.data(), 4410);
    clock.sleep(600);
    std::vector<int16_t> played = dev.samples();
    ASSERT_EQ(played.size(), 4u * 4410);
    // Played: silence, silence, data (block 0), then block 1 refilled without data.
    EXPECT_EQ(std::vector<int16_t>(played.begin() + 3 * 4410, played.end()),
              std::vector<int16_t>(4410, 300));
}

TEST_F(SoundOutTest, HandOverWithoutSamplesHoldsTheBlocksOwnLastSample)
{
    std::vector<int16_t> data(4410, 300);
    out.submit(data.data(), 4410); // block 0 at the first completion
    out.submit(nullptr, 1000);     // block 1, still holding its silence, shortened
    EXPECT_EQ(out.writeCount(), 2u);
    EXPECT_EQ(out.heldSample(), 0) << "sample 999 of block 1";
}

TEST_F(SoundOutTest, SubmitsRunAtTheDevicePace)
{
    std::vector<int16_t> data(4410, 1);
    out.submit(data.data(), 4410); // taken at 200 ms, the first completion
    uint64_t start = clock.nowMs();
    for (int i = 0; i < 10; ++i)
        out.submit(data.data(), 4410);
    EXPECT_EQ(clock.nowMs() - start, 2000u);
    EXPECT_EQ(out.writeCount(), 11u);
    EXPECT_EQ(out.waitFailCount(), 0);
}

TEST_F(SoundOutTest, PausedSubmitTimesOutAfterOneSecondAndIsTakenAfterResume)
{
    out.pause();
    std::vector<int16_t> data(4410, 5);
    uint64_t start = clock.nowMs();
    EXPECT_EQ(out.submit(data.data(), 4410), 4410);
    EXPECT_EQ(clock.nowMs() - start, 1000u);
    EXPECT_EQ(out.waitFailCount(), 1);
    EXPECT_EQ(out.formatStats(),
              "nSndoutUnderflow = 0\nnSndoutWrite = 0\nLen = 4410\nWaitFail = 1");

    out.resume(); // both blocks still queued: the writes are refused
    EXPECT_EQ(dev.queuedBlocks(), 2u);
    clock.sleep(200);
    EXPECT_EQ(out.writeCount(), 1u) << "the waiting data is taken at the next completion";
    out.close();
    EXPECT_EQ(out.waitFailCount(), 1) << "never reset";
}

// Between tones the device is paused, so that no stream feeds the server silence; a tone wakes
// it with the held silence dropped, and its first two blocks go out at once.
TEST_F(SoundOutTest, IdlePausesTheDeviceOnceDrainedAndWakeStartsTheToneAtOnce)
{
    out.idle();
    EXPECT_TRUE(out.awake()) << "both blocks are still out";
    clock.sleep(400); // both come back as underflows
    out.idle();
    EXPECT_FALSE(out.awake());
    EXPECT_TRUE(dev.isPaused());
    out.resume(); // the window's activation does not restart a device in standby
    EXPECT_TRUE(dev.isPaused());
    clock.sleep(1000);
    const size_t playedBefore = dev.samples().size();

    ASSERT_EQ(out.wake(), 0);
    EXPECT_FALSE(dev.isPaused());
    EXPECT_EQ(dev.queuedBlocks(), 0u) << "the held silence is dropped";
    std::vector<int16_t> a(4410, 11), b(4410, 22), c(4410, 33);
    const uint64_t start = clock.nowMs();
    EXPECT_EQ(out.submit(a.data(), 4410), 4410);
    EXPECT_EQ(out.submit(b.data(), 4410), 4410);
    EXPECT_EQ(clock.nowMs(), start) << "the first two blocks wait for nothing";
    EXPECT_EQ(out.submit(c.data(), 4410), 4410);
    EXPECT_EQ(clock.nowMs() - start, 200u) << "then the device's pace, as before";
    clock.sleep(400);
    std::vector<int16_t> played = dev.samples();
    played.erase(played.begin(), played.begin() + static_cast<long>(playedBefore));
    ASSERT_GE(played.size(), 3u * 4410);
    EXPECT_EQ(played[0], 11) << "no silence ahead of the tone";
    EXPECT_EQ(played[4410], 22);
    EXPECT_EQ(played[2 * 4410], 33);

    // A wake that finds no tone pauses again at the next idle.
    clock.sleep(400);
    out.idle();
    EXPECT_FALSE(out.awake());
    ASSERT_EQ(out.wake(), 0);
    out.idle();
    EXPECT_TRUE(dev.isPaused());
}

// A device whose sound server went away finishes nothing more: the stream closes it and takes
// the samples at their pace, and the next wake opens a new device (tones come back). While the
// device will not open, the tone still takes its time.
TEST_F(SoundOutTest, ALostDeviceIsClosedAndTheNextToneOpensANewOne)
{
    dev.loseStream();
    std::vector<int16_t> data(4410, 5);
    uint64_t start = clock.nowMs();
    EXPECT_EQ(out.submit(data.data(), 4410), 4410);
    // The block's time, and at most a turn of the device's worker for its close.
    EXPECT_GE(clock.nowMs() - start, 200u);
    EXPECT_LE(clock.nowMs() - start, 205u);
    EXPECT_FALSE(dev.isOpen());
    EXPECT_EQ(out.waitFailCount(), 0);

    dev.failOpens(common::kErrAudioNoDevice);
    EXPECT_EQ(out.wake(), common::kErrAudioNoDevice);
    start = clock.nowMs();
    EXPECT_EQ(out.submit(data.data(), 2205), 4410);
    EXPECT_EQ(clock.nowMs() - start, 100u);

    dev.failOpens(0);
    ASSERT_EQ(out.wake(), 0);
    EXPECT_TRUE(dev.isOpen());
    const size_t before = dev.samples().size();
    EXPECT_EQ(out.submit(data.data(), 4410), 4410);
    clock.sleep(200);
    ASSERT_GE(dev.samples().size(), before + 4410);
    EXPECT_EQ(dev.samples()[before], 5);
}

TEST(SoundOutClosed, FailedOpenLeavesEveryOperationANoOp)
{
    platform::SimulatedClock clock;
    support::RecordingOutputDevice dev{clock};
    audio::SoundOut out{clock, dev};
    dev.failOpens(77);
    EXPECT_EQ(out.open(22050, 4410), 77);
    EXPECT_EQ(out.formatStats(), "Sndout not initialized or already closed");
    std::vector<int16_t> data(10, 1);
    EXPECT_EQ(out.submit(data.data(), 10), 0);
    EXPECT_EQ(clock.nowMs(), 0u) << "no wait when not open";
    out.pause();
    out.resume();
    out.close();
    EXPECT_EQ(out.sampleRate(), 0u);

    dev.failOpens(0);
    ASSERT_EQ(out.open(22050, 4410), 0);
    out.close();
    EXPECT_FALSE(dev.isOpen());
    EXPECT_EQ(dev.queuedBlocks(), 0u);
    EXPECT_EQ(out.formatStats(), "Sndout not initialized or already closed");
    EXPECT_EQ(out.submit(data.data(), 10), 0);
}

} // namespace
