// Where the analyzer's picture of a recording puts things: one horizontal lane per held note name,
// the highest at the top, each spanning the cent meter's full scale (-50 to +50 cents, the in-tune
// line in its middle), and time from the start of the recording across. The drawing itself is
// the platform's (programs/analyze/NotePlot); tests read the pixels back at these places.
// Standard library only; any thread.
#pragma once

#include "app/Analyzer.h"
#include "app/NoteReport.h"

#include <cstddef>
#include <vector>

namespace app {

struct PlotLane {
    char note[4] = {};
    int target = 0;
};

struct NotePlotLayout {
    // The picture, and the area of the lanes inside it (pixels, right and bottom exclusive).
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 600;
    static constexpr int kLeft = 64;
    static constexpr int kRight = 1164;
    static constexpr int kTop = 40;
    static constexpr int kBottom = 556;
    static constexpr double kFullScaleCents = 50.0; // a lane's edges, as the meter's scale ends
    static constexpr double kToleranceCents = 5.0;  // the shaded band, as the meter's white needle

    std::vector<PlotLane> lanes; // top to bottom
    double durationS = 0.0;      // the time at the right edge (at least 1 s)

    double laneHeight() const;
    double laneTop(size_t lane) const;
    // The row of cents in a lane: the lane's middle for 0, sharp above; clamped to the edges.
    double y(size_t lane, double cents) const;
    double x(double timeS) const;
    // The lane of a target NoteNumber, or -1.
    int laneOf(int target) const;
    // Seconds between the time axis' labelled ticks: 12 at most over the recording.
    double tickStepS() const;
};

// The lanes of every note among notes, highest first, over durationS seconds.
NotePlotLayout LayOutNotePlot(const std::vector<HeldNote>& notes, double durationS);

} // namespace app
