/*
 * Feeds frequencies to a PitchTracker one update at a time and checks the note, target and flags
 * it leaves behind. Two flags compare an update with the one before it, so the order of calls
 * within a test matters: steady looks at how far the note moved, consistent at the ratio of the
 * frequencies. GoogleTest builds a new fixture for each test, so no history or changed tuning
 * carries over.
 */
#include "analysis/PitchTracker.h"

#include "analysis/NoteMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

using namespace analysis;

namespace {

class TrackerTest : public ::testing::Test {
protected:
    TuningRecord tuning{"Guitar", 6, {40, 45, 50, 55, 59, 64}};
    // Bound to the member above, which must stay declared first so that it is built before the
    // tracker and outlives it.
    PitchTracker tracker{tuning};
};

} // namespace

TEST_F(TrackerTest, ResetLeavesTheStartPitch)
{
    // Values that differ from the expected ones, so the checks below show that the reset writes
    // both fields.
    tracker.a4 = 442.0f;
    tracker.stringMode = true;
    TrackerReset(tracker);
    EXPECT_EQ(tracker.a4, 440.0f);
    EXPECT_FALSE(tracker.stringMode);
    EXPECT_EQ(std::bit_cast<uint32_t>(tracker.freq), 0x43DB9E7Du); // 439.23819
    EXPECT_EQ(tracker.prevFreq, 0.0f);
    EXPECT_NEAR(tracker.note, 68.97f, 1e-4f);
    EXPECT_EQ(tracker.prevNote, 0.0f);
    EXPECT_EQ(tracker.target, 69);
    EXPECT_FALSE(tracker.steady);
    EXPECT_FALSE(tracker.consistent);

    TrackerUpdate(tracker, 440.0f);
    EXPECT_EQ(tracker.note, 69.0f);
    EXPECT_EQ(tracker.target, 69);
    EXPECT_FALSE(tracker.steady);    // moved 0.03
    EXPECT_TRUE(tracker.consistent); // ratio 1.0017
    EXPECT_EQ(tracker.prevFreq, std::bit_cast<float>(0x43DB9E7Du));

    TrackerUpdate(tracker, 440.0f);
    EXPECT_TRUE(tracker.steady);
    EXPECT_TRUE(tracker.consistent);
}

TEST_F(TrackerTest, TargetsByMode)
{
    struct Case {
        float hz;
        bool stringMode;
        int target;
    };
    // At 440 Hz reference, 120 Hz is note 46.51: string mode picks the nearest string, 45 (1.51
    // away, against 3.49 to 50), the other mode rounds to 47. Notes beyond the outer strings, such
    // as 22.5 for 30 Hz, go to the end string.
    const Case cases[] = {
        {107.0f, true, 45},
        {107.0f, false, 45},
        {120.0f, true, 45},
        {120.0f, false, 47},
        {30.0f, true, 40},
        {2000.0f, true, 64},
        {20000.0f, false, static_cast<int8_t>(135 & 0xFF)}, // only the low 8 bits are kept
    };
    tracker.a4 = 440.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        tracker.stringMode = c.stringMode;
        TrackerUpdate(tracker, c.hz);
        EXPECT_EQ(tracker.target, c.target);
    }
}

TEST_F(TrackerTest, SteadyAndConsistentBounds)
{
    tracker.a4 = 440.0f;
    TrackerUpdate(tracker, 200.0f);
    EXPECT_FALSE(tracker.consistent); // no frequency before
    // 207.9 Hz after 200 Hz is inside the ratio limit, yet about 0.67 semitone away, so the two
    // flags differ.
    TrackerUpdate(tracker, 200.0f * 1.0395f);
    EXPECT_TRUE(tracker.consistent);
    EXPECT_FALSE(tracker.steady);
    TrackerUpdate(tracker, 300.0f);
    EXPECT_FALSE(tracker.consistent);
    // Consistent strictly within 0.96 .. 1.04 of the frequency before, on either side.
    struct Ratio {
        float ratio;
        bool consistent;
    };
    for (const Ratio r :
         {Ratio{0.955f, false}, Ratio{0.965f, true}, Ratio{1.035f, true}, Ratio{1.045f, false}}) {
        SCOPED_TRACE(r.ratio);
        // Puts the frequency before back to 200 Hz, so each ratio is measured from the same base.
        TrackerUpdate(tracker, 200.0f);
        TrackerUpdate(tracker, 200.0f * r.ratio);
        EXPECT_EQ(tracker.consistent, r.consistent);
    }
    // 0.011 semitone is steady; 0.013 is not.
    TrackerUpdate(tracker, NoteToFreq(60.0f, 440.0f));
    TrackerUpdate(tracker, NoteToFreq(60.011f, 440.0f));
    EXPECT_TRUE(tracker.steady);
    // The move counts from the last update, 60.011, not from 60, which gives 0.013.
    TrackerUpdate(tracker, NoteToFreq(60.024f, 440.0f));
    EXPECT_FALSE(tracker.steady);
}

TEST_F(TrackerTest, ReferenceChangeTakesEffectAtTheNextUpdate)
{
    tracker.a4 = 440.0f;
    TrackerUpdate(tracker, 445.0f);
    const float at440 = tracker.note;
    tracker.a4 = 445.0f;
    // Setting the reference alone leaves the stored note at about 69.20.
    EXPECT_EQ(tracker.note, at440);
    TrackerUpdate(tracker, 445.0f);
    EXPECT_NEAR(tracker.note, 69.0f, 1e-4f);
    EXPECT_NE(tracker.note, at440);
}

TEST_F(TrackerTest, ReadsTheBoundTuning)
{
    // The tracker holds a reference: a change of the controller's tuning is seen at once.
    tracker.a4 = 440.0f;
    tracker.stringMode = true;
    TrackerUpdate(tracker, 120.0f);
    EXPECT_EQ(tracker.target, 45);
    // Note 46.51 is now 0.49 from this string.
    tuning.notes[1] = 47;
    TrackerUpdate(tracker, 120.0f);
    EXPECT_EQ(tracker.target, 47);
}
