// The analyzer picture's lanes and scales.
#include "app/NotePlotLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace app {

// Maps held notes to lanes and turns time and cents into pixels inside a fixed drawing area.
// LayOutNotePlot builds the layout; the position methods then share the area's height evenly among
// the lanes present, so adding a lane later moves the others. With no lanes, the height is that of
// a single one.
double NotePlotLayout::laneHeight() const
{
    return static_cast<double>(kBottom - kTop) /
           static_cast<double>(std::max<size_t>(lanes.size(), 1));
}

double NotePlotLayout::laneTop(size_t lane) const
{
    return kTop + laneHeight() * static_cast<double>(lane);
}

double NotePlotLayout::y(size_t lane, double cents) const
{
    const double clamped = std::clamp(cents, -kFullScaleCents, kFullScaleCents);
    // In the upper of two lanes, each 258 pixels high, +25 cents gives 40 + 258 * 0.25 = 104.5.
    return laneTop(lane) + laneHeight() * (0.5 - clamped / (2.0 * kFullScaleCents));
}

double NotePlotLayout::x(double timeS) const
{
    // Needs a non-zero durationS, which LayOutNotePlot ensures.
    return kLeft + (kRight - kLeft) * std::clamp(timeS / durationS, 0.0, 1.0);
}

int NotePlotLayout::laneOf(int target) const
{
    for (size_t i = 0; i < lanes.size(); ++i) {
        if (lanes[i].target == target)
            return static_cast<int>(i);
    }
    return -1;
}

double NotePlotLayout::tickStepS() const
{
    for (double step : {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1800.0}) {
        // For 45 s, a step of 2 gives 22.5 intervals, so 5 is chosen.
        if (durationS / step <= 12.0)
            return step;
    }
    return 3600.0 * std::ceil(durationS / 12.0 / 3600.0); // whole hours
}

NotePlotLayout LayOutNotePlot(const std::vector<HeldNote>& notes, double durationS)
{
    NotePlotLayout layout;
    layout.durationS = std::max(durationS, 1.0);
    for (const HeldNote& note : notes) {
        if (layout.laneOf(note.target) >= 0)
            continue;
        PlotLane lane;
        std::memcpy(lane.note, note.note, sizeof lane.note);
        lane.target = note.target;
        layout.lanes.push_back(lane);
    }
    // Targets are unique here, so the unstable sort has no ties.
    std::sort(layout.lanes.begin(), layout.lanes.end(),
              [](const PlotLane& a, const PlotLane& b) { return a.target > b.target; });
    return layout;
}

} // namespace app
