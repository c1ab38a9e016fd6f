// The held notes at the edges of their rules: a frame exactly the longest gap or the largest leap
// after the one before goes on with the note and one step further ends it, a run of exactly the
// fewest frames is a note, and the printed figures never read -0.0.
#include "app/NoteReport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Frame {
    double timeS;
    float cents;
};

// Shown frames of one note (A3, a target string: its cents may run past +-50).
std::vector<app::AnalyzerRow> Rows(const std::vector<Frame>& frames)
{
    std::vector<app::AnalyzerRow> rows;
    for (const Frame& f : frames) {
        app::AnalyzerRow row;
        row.timeS = f.timeS;
        row.yields = true;
        std::snprintf(row.note, sizeof row.note, "A3");
        row.target = 57;
        row.cents = f.cents;
        row.freqHz = 220.0f;
        row.level = 0.5f;
        rows.push_back(row);
    }
    return rows;
}

// count frames 1/16 s apart from start (times exact in binary), all at cents.
std::vector<Frame> Steady(double start, int count, float cents)
{
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back({start + i / 16.0, cents});
    return frames;
}

std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(HeldNoteEdges, GapAndLeapAtTheirLimitGoOnAndOneStepPastEndTheNote)
{
    const app::NoteGrouping g;
    const double last = 3 / 16.0; // the first stretch's last frame
    const float leap = g.jumpCents;
    struct Case {
        const char* what;
        std::vector<Frame> frames;
        std::vector<int> notes; // frames of each note
    };
    const Case cases[] = {
        {"the longest gap", Steady(0, 4, 0) + Steady(last + g.gapS, 4, 0), {8}},
        {"just past it", Steady(0, 4, 0) + Steady(last + g.gapS + 1.0 / 1024, 4, 0), {4, 4}},
        {"the largest leap up", Steady(0, 4, 0) + Steady(0.25, 4, leap), {8}},
        {"just past it up", Steady(0, 4, 0) + Steady(0.25, 4, leap + 0.5f), {4, 4}},
        {"the largest leap down", Steady(0, 4, 20) + Steady(0.25, 4, 20 - leap), {8}},
        {"just past it down", Steady(0, 4, 20) + Steady(0.25, 4, 20 - leap - 0.5f), {4, 4}},
        {"the fewest frames", Steady(0, g.minFrames, 0), {g.minFrames}},
        {"one frame fewer", Steady(0, g.minFrames - 1, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<app::HeldNote> notes = app::GroupHeldNotes(Rows(c.frames));
        ASSERT_EQ(notes.size(), c.notes.size());
        for (size_t i = 0; i < notes.size(); ++i)
            EXPECT_EQ(notes[i].frames, c.notes[i]) << i;
    }
}

TEST(HeldNoteEdges, FiguresRoundToTenthsAndNeverPrintMinusZero)
{
    struct Case {
        double cents;
        const char* printed;
    };
    const Case cases[] = {{-0.04, "+0.0"}, {0.04, "+0.0"},    {-0.06, "-0.1"},
                          {0.05, "+0.1"},  {-49.96, "-50.0"}, {999.94, "+999.9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        app::HeldNote n;
        std::snprintf(n.note, sizeof n.note, "E2");
        n.cents = n.p10Cents = n.p90Cents = c.cents;
        const std::string p = c.printed;
        EXPECT_EQ(app::FormatHeldNote(n, app::AnalyzerFormat::Csv),
                  "0.0000,0.0000,E2," + p + "," + p + "," + p + ",0.00,0\n");
    }
}

} // namespace
