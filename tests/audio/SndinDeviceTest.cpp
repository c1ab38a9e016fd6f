// The general capture object's configuration rules and lifecycle.
#include "audio/SndinDevice.h"

#include "platform/fake/ScriptedCaptureDevice.h"
#include "platform/virtual/SimulatedClock.h"

#include <gtest/gtest.h>

namespace {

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
    {3, 30, 734, 1, 11025, 16, true},
    {7,  4,  80, 2,  8000,  8, true},
    {0, 30, 734, 1, 44100, 16, true},
    {8, 30, 734, 1, 11025, 16, false},
    {3,  3, 734, 1, 11025, 16, false},
    {3, 30,  79, 1, 11025, 16, false},
    {3, 30, 734, 0, 11025, 16, false},
    {3, 30, 734, 3, 11025, 16, false},
    {3, 30, 734, 1, 16000, 16, false},
    {3, 30, 734, 1, 11025, 24, false},
    // A ring of 2^32 bytes or more: its size would wrap and the blocks lie past its end.
    {3, 16, 0x10000000, 1, 11025, 16, false},
    {3, 65535, 65538, 1, 11025, 16, false},
};
// clang-format on

TEST(SndinDevice, ConfigureRefusesOutOfRangeValuesAndASecondConfiguration)
{
    platform::SimulatedClock clock;
    platform::ScriptedCaptureDevice dev;
    for (const Config& c : kConfigs) {
        SCOPED_TRACE(testing::Message() << c.priority << " " << c.blockCount << " " << c.blockBytes
                                        << " " << c.channels << " " << c.rate << " " << c.bits);
        audio::SndinDevice d(clock, dev);
        EXPECT_EQ(d.configure(nullptr, c.priority, c.blockCount, c.blockBytes, c.channels, c.rate,
                              c.bits),
                  c.accepted);
        EXPECT_EQ(d.isConfigured(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(d.ringSize(), uint32_t{c.blockCount} * c.blockBytes);
            EXPECT_EQ(d.waveFormat().blockAlign, c.channels * c.bits / 8);
            EXPECT_EQ(d.waveFormat().avgBytesPerSec, c.rate * c.channels * c.bits / 8);
            EXPECT_FALSE(d.configure(nullptr, 3, 10, 100, 1, 8000, 16));
            EXPECT_EQ(d.ringSize(), uint32_t{c.blockCount} * c.blockBytes);
        }
    }
}

TEST(SndinDevice, OpenNeedsAConfigurationAndOnlyOneThread)
{
    platform::SimulatedClock clock;
    platform::ScriptedCaptureDevice dev;
    audio::SndinDevice d(clock, dev);
    EXPECT_FALSE(d.open());
    EXPECT_FALSE(d.close()) << "nothing to close";
    ASSERT_TRUE(d.configure(nullptr, 2, 30, 734, 1, 11025, 16));
    ASSERT_TRUE(d.open());
    EXPECT_EQ(d.threadPriority(), 2);
    EXPECT_FALSE(d.open());
    EXPECT_EQ(dev.opens(), 1);
    EXPECT_TRUE(d.close());
    EXPECT_FALSE(d.hasThread());
    EXPECT_EQ(clock.activeTasks(), 0u);
    EXPECT_FALSE(d.close());
    ASSERT_TRUE(d.open()) << "a closed device opens again";
    EXPECT_EQ(dev.opens(), 2);
}

TEST(SndinDevice, StatusCallbackReportsStoredAndDroppedBlocks)
{
    platform::SimulatedClock clock;
    platform::ScriptedCaptureDevice dev;
    audio::SndinDevice d(clock, dev);
    std::vector<int> statuses;
    ASSERT_TRUE(d.configure([&](int s) { statuses.push_back(s); }, 3, 4, 80, 1, 8000, 16));
    ASSERT_TRUE(d.open());
    for (int b = 0; b < 4; ++b)
        ASSERT_TRUE(dev.completeWith(1, 40));
    clock.sleep(5);
    ASSERT_TRUE(dev.completeWith(1, 40)); // block 0 again, into a full ring
    clock.sleep(5);
    EXPECT_EQ(statuses, (std::vector<int>{1, 1, 1, 1, 2}));
    EXPECT_EQ(d.threadPriority(), 3);
    d.resync();
    EXPECT_TRUE(dev.isStarted()) << "resync restarts a capture stopped for overflow";
    EXPECT_FALSE(d.isStoppedForOverflow());
}

TEST(SndinDevice, ReadRefusesNullDestinationAndUnsyncedRing)
{
    platform::SimulatedClock clock;
    platform::ScriptedCaptureDevice dev;
    audio::SndinDevice d(clock, dev);
    ASSERT_TRUE(d.configure(nullptr, 3, 4, 80, 1, 8000, 16));
    ASSERT_TRUE(d.open());
    uint8_t buf[80];
    EXPECT_FALSE(d.read(buf, 0)) << "not synchronised yet";
    ASSERT_TRUE(dev.completeWith(1, 40));
    clock.sleep(5);
    EXPECT_FALSE(d.read(nullptr, 2));
    EXPECT_FALSE(d.read(buf, 81));
    EXPECT_TRUE(d.read(buf, 80));
}

} // namespace
