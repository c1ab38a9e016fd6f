// The analyzer picture's scales at their ends: cents beyond the meter's scale either way stay in
// their lane, and the time axis takes the smallest tick step that keeps its labels 90 pixels
// apart, at every width from the narrowest picture to the widest.
#include "programs/analyze/NotePlotLayout.h"

#include <charconv>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using L = analyze::NotePlotLayout;

TEST(NotePlotLayoutEdges, CentsBeyondTheScaleEitherWayStayInTheirLane)
{
    std::vector<app::HeldNote> notes(2);
    notes[0].target = 64;
    notes[1].target = 57;
    const L layout = analyze::LayOutNotePlot(notes, 10.0);
    const double h = layout.laneHeight();
    struct Case {
        double cents;
        double fromLaneTop; // in lane heights
    };
    const Case cases[] = {{50.0, 0.0},  {50.1, 0.0},   {400.0, 0.0}, {-50.0, 1.0},
                          {-50.1, 1.0}, {-400.0, 1.0}, {49.0, 0.01}, {-49.0, 0.99}};
    for (size_t lane = 0; lane < 2; ++lane) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "lane " << lane << ", " << c.cents << " cents");
            EXPECT_NEAR(layout.y(lane, c.cents), layout.laneTop(lane) + c.fromLaneTop * h, 1e-9);
        }
    }
}

TEST(NotePlotLayoutEdges, TicksNinetyPixelsApartAtTheLeast)
{
    struct Case {
        double durationS;
        double stepS;
    };
    // The narrowest picture's 1058 pixels of time up to 1058 / 8 = 132 s, then 8 pixels a second.
    const Case cases[] = {
        {0.5, 0.5}, // a second across at the least
        {5.0, 0.5},    {5.85, 0.5},     {5.9, 1.0},    {11.7, 1.0}, {11.8, 2.0},
        {23.5, 2.0},   {23.6, 5.0},     {120.0, 15.0}, // 8.8 pixels a second: 132 between ticks
        {600.0, 15.0}, {21600.0, 15.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.durationS);
        const L layout = analyze::LayOutNotePlot({}, c.durationS);
        EXPECT_DOUBLE_EQ(layout.tickStepS(), c.stepS);
        EXPECT_GE(layout.tickStepS() * layout.pixelsPerSecond, 90.0);
    }
}

TEST(NotePlotLayout, LanesHighestFirstCentsAroundTheirMiddle)
{
    std::vector<app::HeldNote> notes(4);
    const int targets[] = {57, 64, 57, 61}; // A3, E4, A3 again, C#4
    for (size_t i = 0; i < notes.size(); ++i)
        notes[i].target = targets[i];
    const analyze::NotePlotLayout layout = analyze::LayOutNotePlot(notes, 20.0, {"title"});
    ASSERT_EQ(layout.lanes.size(), 3u);
    EXPECT_EQ(layout.laneOf(64), 0);
    EXPECT_EQ(layout.laneOf(61), 1);
    EXPECT_EQ(layout.laneOf(57), 2);
    EXPECT_EQ(layout.laneOf(60), -1);
    using L = analyze::NotePlotLayout;
    const double h = (layout.bottom - layout.top) / 3.0;
    EXPECT_GE(h, L::kMinLaneHeight);
    EXPECT_DOUBLE_EQ(layout.y(1, 0.0), layout.top + 1.5 * h);
    EXPECT_DOUBLE_EQ(layout.y(1, 25.0), layout.top + 1.25 * h); // sharp is up
    EXPECT_DOUBLE_EQ(layout.y(1, -50.0), layout.top + 2.0 * h);
    EXPECT_DOUBLE_EQ(layout.y(1, -300.0), layout.top + 2.0 * h); // clamped to the lane
    // A short take fills the narrowest picture.
    EXPECT_EQ(layout.width, L::kMinWidth);
    EXPECT_EQ(layout.height, L::kMinHeight);
    EXPECT_DOUBLE_EQ(layout.x(0.0), L::kLeft);
    EXPECT_DOUBLE_EQ(layout.x(10.0), (L::kLeft + layout.right) / 2.0);
    EXPECT_DOUBLE_EQ(layout.x(25.0), layout.right);
    EXPECT_DOUBLE_EQ(layout.tickStepS(), 2.0);
    EXPECT_DOUBLE_EQ(analyze::LayOutNotePlot({}, 0.2).durationS, 1.0); // never a zero span
    // Every lane's scale names its ends.
    int sharp = 0, flat = 0;
    for (const analyze::PlotLabel& label : layout.labels) {
        sharp += label.text == "sharp +50" ? 1 : 0;
        flat += label.text == "flat -50" ? 1 : 0;
    }
    EXPECT_EQ(sharp, 3);
    EXPECT_EQ(flat, 3);
}

// A practice take of the given length: a scale up and down two octaves, a note every 0.8 s
// (held 0.6 s), each a few cents off; its notes as the grouping gives them.
std::vector<app::HeldNote> PracticeNotes(double seconds)
{
    const int steps[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21, 23, 24};
    std::vector<app::HeldNote> notes;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> off(-30.0, 30.0);
    for (int k = 0; k * 0.8 + 0.6 <= seconds; ++k) {
        const int cycle = k % 28;
        const int degree = cycle < 15 ? steps[cycle] : steps[28 - cycle];
        app::HeldNote n;
        n.target = 55 + degree;
        std::to_chars(n.note, n.note + sizeof n.note - 1, n.target); // two digits: 55 .. 79
        n.startS = k * 0.8;
        n.endS = n.startS + 0.6;
        n.cents = off(random);
        n.p10Cents = n.cents - 8;
        n.p90Cents = n.cents + 8;
        notes.push_back(n);
    }
    return notes;
}

TEST(NotePlotLayout, NoTwoLabelsOverlapFromFiveSecondsToHalfAnHour)
{
    using L = analyze::NotePlotLayout;
    for (const double seconds : {5.0, 60.0, 180.0, 600.0, 1800.0}) {
        SCOPED_TRACE(seconds);
        const std::vector<app::HeldNote> notes = PracticeNotes(seconds);
        const analyze::NotePlotLayout layout = analyze::LayOutNotePlot(
            notes, seconds,
            {"a title", std::string(400, 'x'), "C# sharp by 12 cents on average over 9 notes"});
        // Wide enough for the take, and never narrower than the time scale allows.
        EXPECT_GE(layout.pixelsPerSecond, L::kMinPixelsPerSecond);
        EXPECT_EQ(layout.right, L::kLeft + static_cast<int>(std::ceil(layout.pixelsPerSecond *
                                                                      layout.durationS)));
        std::vector<analyze::PlotLabel> labels = layout.labels;
        std::sort(
            labels.begin(), labels.end(),
            [](const analyze::PlotLabel& a, const analyze::PlotLabel& b) { return a.x < b.x; });
        size_t overlaps = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            const analyze::PlotLabel& a = labels[i];
            EXPECT_GE(a.x, 0.0) << a.text;
            EXPECT_GE(a.y, 0.0) << a.text;
            EXPECT_LE(a.x + a.width, layout.width) << a.text;
            EXPECT_LE(a.y + a.height, layout.height) << a.text;
            for (size_t j = i + 1; j < labels.size() && labels[j].x < a.x + a.width; ++j) {
                const analyze::PlotLabel& b = labels[j];
                if (a.y < b.y + b.height && b.y < a.y + a.height) {
                    ++overlaps;
                    ADD_FAILURE() << "'" << a.text << "' and '" << b.text << "' overlap at x "
                                  << a.x;
                }
            }
            if (overlaps > 5)
                break;
        }
        // Every note's number and cents found a place.
        EXPECT_EQ(layout.unlabelledNotes, 0);
        size_t noteLabels = 0;
        for (const analyze::PlotLabel& label : layout.labels)
            noteLabels += label.kind == analyze::PlotLabel::Kind::Note ? 1 : 0;
        EXPECT_EQ(noteLabels, notes.size());
    }
}

} // namespace
