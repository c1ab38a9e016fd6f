// The capture module on the simulated clock with a scripted device: ring arithmetic, overflow
// and restart, frame reads, the history, reopen reporting and the statistics text.
//
// Sections:
//   ---- the fixture
//   ---- opening and the ring
//   ---- frame reads and the history
//   ---- resync and reopen
//   ---- pace, overflow and recovery
//   ---- the gain and the level
//   ---- which device opens
//   ---- delivery
#include "audio/SoundIn.h"

#include "common/ErrorCodes.h"
#include "platform/virtual/SimulatedClock.h"
#include "services/AudioFormat.h"
#include "tests/audio/CountedSamples.h"
#include "tests/support/ScriptedCaptureDevice.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

using services::kCaptureRate;

namespace {

constexpr uint32_t kBlock = 367;
constexpr uint32_t kRingSamples = 30 * kBlock;

using audio_test::Count;
using audio_test::CountChecker;

// ---------------------------------------------------------------- the fixture

struct SoundInTest : ::testing::Test {
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice dev;
    audio::SoundIn in{clock, dev};

    void SetUp() override { ASSERT_EQ(in.open(kCaptureRate, kBlock, 30), 0); }
    void TearDown() override { in.shutdown(); }

    // One block of value v completes; the capture thread's next turn stores it.
    void deliver(int16_t v, uint32_t samples = kBlock)
    {
        ASSERT_TRUE(dev.completeWith(v, samples));
        clock.sleep(5);
    }
    void deliverRamp(int16_t first)
    {
        std::vector<int16_t> s(kBlock);
        std::iota(s.begin(), s.end(), first);
        ASSERT_TRUE(dev.complete(s.data(), kBlock));
        clock.sleep(5);
    }
    void readSamples(uint32_t n)
    {
        std::vector<int16_t> sink(n);
        ASSERT_TRUE(in.readFrame(sink.data(), n));
    }
};

// ---------------------------------------------------------------- opening and the ring

TEST_F(SoundInTest, OpenConfiguresTheTunerFormatAndQueuesEveryBlock)
{
    services::WaveFormat f = dev.lastFormat();
    EXPECT_EQ(f.samplesPerSec, kCaptureRate);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.avgBytesPerSec, 22050u);
    EXPECT_EQ(dev.queuedBlocks(), 30u);
    EXPECT_TRUE(dev.isStarted());
    EXPECT_EQ(in.sndinDevice().ringSize(), 22020u);
    EXPECT_EQ(in.sndinDevice().threadPriority(), 3);
    EXPECT_EQ(in.sampleRate(), kCaptureRate);
}

TEST_F(SoundInTest, FillPercentTruncates)
{
    struct Case {
        uint32_t read, waiting;
        unsigned percent;
    };
    // 22 blocks are 8074 samples.
    const Case cases[] = {{257, 7817, 70}, {256, 7818, 71}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waiting);
        in.sndinDevice().resync();
        for (int b = 0; b < 22; ++b)
            deliver(1);
        readSamples(c.read);
        EXPECT_EQ(in.availableSamples(), c.waiting);
        EXPECT_EQ(in.fillPercent(), c.percent);
    }
}

TEST_F(SoundInTest, BlockReachingExactlyTheRingSizeIsStoredAndOnePastIsDroppedWhole)
{
    for (int b = 0; b < 30; ++b)
        deliver(static_cast<int16_t>(b));
    EXPECT_EQ(in.sndinDevice().availableBytes(), 22020u);
    EXPECT_EQ(in.overflowCount(), 0);

    // 100 bytes of room: the block of 734 does not fit, so none of it is kept.
    readSamples(50);
    deliver(99);
    EXPECT_EQ(in.sndinDevice().availableBytes(), 21920u);
    EXPECT_EQ(in.overflowCount(), 1);
    EXPECT_TRUE(in.sndinDevice().isStoppedForOverflow());
    EXPECT_FALSE(dev.isStarted());
    EXPECT_FALSE(dev.completeWith(1, kBlock)) << "a stopped device fills nothing";
    EXPECT_EQ(in.formatStats(), "nSndinOverflow = 1\ntotalSndin = 50\n\nDump = 0");

    // Capture restarts on the first read after which one more block fits: fillBytes <= 21286.
    readSamples(316);
    EXPECT_EQ(in.sndinDevice().availableBytes(), 21288u);
    EXPECT_FALSE(dev.isStarted());
    readSamples(1);
    EXPECT_EQ(in.sndinDevice().availableBytes(), 21286u);
    EXPECT_TRUE(dev.isStarted());
    EXPECT_FALSE(in.sndinDevice().isStoppedForOverflow());
    deliver(7);
    EXPECT_EQ(in.sndinDevice().availableBytes(), 22020u);
}

TEST_F(SoundInTest, ReadAcrossTheRingEndTakesTheTailThenTheStart)
{
    // Block b holds the value b + 1; slot b receives it, so blocks 30..32 land in slots 0..2.
    for (int b = 0; b < 30; ++b)
        deliver(static_cast<int16_t>(b + 1));
    readSamples(10960); // readPos 21920: 100 bytes before the end
    for (int b = 30; b < 33; ++b)
        deliver(static_cast<int16_t>(b + 1));
    ASSERT_EQ(in.sndinDevice().readOffset(), 21920);

    std::vector<int16_t> frame(1024);
    ASSERT_TRUE(in.readFrame(frame.data(), 1024));
    EXPECT_EQ(in.sndinDevice().readOffset(), 1948);
    for (uint32_t i = 0; i < 1024; ++i) {
        SCOPED_TRACE(i);
        int16_t expected = i < 50 ? 30 : i < 50 + 367 ? 31 : i < 50 + 734 ? 32 : 33;
        ASSERT_EQ(frame[i], expected);
    }
}

TEST_F(SoundInTest, ReadEndingExactlyAtTheRingEndWrapsOnTheNextRead)
{
    for (int b = 0; b < 30; ++b)
        deliver(static_cast<int16_t>(b + 1));
    readSamples(11010);
    EXPECT_EQ(in.sndinDevice().readOffset(), 22020);
    deliver(100);
    std::vector<int16_t> frame(kBlock);
    ASSERT_TRUE(in.readFrame(frame.data(), kBlock));
    EXPECT_EQ(frame.front(), 100);
    EXPECT_EQ(frame.back(), 100);
    EXPECT_EQ(in.sndinDevice().readOffset(), 734);
}

// ---------------------------------------------------------------- frame reads and the history

TEST_F(SoundInTest, ReadLatestCompletesTheFrameFromTheHistory)
{
    for (int b = 0; b < 4; ++b)
        deliverRamp(static_cast<int16_t>(b * kBlock));
    readSamples(1101); // samples 0..1100 into the history; 1101..1467 wait
    ASSERT_EQ(in.availableSamples(), 367u);

    std::vector<int16_t> frame(1024, -1);
    EXPECT_EQ(in.readLatest(frame.data(), 1024), 367u);
    for (int i = 0; i < 1024; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(frame[i], 444 + i); // 657 older samples, then the 367 new ones
    }
    EXPECT_EQ(in.deliveredSamples(), 1468u);
    EXPECT_EQ(in.availableSamples(), 0u);

    // Nothing waiting: 0, dst untouched; and a short frame read changes nothing.
    std::vector<int16_t> untouched(1024, 5);
    EXPECT_EQ(in.readLatest(untouched.data(), 1024), 0u);
    EXPECT_EQ(untouched, std::vector<int16_t>(1024, 5));
    deliver(1);
    EXPECT_FALSE(in.readFrame(untouched.data(), 1024));
    EXPECT_EQ(untouched, std::vector<int16_t>(1024, 5));
    EXPECT_EQ(in.availableSamples(), 367u);
    EXPECT_EQ(in.deliveredSamples(), 1468u);
}

TEST_F(SoundInTest, ReadLatestDrainsMoreThanOneFrameInChunksAndCapsAt4096)
{
    for (int b = 0; b < 15; ++b)
        deliverRamp(static_cast<int16_t>(b * kBlock)); // 5505 samples
    std::vector<int16_t> frame(5000, -1);
    EXPECT_EQ(in.readLatest(frame.data(), 5000), 5505u);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(frame[i], 5505 - 4096 + i) << i;
    EXPECT_EQ(frame[4096], -1) << "only 4096 samples are written";
}

TEST_F(SoundInTest, HistoryKeepsTheNewestSamplesAtEveryWrapOffset)
{
    // Every sample taken so far, after the 4096 zeros the history starts with.
    std::vector<int16_t> taken(audio::SoundIn::kHistorySize, 0);
    int16_t next = 1;
    const uint32_t frameSizes[] = {100, 367, 1024, 1500, 4095};
    const uint32_t latestSizes[] = {1, 367, 1000, 4096, 5000};
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        for (int b = 0; b <= step % 3; ++b) {
            deliverRamp(next);
            next = static_cast<int16_t>(next + kBlock);
        }
        if (step % 2 == 0) {
            const uint32_t n = frameSizes[step / 2 % 5];
            std::vector<int16_t> frame(n);
            while (in.readFrame(frame.data(), n))
                taken.insert(taken.end(), frame.begin(), frame.end());
        } else {
            const uint32_t n = latestSizes[step / 2 % 5];
            std::vector<int16_t> frame(n, -7);
            const uint32_t waiting = in.availableSamples();
            ASSERT_EQ(in.readLatest(frame.data(), n), waiting);
            for (uint32_t i = 0; i < waiting; ++i)
                taken.push_back(static_cast<int16_t>(taken.size() - 4095)); // the ramps count on
            const uint32_t kept = std::min(n, audio::SoundIn::kHistorySize);
            ASSERT_TRUE(std::equal(frame.begin(), frame.begin() + kept, taken.end() - kept));
            ASSERT_TRUE(
                std::all_of(frame.begin() + kept, frame.end(), [](int16_t v) { return v == -7; }));
        }
    }
}

TEST_F(SoundInTest, ShortBlockIsPaddedWithZerosAndCountsWhole)
{
    // A lap of full blocks first, so that the short one lands in a slot that held samples: its
    // tail must be zeros, not what the slot held before.
    std::vector<int16_t> lap(kBlock);
    for (int b = 0; b < 30; ++b) {
        deliver(7);
        ASSERT_TRUE(in.readFrame(lap.data(), kBlock));
    }
    deliver(9, 100);
    ASSERT_EQ(in.availableSamples(), kBlock);
    std::vector<int16_t> frame(kBlock, -1);
    ASSERT_TRUE(in.readFrame(frame.data(), kBlock));
    EXPECT_EQ(frame[99], 9);
    EXPECT_EQ(frame[100], 0);
    EXPECT_EQ(frame[366], 0);
}

// ---------------------------------------------------------------- resync and reopen

TEST_F(SoundInTest, ResyncDiscardsWhatWaitsAndTheNextBlockStartsTheRing)
{
    deliver(1);
    deliver(2);
    in.sndinDevice().resync();
    EXPECT_EQ(in.sndinDevice().readOffset(), -1);
    EXPECT_FALSE(in.readFrame(std::vector<int16_t>(1).data(), 1));
    deliver(3); // block 2, slot 2
    EXPECT_EQ(in.availableSamples(), kBlock);
    EXPECT_EQ(in.sndinDevice().readOffset(), 2 * 734);
}

TEST_F(SoundInTest, ReopenReportsOnlyTheFirstFailure)
{
    std::vector<std::pair<std::string, int>> reports;
    in.setErrorReport([&](const char* m, int code) { reports.emplace_back(m, code); });

    in.closeDevice();
    EXPECT_FALSE(dev.isOpen());
    EXPECT_EQ(clock.activeTasks(), 0u);
    dev.failOpens(-1, 42);
    uint64_t before = clock.nowMs();
    in.reopen();
    // The 500 ms pause, then at most one capture turn for the failed open's thread to end.
    EXPECT_GE(clock.nowMs() - before, 500u);
    EXPECT_LE(clock.nowMs() - before, 505u);
    in.reopen();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, audio::SoundIn::kResumeFailedMessage);
    EXPECT_EQ(reports[0].second, 42);
    EXPECT_TRUE(in.opened());

    dev.failOpens(0);
    in.reopen();
    EXPECT_TRUE(dev.isOpen());
    EXPECT_TRUE(dev.isStarted());
    deliver(4);
    EXPECT_EQ(in.availableSamples(), kBlock);
    EXPECT_EQ(reports.size(), 1u);
}

// ---------------------------------------------------------------- pace, overflow and recovery

TEST_F(SoundInTest, PacedDeviceFillsTheRingInAboutASecondAndThenOverflows)
{
    in.shutdown();
    dev.pace(clock, Count);
    ASSERT_EQ(in.open(kCaptureRate, kBlock, 30), 0);
    EXPECT_EQ(in.formatStats(), "nSndinOverflow = 0\ntotalSndin = 0\n\nDump = 0");
    clock.sleep(990);
    EXPECT_EQ(in.availableSamples(), 29u * kBlock);
    clock.sleep(20);
    EXPECT_EQ(in.availableSamples(), 30u * kBlock);
    EXPECT_EQ(in.overflowCount(), 0);
    clock.sleep(40);
    EXPECT_EQ(in.overflowCount(), 1);
    EXPECT_FALSE(dev.isStarted());

    // Reading resumes capture. The 30 blocks before the overflow come out first, then, with
    // only the dropped block (samples 11010..11376) missing, what was captured after it.
    CountChecker check;
    std::vector<int16_t> frame(1024);
    for (int f = 0; f < 40; ++f) {
        while (!in.readFrame(frame.data(), 1024))
            clock.sleep(11);
        ASSERT_NO_FATAL_FAILURE(
            check.take(frame.data(), 1024, in.overflowCount(), kBlock, kRingSamples));
        if (f == 9) { // 10240 samples read, all from before the overflow
            EXPECT_TRUE(dev.isStarted());
            EXPECT_EQ(check.dropsAccounted, 0) << "the ring's own samples come first";
        }
    }
    EXPECT_EQ(check.dropsAccounted, 1);
    EXPECT_EQ(check.expected, 40u * 1024 + kBlock);
    EXPECT_EQ(in.overflowCount(), 1);
}

TEST_F(SoundInTest, CountedSamplesStayInOrderAcrossOverflowsAndRestartsAndLagStaysBounded)
{
    in.shutdown();
    dev.pace(clock, Count);
    ASSERT_EQ(in.open(kCaptureRate, kBlock, 30), 0);

    // The engine's cycle: frames dropped above 70 %, then whole frames, or, with fewer than a
    // frame waiting, the newest samples; every sample that leaves the ring is checked.
    CountChecker check;
    std::vector<int16_t> frame(1024);
    auto take = [&](const int16_t* s, uint32_t n) {
        check.take(s, n, in.overflowCount(), kBlock, kRingSamples);
    };
    auto catchUp = [&] {
        for (int turn = 0; turn < 40 && !testing::Test::HasFatalFailure(); ++turn) {
            while (in.fillPercent() > 70 && in.readFrame(frame.data(), 1024))
                take(frame.data(), 1024);
            bool any = false;
            while (in.readFrame(frame.data(), 1024)) {
                take(frame.data(), 1024);
                any = true;
            }
            if (!any) {
                const uint32_t s = in.readLatest(frame.data(), 1024);
                take(frame.data() + 1024 - s, s);
            }
            clock.sleep(11);
        }
    };
    // Samples captured but not yet read: the ring after catching up holds less than a frame,
    // the device's open block less than a block, and one poll adds 11 ms.
    auto lag = [&] { return dev.deliveredSamples() - check.expected; };
    constexpr uint64_t kMaxLag = 1024 + kBlock + kCaptureRate * 11 / 1000;

    ASSERT_NO_FATAL_FAILURE(catchUp());
    for (int pause = 1; pause <= 30; ++pause) {
        SCOPED_TRACE(pause);
        clock.sleep(1300); // nobody reads: the ring fills and one block is dropped
        ASSERT_EQ(in.overflowCount(), pause);
        ASSERT_NO_FATAL_FAILURE(catchUp());
        ASSERT_EQ(check.dropsAccounted, pause);
        ASSERT_LE(lag(), kMaxLag) << "lag grows with the overflows";
        if (pause % 10 == 5) {
            // A stall restart in the middle of a filling ring: what waits is lost, and the
            // samples after it come in order from the reopened device.
            clock.sleep(500);
            in.closeDevice();
            in.reopen();
            check.restarted = true;
            ASSERT_NO_FATAL_FAILURE(catchUp());
            ASSERT_FALSE(check.restarted) << "samples after the restart";
            ASSERT_LE(lag(), kMaxLag);
        }
    }
    EXPECT_GT(check.expected, 30u * kCaptureRate);
}

TEST_F(SoundInTest, StalledCaptureRecoversAfterCloseAndReopen)
{
    in.shutdown();
    dev.pace(clock, [](uint64_t) { return int16_t{1}; });
    ASSERT_EQ(in.open(kCaptureRate, kBlock, 30), 0);
    dev.stall(true);
    clock.sleep(600);
    EXPECT_EQ(in.availableSamples(), 0u);
    // What the engine does after 500 ms without a sample.
    in.closeDevice();
    dev.stall(false);
    in.reopen();
    EXPECT_EQ(dev.opens(), 3);
    clock.sleep(105); // 1157 samples: three blocks, the third stored by the turn at 105 ms
    EXPECT_EQ(in.availableSamples(), 3u * kBlock);
}

// ---------------------------------------------------------------- the gain and the level

TEST_F(SoundInTest, GainScalesEverySampleAndSaturatesAtTheLimitsInsteadOfWrapping)
{
    // Every 16-bit value, block by block, through each gain step.
    std::vector<int16_t> all(65536);
    for (uint32_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int16_t>(i - 32768);
    std::vector<int16_t> block(kBlock);
    for (int db = 0; db <= audio::SoundIn::kMaxGainDb; db += audio::SoundIn::kGainStepDb) {
        SCOPED_TRACE(db);
        ASSERT_EQ(in.setGainDb(db), common::kOk);
        EXPECT_EQ(in.gainDb(), db);
        const double factor = std::pow(10.0, db / 20.0);
        for (size_t i = 0; i < all.size(); i += kBlock) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, all.size() - i));
            ASSERT_TRUE(dev.complete(all.data() + i, n));
            clock.sleep(5);
            ASSERT_TRUE(in.readFrame(block.data(), kBlock)); // a short block ends in zeros
            for (uint32_t k = 0; k < n; ++k) {
                const double exact = std::clamp(all[i + k] * factor, -32768.0, 32767.0);
                if (db == 0) {
                    ASSERT_EQ(block[k], all[i + k]) << "0 dB changes nothing";
                }
                // Rounding of the Q16 factor and of the product: within one step of the exact.
                ASSERT_NEAR(block[k], exact, 1.0) << all[i + k];
                ASSERT_EQ(block[k] < 0, all[i + k] < 0 && exact <= -0.5) << all[i + k];
            }
        }
    }
    // Saturated at the limits, never wrapped round to the other sign.
    ASSERT_EQ(in.setGainDb(30), common::kOk);
    const int16_t edges[] = {1036, 1037, -1036, -1037, 32767, -32768};
    ASSERT_TRUE(dev.complete(edges, 6));
    clock.sleep(5);
    ASSERT_TRUE(in.readFrame(block.data(), kBlock));
    EXPECT_EQ(block[0], 32761);
    EXPECT_EQ(block[1], 32767);
    EXPECT_EQ(block[2], -32761);
    EXPECT_EQ(block[3], -32768);
    EXPECT_EQ(block[4], 32767);
    EXPECT_EQ(block[5], -32768);
    EXPECT_EQ(in.level().hint(), audio::InputLevel::Hint::LowerSensitivity);

    for (int bad : {-3, -1, 31, 1000}) {
        EXPECT_EQ(in.setGainDb(bad), common::kErrBadArgument);
        EXPECT_EQ(in.gainDb(), 30);
    }
}

TEST_F(SoundInTest, LevelFollowsTheSamplesReadAfterTheGain)
{
    ASSERT_EQ(in.setGainDb(18), common::kOk);
    deliver(-100); // -50.3 dBFS, +18 dB: -32.3 dBFS
    readSamples(kBlock);
    EXPECT_NEAR(in.level().peakDbfs(), 20 * std::log10(100 / 32768.0) + 18, 0.05);
    EXPECT_EQ(in.level().samplesFed(), kBlock);
}

TEST_F(SoundInTest, AutoGainScalesAsTheEngineReadsAndAFixedStepEndsIt)
{
    ASSERT_EQ(in.setGainDb(12), common::kOk);
    ASSERT_EQ(in.setAutoGain(), common::kOk);
    EXPECT_EQ(in.gainMode(), audio::SoundIn::GainMode::Auto);
    EXPECT_EQ(in.sndinDevice().gain(), audio::SndinDevice::kUnityGainQ16) << "the ring as captured";
    // A quiet 440 Hz sine, peak 100, one block at a time for three seconds: Auto reaches its
    // top.
    std::vector<int16_t> block(kBlock), frame(kBlock);
    for (uint32_t i = 0; i < 90; ++i) {
        for (uint32_t k = 0; k < kBlock; ++k)
            block[k] = static_cast<int16_t>(std::lround(
                100 * std::sin(2 * 3.14159265358979 * 440 * (i * kBlock + k) / kCaptureRate)));
        ASSERT_TRUE(dev.complete(block.data(), kBlock));
        clock.sleep(5);
        ASSERT_TRUE(in.readFrame(frame.data(), kBlock));
    }
    EXPECT_EQ(in.gainDb(), audio::SoundIn::kMaxGainDb);
    for (uint32_t k = 0; k < kBlock; ++k)
        ASSERT_NEAR(frame[k], block[k] * std::pow(10.0, 1.5), 1.0) << k;
    EXPECT_NEAR(in.level().peakDbfs(), 20 * std::log10(100 / 32768.0) + 30, 0.05);

    ASSERT_EQ(in.setGainDb(0), common::kOk);
    EXPECT_EQ(in.gainMode(), audio::SoundIn::GainMode::Fixed);
    deliver(-100);
    ASSERT_TRUE(in.readFrame(frame.data(), kBlock));
    EXPECT_EQ(frame[0], -100);
}

// ---------------------------------------------------------------- which device opens

TEST(SoundInOpen, FailsWith7WhenNoDeviceOpensAndLeavesNoThread)
{
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice dev;
    audio::SoundIn in{clock, dev};
    dev.failOpens(-1);
    EXPECT_EQ(in.open(kCaptureRate, kBlock, 30), common::kErrNoAudioInput);
    EXPECT_FALSE(in.opened());
    EXPECT_EQ(clock.activeTasks(), 0u);
    EXPECT_FALSE(in.sndinDevice().hasThread());
    EXPECT_EQ(in.fillPercent(), 0u);
}

TEST(SoundInOpen, UsesTheFirstDeviceIdThatOpens)
{
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice dev;
    audio::SoundIn in{clock, dev};
    dev.setDeviceCount(3);
    dev.failOpens(2);
    ASSERT_EQ(in.open(kCaptureRate, kBlock, 30), 0);
    EXPECT_EQ(dev.lastOpenedId(), 2u);
    in.shutdown();
    EXPECT_EQ(dev.resets(), 1);
    EXPECT_FALSE(dev.isOpen());
    EXPECT_EQ(in.availableSamples(), 0u);
}

TEST(SoundInOpen, NoDevicesAtAllIsAFailure)
{
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice dev;
    audio::SoundIn in{clock, dev};
    dev.setDeviceCount(0);
    EXPECT_EQ(in.open(kCaptureRate, kBlock, 30), common::kErrNoAudioInput);
}

// ---------------------------------------------------------------- delivery

// A device that says when a block completes (a sound server's) has it stored at once, on its own
// thread, and the reader's wait ends then, not at a poll; without a block the
// wait lasts its whole time. A device that does not say so is polled every 5 ms as before.
TEST(SoundInDelivery, ANotifyingDeviceHasItsBlocksStoredAtOnceAndWakesTheReader)
{
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice dev;
    dev.notifyCompletions(true);
    audio::SoundIn in{clock, dev};
    ASSERT_EQ(in.open(kCaptureRate, kBlock, 30), 0);
    EXPECT_TRUE(in.wakesOnDelivery());
    clock.sleep(200); // nothing to do meanwhile
    for (int round = 0; round < 3; ++round) {
        const uint32_t t0 = clock.GetTickCount();
        ASSERT_TRUE(dev.completeWith(static_cast<int16_t>(100 + round), kBlock));
        EXPECT_TRUE(in.waitForDelivery(40));
        EXPECT_LT(clock.GetTickCount() - t0, 2u); // not a 5 ms turn later
        EXPECT_EQ(in.availableSamples(), kBlock);
        std::vector<int16_t> got(kBlock);
        ASSERT_TRUE(in.readFrame(got.data(), kBlock));
        EXPECT_EQ(got.front(), 100 + round);
    }
    const uint32_t t1 = clock.GetTickCount();
    EXPECT_FALSE(in.waitForDelivery(40));
    EXPECT_EQ(clock.GetTickCount() - t1, 40u);
    in.shutdown();
    EXPECT_FALSE(dev.isOpen());

    support::ScriptedCaptureDevice polled;
    audio::SoundIn other{clock, polled};
    ASSERT_EQ(other.open(kCaptureRate, kBlock, 30), 0);
    EXPECT_FALSE(other.wakesOnDelivery());
    other.shutdown();
}

} // namespace
