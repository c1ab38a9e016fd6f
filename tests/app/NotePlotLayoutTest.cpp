// The analyzer picture's scales at their ends: cents beyond the meter's scale either way stay in
// their lane, and the time axis takes the next tick step only past twelve ticks, up to hours.
#include "app/NotePlotLayout.h"

#include <gtest/gtest.h>

namespace {

using L = app::NotePlotLayout;

TEST(NotePlotLayoutEdges, CentsBeyondTheScaleEitherWayStayInTheirLane)
{
    std::vector<app::HeldNote> notes(2);
    notes[0].target = 64;
    notes[1].target = 57;
    const L layout = app::LayOutNotePlot(notes, 10.0);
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

TEST(NotePlotLayoutEdges, TwelveTicksAtMostFromHalfSecondsToHours)
{
    struct Case {
        double durationS;
        double stepS;
    };
    const Case cases[] = {
        {0.5, 0.5}, // a second across at the least: half-second ticks
        {6.0, 0.5},        {6.01, 1.0},       {24.0, 2.0},       {24.01, 5.0},
        {21600.0, 1800.0}, // six hours: twelve half hours
        {21600.5, 3600.0}, {43200.0, 3600.0}, {43201.0, 7200.0}, {100000.0, 10800.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.durationS);
        const L layout = app::LayOutNotePlot({}, c.durationS);
        EXPECT_DOUBLE_EQ(layout.tickStepS(), c.stepS);
        EXPECT_LE(layout.durationS / layout.tickStepS(), 12.0);
    }
}

} // namespace
