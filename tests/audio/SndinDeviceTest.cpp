// The general capture object's configuration rules and lifecycle.
#include "audio/SndinDevice.h"

#include "platform/virtual/SimulatedClock.h"
#include "services/AudioFormat.h"
#include "tests/support/ScriptedCaptureDevice.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

using services::kCaptureRate;

namespace {

// One row of arguments for configure() with the expected verdict. The table fills the rows by
// position, so the field order has to match the order of the values there.
struct Config {
    uint32_t priority;
    uint16_t blockCount;
    uint32_t blockBytes;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    bool accepted;
};

// clang-format off
const Config kConfigs[] = {
    {3, 30, 734, 1, kCaptureRate, 16, true},
    {7,  4,  80, 2,  8000,  8, true},
    {0, 30, 734, 1, 44100, 16, true},
    {8, 30, 734, 1, kCaptureRate, 16, false},
    {3,  3, 734, 1, kCaptureRate, 16, false},
    {3, 30,  79, 1, kCaptureRate, 16, false},
    {3, 30, 734, 0, kCaptureRate, 16, false},
    {3, 30, 734, 3, kCaptureRate, 16, false},
    {3, 30, 734, 1, 16000, 16, false},
    {3, 30, 734, 1, kCaptureRate, 24, false},
    // A ring of 2^32 bytes or more: its size would wrap and the blocks lie past its end.
    {3, 16, 0x10000000, 1, kCaptureRate, 16, false},
    {3, 65535, 65538, 1, kCaptureRate, 16, false},
};
// clang-format on

TEST(SndinDevice, ConfigureRefusesOutOfRangeValuesAndASecondConfiguration)
{
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice dev;
    for (const Config& c : kConfigs) {
        SCOPED_TRACE(testing::Message() << c.priority << " " << c.blockCount << " " << c.blockBytes
                                        << " " << c.channels << " " << c.rate << " " << c.bits);
        // Each row needs a fresh object, because an accepted configuration cannot be replaced. The
        // clock and the device can be shared, since no row opens anything.
        audio::SndinDevice d(clock, dev);
        EXPECT_EQ(d.configure(nullptr, c.priority, c.blockCount, c.blockBytes, c.channels, c.rate,
                              c.bits),
                  c.accepted);
        EXPECT_EQ(d.isConfigured(), c.accepted);
        if (c.accepted) {
            // For the first row this is 30 * 734 = 22020 bytes, for the second 4 * 80 = 320.
            EXPECT_EQ(d.ringSize(), uint32_t{c.blockCount} * c.blockBytes);
            // The second row, two channels of 8 bits, gives 2 * 8 / 8 = 2 bytes per sample frame,
            // and at 8000 Hz 16000 bytes per second.
            EXPECT_EQ(d.waveFormat().blockAlign, c.channels * c.bits / 8);
            EXPECT_EQ(d.waveFormat().avgBytesPerSec, c.rate * c.channels * c.bits / 8);
            // These values are all within the accepted ranges, so the refusal comes from the
            // object being configured already. The ring size checked next shows that the refused
            // call left the first configuration in place.
            EXPECT_FALSE(d.configure(nullptr, 3, 10, 100, 1, 8000, 16));
            EXPECT_EQ(d.ringSize(), uint32_t{c.blockCount} * c.blockBytes);
        }
    }
}

// A clock that can start no worker while `refuse` is set, as when no thread can be created.
class NoWorkerClock final : public services::Clock {
public:
    // Starts true, so that a first open meets the failure; a test clears it to let the same
    // objects open afterwards.
    bool refuse = true;
    platform::SimulatedClock inner;

    uint32_t GetTickCount() override { return inner.GetTickCount(); }
    void sleep(uint32_t ms) override { inner.sleep(ms); }
    std::unique_ptr<services::Event> createEvent() override { return inner.createEvent(); }
    std::unique_ptr<services::PeriodicTask> startPeriodic(uint32_t periodMs,
                                                          services::Event& stopEvent,
                                                          std::function<void()> turn) override
    {
        // The caller gets a null pointer, not an exception, and the turn function is discarded
        // unused.
        return refuse ? nullptr : inner.startPeriodic(periodMs, stopEvent, std::move(turn));
    }
    std::unique_ptr<services::PacedTask> startPaced(services::Event& stopEvent,
                                                    std::function<uint32_t()> turn) override
    {
        return refuse ? nullptr : inner.startPaced(stopEvent, std::move(turn));
    }
};

// Without a thread neither the capture object of a polled device nor a device paced by the clock
// opens, each says so as it says any other failure, and both open once threads can be had again.
// A device that hands over its blocks needs no thread of the object's.
TEST(SndinDevice, AClockThatStartsNoWorkerFailsTheOpensAndLeavesNothingOpen)
{
    {
        NoWorkerClock clock;
        support::ScriptedCaptureDevice dev;
        audio::SndinDevice d(clock, dev);
        ASSERT_TRUE(d.configure(nullptr, 2, 30, 734, 1, kCaptureRate, 16));
        EXPECT_FALSE(d.open());
        EXPECT_FALSE(d.hasThread());
        // The failed open must leave no trace on the device: it has counted no open at all.
        EXPECT_EQ(dev.opens(), 0);
        clock.refuse = false;
        ASSERT_TRUE(d.open());
        EXPECT_TRUE(d.close());
    }
    {
        NoWorkerClock clock;
        support::ScriptedCaptureDevice dev;
        dev.notifyCompletions(true);
        audio::SndinDevice d(clock, dev);
        ASSERT_TRUE(d.configure(nullptr, 2, 30, 734, 1, kCaptureRate, 16));
        // The clock still refuses workers here, so this open succeeds only if it asks for none.
        ASSERT_TRUE(d.open());
        EXPECT_FALSE(d.hasThread());
        // Without a thread the result is -1, not the configured priority of 2.
        EXPECT_EQ(d.threadPriority(), -1);
        // 367 mono samples of 16 bits are 734 bytes, exactly one block. The clock is not advanced
        // before the next check, so the block has to be stored within this call.
        ASSERT_TRUE(dev.completeWith(7, 367));
        EXPECT_EQ(d.availableBytes(), 734u) << "stored on the completing thread";
        EXPECT_TRUE(d.close());
        EXPECT_FALSE(dev.isOpen());
    }

    NoWorkerClock clock;
    support::ScriptedCaptureDevice paced;
    paced.pace(clock, [](uint64_t) { return int16_t{0}; });
    // The device is opened directly, without a capture object, so the error and its text are the
    // device's own.
    EXPECT_EQ(paced.open(0, services::MonoPcm16(kCaptureRate)), common::kErrAudioBackend);
    EXPECT_EQ(paced.lastErrorText(), "no thread for the capture");
    EXPECT_FALSE(paced.isOpen());
    clock.refuse = false;
    EXPECT_EQ(paced.open(0, services::MonoPcm16(kCaptureRate)), 0);
    EXPECT_EQ(paced.close(), 0);
}

TEST(SndinDevice, OpenNeedsAConfigurationAndOnlyOneThread)
{
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice dev;
    audio::SndinDevice d(clock, dev);
    EXPECT_FALSE(d.open());
    EXPECT_FALSE(d.close()) << "nothing to close";
    ASSERT_TRUE(d.configure(nullptr, 2, 30, 734, 1, kCaptureRate, 16));
    ASSERT_TRUE(d.open());
    EXPECT_EQ(d.threadPriority(), 2);
    // The second open is refused before it reaches the device, whose count of opens stays at 1.
    EXPECT_FALSE(d.open());
    EXPECT_EQ(dev.opens(), 1);
    EXPECT_TRUE(d.close());
    EXPECT_FALSE(d.hasThread());
    // close() has to end the worker as well as the device; a task left on the clock would show
    // here.
    EXPECT_EQ(clock.activeTasks(), 0u);
    EXPECT_FALSE(d.close());
    // The configuration outlives close(), so no second configure() call is needed.
    ASSERT_TRUE(d.open()) << "a closed device opens again";
    EXPECT_EQ(dev.opens(), 2);
}

TEST(SndinDevice, StatusCallbackReportsStoredAndDroppedBlocks)
{
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice dev;
    audio::SndinDevice d(clock, dev);
    std::vector<int> statuses;
    // Four blocks of 80 bytes make a ring of 320 bytes, and a block holds 40 mono samples of 16
    // bits.
    ASSERT_TRUE(d.configure([&](int s) { statuses.push_back(s); }, 3, 4, 80, 1, 8000, 16));
    ASSERT_TRUE(d.open());
    // All four blocks complete before the clock moves, so the one 5 ms wait below has to store the
    // whole backlog.
    for (int b = 0; b < 4; ++b)
        ASSERT_TRUE(dev.completeWith(1, 40));
    clock.sleep(5);
    ASSERT_TRUE(dev.completeWith(1, 40)); // block 0 again, into a full ring
    clock.sleep(5);
    // 1 reports a stored block and 2 a dropped one: four blocks fill the 320 bytes, and the fifth
    // finds no room.
    EXPECT_EQ(statuses, (std::vector<int>{1, 1, 1, 1, 2}));
    EXPECT_EQ(d.threadPriority(), 3);
    // Nothing has been read, so no space was freed by a reader; the restart is due to resync()
    // alone.
    d.resync();
    EXPECT_TRUE(dev.isStarted()) << "resync restarts a capture stopped for overflow";
    EXPECT_FALSE(d.isStoppedForOverflow());
}

TEST(SndinDevice, ReadRefusesNullDestinationAndUnsyncedRing)
{
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice dev;
    audio::SndinDevice d(clock, dev);
    ASSERT_TRUE(d.configure(nullptr, 3, 4, 80, 1, 8000, 16));
    ASSERT_TRUE(d.open());
    uint8_t buf[80];
    // Even a read of zero bytes fails before the first block arrives, so the refusal depends on
    // the ring's state and not on the length.
    EXPECT_FALSE(d.read(buf, 0)) << "not synchronised yet";
    ASSERT_TRUE(dev.completeWith(1, 40));
    clock.sleep(5);
    EXPECT_FALSE(d.read(nullptr, 2));
    // One byte more than the 80 waiting, and more than buf holds, so the refusal has to come
    // before any copying.
    EXPECT_FALSE(d.read(buf, 81));
    // The whole block can still be read, which shows that the two refused reads consumed nothing.
    EXPECT_TRUE(d.read(buf, 80));
}

} // namespace
