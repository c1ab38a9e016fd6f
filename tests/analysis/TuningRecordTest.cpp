/*
 * Checks that CopyTuning copies the 12 name bytes, caps the count at six and copies only as many
 * notes as that count, leaving the later notes of the destination as they were. The first test
 * runs a table of counts over a destination filled with 0x55; the second copies a two-note tuning
 * over a six-note one.
 */
#include "analysis/TuningRecord.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace analysis;

namespace {

TuningRecord Filled(int8_t fill)
{
    TuningRecord r;
    std::memset(&r, fill, sizeof r);
    return r;
}

} // namespace

TEST(CopyTuning, ClampsTheCountAndKeepsNotesBeyondIt)
{
    struct Case {
        int8_t sourceCount;
        int8_t expectedCount;
        int copiedNotes;
    };
    // A count of 9 is cut to 6, while -3 is stored unchanged and copies no note at all.
    const Case cases[] = {{9, 6, 6}, {6, 6, 6}, {2, 2, 2}, {0, 0, 0}, {-3, -3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sourceCount));
        TuningRecord source{"", c.sourceCount, {40, 45, 50, 55, 59, 64}};
        std::memcpy(source.name, "ABCDEFGHIJKL", 12); // 12 characters, no terminator
        TuningRecord destination = Filled(0x55);
        CopyTuning(destination, source);
        EXPECT_EQ(std::memcmp(destination.name, "ABCDEFGHIJKL", 12), 0);
        EXPECT_EQ(destination.count, c.expectedCount);
        for (int i = 0; i < kMaxTuningNotes; ++i)
            EXPECT_EQ(destination.notes[i], i < c.copiedNotes ? source.notes[i] : 0x55) << i;
    }
}

TEST(CopyTuning, TwoNotesOverSixKeepTheRest)
{
    const TuningRecord erhu{"Erhu", 2, {50, 57, 0, 0, 0, 0}};
    TuningRecord destination{"Guitar", 6, {40, 45, 50, 55, 59, 64}};
    CopyTuning(destination, erhu);
    EXPECT_STREQ(destination.name, "Erhu");
    EXPECT_EQ(destination.count, 2);
    const int8_t expected[] = {50, 57, 50, 55, 59, 64};
    EXPECT_EQ(std::memcmp(destination.notes, expected, 6), 0);
}
