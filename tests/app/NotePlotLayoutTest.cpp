// The analyzer picture's scales at their ends: cents beyond the meter's scale either way stay in
// their lane, and the time axis takes the smallest tick step that keeps its labels 90 pixels
// apart, at every width from the narrowest picture to the widest.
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
        const L layout = app::LayOutNotePlot({}, c.durationS);
        EXPECT_DOUBLE_EQ(layout.tickStepS(), c.stepS);
        EXPECT_GE(layout.tickStepS() * layout.pixelsPerSecond, 90.0);
    }
}

} // namespace
