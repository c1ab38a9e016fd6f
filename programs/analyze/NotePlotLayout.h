// Where the analyzer's picture of a take puts things: one horizontal lane per note name, the
// highest at the top, each spanning the cent meter's full scale (-50 to +50 cents, sharp up,
// with a labelled scale at its left), time across at a width that grows with the take, the
// heading (title and summary) above; and every text the picture holds, placed so that no two
// overlap. The drawing itself is the platform's (programs/analyze/NotePlot), in a monospaced
// face whose advance these widths allow for; tests read the pixels back at these places.
// Standard library only; any thread.
#pragma once

#include "app/Analyzer.h"
#include "app/NoteReport.h"

#include <cstddef>
#include <string>
#include <vector>

namespace analyze {

struct PlotLane {
    char note[4] = {};
    int target = 0;
};

// A text of the picture and the box it is drawn in (pixels, the top left and the size).
struct PlotLabel {
    enum class Kind { Heading, LaneName, Scale, Time, Note };
    Kind kind = Kind::Note;
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    std::string text;
    int fontPixels = 12;
    bool bold = false;
    int note = -1; // for a note's label: its index among the notes (its number less one)
};

struct NotePlotLayout {
    static constexpr double kFullScaleCents = 50.0; // a lane's edges, as the meter's scale ends
    static constexpr double kToleranceCents = 5.0;  // the shaded band, as the meter's white needle
    static constexpr int kMinWidth = 1200;
    static constexpr int kMinHeight = 600;
    // The narrowest time scale: a 30-minute take is 14,400 pixels wide, and a note's label
    // (about 60 pixels) fits for notes that follow each other in a lane every few seconds.
    static constexpr double kMinPixelsPerSecond = 8.0;
    static constexpr int kLeft = 118; // the lanes' names and scales before it
    static constexpr int kRightMargin = 24;
    static constexpr int kMinLaneHeight = 100; // room for the five scale labels
    static constexpr int kAxisHeight = 34;
    // The monospaced face's advance is 0.602 of its size: this is a little more.
    static constexpr double kAdvancePerPixel = 0.62;

    int width = kMinWidth;
    int height = kMinHeight;
    int top = 0;    // of the first lane
    int bottom = 0; // of the last lane (exclusive)
    int right = 0;  // of the lanes (exclusive)
    double pixelsPerSecond = 0.0;
    std::vector<PlotLane> lanes; // top to bottom
    double durationS = 0.0;      // the time at the right edge (at least 1 s)
    std::vector<PlotLabel> labels;
    int unlabelledNotes = 0; // notes too crowded for their label (their number is in the table)

    double laneHeight() const;
    double laneTop(size_t lane) const;
    // The row of cents in a lane: the lane's middle for 0, sharp above; clamped to the edges.
    double y(size_t lane, double cents) const;
    double x(double timeS) const;
    // The lane of a target NoteNumber, or -1.
    int laneOf(int target) const;
    // Seconds between the time axis' labelled ticks: at least 90 pixels apart.
    double tickStepS() const;
};

// The width of text in the monospaced face at fontPixels, as the layout reserves it.
double LabelWidth(const std::string& text, int fontPixels);

// The layout of notes over durationS seconds, with heading's lines (the title first) at the top.
NotePlotLayout LayOutNotePlot(const std::vector<app::HeldNote>& notes, double durationS,
                              const std::vector<std::string>& heading = {});

} // namespace analyze
