// The analyzer picture's size, lanes, scales and the places of its texts.
//
// Sections:
//   ---- geometry
//   ---- texts
//   ---- the layout
#include "programs/analyze/NotePlotLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace analyze {

// ---------------------------------------------------------------- geometry

double NotePlotLayout::laneHeight() const
{
    // Without lanes the whole plot counts as one, which avoids a division by zero.
    return static_cast<double>(bottom - top) /
           static_cast<double>(std::max<size_t>(lanes.size(), 1));
}

double NotePlotLayout::laneTop(size_t lane) const
{
    return top + laneHeight() * static_cast<double>(lane);
}

double NotePlotLayout::y(size_t lane, double cents) const
{
    // Zero cents falls on the lane's middle, +kFullScaleCents on its top and -kFullScaleCents on
    // its bottom; clamping keeps larger values on the edge instead of in a neighbouring lane.
    const double clamped = std::clamp(cents, -kFullScaleCents, kFullScaleCents);
    return laneTop(lane) + laneHeight() * (0.5 - clamped / (2.0 * kFullScaleCents));
}

double NotePlotLayout::x(double timeS) const
{
    // Times outside the take land on its ends. The clamp needs durationS not to be negative;
    // LayOutNotePlot makes it at least 1.
    return kLeft + pixelsPerSecond * std::clamp(timeS, 0.0, durationS);
}

int NotePlotLayout::laneOf(int target) const
{
    // The index holds only once LayOutNotePlot has sorted the lanes; while it gathers them, only
    // the sign of the result counts.
    for (size_t i = 0; i < lanes.size(); ++i) {
        if (lanes[i].target == target)
            return static_cast<int>(i);
    }
    return -1;
}

double NotePlotLayout::tickStepS() const
{
    // Takes the first step whose ticks lie at least 90 pixels apart: at 40 pixels a second, 2 s
    // gives 80 and is passed over, 5 s gives 200 and is taken.
    for (double step : {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1800.0}) {
        if (step * pixelsPerSecond >= 90.0)
            return step;
    }
    return 3600.0;
}

// ---------------------------------------------------------------- texts

double LabelWidth(const std::string& text, int fontPixels)
{
    // Counts bytes, each as one fixed-width character, and adds 4 pixels to spare.
    return std::ceil(static_cast<double>(text.size()) * fontPixels *
                     NotePlotLayout::kAdvancePerPixel) +
           4.0;
}

namespace {

constexpr int kHeadingPixels = 15;
constexpr int kHeadingLine = 20;
constexpr int kNotePixels = 12;
constexpr int kScalePixels = 11;
constexpr int kTimePixels = 12;

bool Overlap(const PlotLabel& a, const PlotLabel& b)
{
    // The comparisons are strict, so labels that merely touch do not overlap.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

PlotLabel Label(PlotLabel::Kind kind, std::string text, int pixels, double x, double y,
                bool bold = false)
{
    PlotLabel label;
    label.kind = kind;
    label.fontPixels = pixels;
    label.bold = bold;
    // Measured here because text is moved from below.
    label.width = LabelWidth(text, pixels);
    label.height = pixels + 4;
    label.x = x;
    label.y = y;
    label.text = std::move(text);
    return label;
}

// A step of 0.5 reads "0.5 s", 45 reads "45 s" and 90 reads "1:30".
std::string TimeText(double s)
{
    char text[32];
    const long whole = std::lround(s);
    if (std::fabs(s - static_cast<double>(whole)) > 1e-9)
        std::snprintf(text, sizeof text, "%.1f s", s);
    else if (whole >= 60)
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld s", whole);
    return text;
}

std::string NoteText(size_t index, double cents)
{
    double rounded = std::round(cents * 10.0) / 10.0;
    // Negative zero compares equal too: -0.04 rounds to -0.0, which would print with a minus. It
    // and values that are not finite read "+0.0".
    if (rounded == 0.0 || !std::isfinite(rounded))
        rounded = 0.0;
    char text[48];
    std::snprintf(text, sizeof text, "%zu: %+.1f", index + 1, rounded);
    return text;
}

} // namespace

// ---------------------------------------------------------------- the layout

NotePlotLayout LayOutNotePlot(const std::vector<app::HeldNote>& notes, double durationS,
                              const std::vector<std::string>& heading)
{
    using L = NotePlotLayout;
    L layout;
    // At least a second, so that an empty take does not divide by zero below.
    layout.durationS = std::max(durationS, 1.0);
    for (const app::HeldNote& note : notes) {
        if (layout.laneOf(note.target) >= 0)
            continue;
        PlotLane lane;
        // Copies the lane's whole array, so the note's must be at least as large, with its
        // terminator inside: the name is later read as a C string.
        std::memcpy(lane.note, note.note, sizeof lane.note);
        lane.target = note.target;
        layout.lanes.push_back(lane);
    }
    // Higher targets come first and so lie on top. Lane indices are used only after this sort.
    std::sort(layout.lanes.begin(), layout.lanes.end(),
              [](const PlotLane& a, const PlotLane& b) { return a.target > b.target; });

    // 1. The size: the time scale fills the narrowest picture, or grows with the take; the
    //    lanes fill the height left under the heading, or grow with their number.
    const double span = L::kMinWidth - L::kLeft - L::kRightMargin;
    layout.pixelsPerSecond = std::max(L::kMinPixelsPerSecond, span / layout.durationS);
    layout.right =
        L::kLeft + static_cast<int>(std::ceil(layout.pixelsPerSecond * layout.durationS));
    layout.width = layout.right + L::kRightMargin;
    // An empty heading still reserves one line: top is 44 then, and 64 with two lines.
    layout.top = 10 + kHeadingLine * static_cast<int>(std::max<size_t>(heading.size(), 1)) + 14;
    const size_t laneCount = std::max<size_t>(layout.lanes.size(), 1);
    const int room = L::kMinHeight - layout.top - L::kAxisHeight;
    // The division rounds down to whole pixels and bottom is built from the result, so
    // laneHeight() gives this same number back.
    const int laneHeight = std::max(L::kMinLaneHeight, room / static_cast<int>(laneCount));
    layout.bottom = layout.top + laneHeight * static_cast<int>(laneCount);
    layout.height = std::max(L::kMinHeight, layout.bottom + L::kAxisHeight);

    // 2. The heading's lines.
    const auto fits =
        static_cast<size_t>((layout.width - 24 - 4) / (kHeadingPixels * L::kAdvancePerPixel));
    for (size_t i = 0; i < heading.size(); ++i) {
        std::string line = heading[i];
        // The three dots count too, so a shortened line is exactly fits bytes long.
        if (line.size() > fits)
            line = line.substr(0, fits - 3) + "...";
        layout.labels.push_back(Label(PlotLabel::Kind::Heading, line, kHeadingPixels, 12,
                                      10 + kHeadingLine * static_cast<double>(i)));
    }
    // 3. Each lane's name and scale: +50 (sharp) at the top to -50 (flat) at the bottom.
    for (size_t lane = 0; lane < layout.lanes.size(); ++lane) {
        // The name's label is 16 + 4 = 20 pixels high, so starting 10 above the middle centres it.
        const double middle = layout.y(lane, 0.0);
        PlotLabel name =
            Label(PlotLabel::Kind::LaneName, layout.lanes[lane].note, 16, 6, middle - 10, true);
        layout.labels.push_back(name);
        for (const int cents : {50, 25, 0, -25, -50}) {
            char text[24];
            if (cents == 50)
                std::snprintf(text, sizeof text, "sharp +50");
            else if (cents == -50)
                std::snprintf(text, sizeof text, "flat -50");
            else
                std::snprintf(text, sizeof text, "%+d", cents);
            std::string t = cents == 0 ? std::string("0") : std::string(text);
            const double w = LabelWidth(t, kScalePixels);
            double y = layout.y(lane, cents) - (kScalePixels + 4) / 2.0;
            // The ends' labels stay inside their lane.
            y = std::clamp(y, layout.laneTop(lane) + 1,
                           layout.laneTop(lane) + layout.laneHeight() - kScalePixels - 5);
            layout.labels.push_back(
                Label(PlotLabel::Kind::Scale, t, kScalePixels, L::kLeft - 4 - w, y));
        }
    }
    // 4. The time axis.
    const double step = layout.tickStepS();
    // The same test as in PaintTimeAxis, so each tick gets its text; the 1e-9 keeps a last tick
    // that rounding puts just past the end.
    for (int k = 0; k * step <= layout.durationS + 1e-9; ++k) {
        const std::string t = TimeText(k * step);
        const double w = LabelWidth(t, kTimePixels);
        // Centred on the tick but held 2 pixels inside the picture's right edge; the left limit is
        // applied last and wins.
        const double x = std::min(layout.x(k * step) - w / 2, layout.width - w - 2.0);
        layout.labels.push_back(Label(PlotLabel::Kind::Time, t, kTimePixels,
                                      std::max(x, L::kLeft - 8.0), layout.bottom + 8));
    }
    // 5. Each note's number and median: above its bar, below it, or a tier further, centred
    //    on it or against either end, wherever no label is yet; left out where none is free.
    std::vector<std::vector<size_t>> inLane(layout.lanes.size());
    // Earlier notes choose their places first. inLane keeps indices into labels, since pointers
    // would not survive the vector's growth.
    for (size_t i = 0; i < notes.size(); ++i) {
        const app::HeldNote& note = notes[i];
        // Found for every note, as each target was given a lane above.
        const int lane = layout.laneOf(note.target);
        const std::string text = NoteText(i, note.cents);
        const double w = LabelWidth(text, kNotePixels);
        const double h = kNotePixels + 4;
        const double barY = layout.y(static_cast<size_t>(lane), note.cents);
        const double x0 = layout.x(note.startS), x1 = layout.x(note.endS);
        const double laneTop = layout.laneTop(static_cast<size_t>(lane));
        const double laneBottom = laneTop + layout.laneHeight();
        bool placed = false;
        // With a height of 16 and a bar at 100, the tops tried are 81, 103, 65 and 119; one that
        // comes within a pixel of the lane's edge is skipped.
        for (const double y : {barY - 3 - h, barY + 3, barY - 3 - 2 * h, barY + 3 + h}) {
            if (y < laneTop + 1 || y + h > laneBottom - 1)
                continue;
            for (const double x : {(x0 + x1) / 2 - w / 2, x0, x1 - w}) {
                PlotLabel candidate = Label(PlotLabel::Kind::Note, text, kNotePixels,
                                            std::clamp(x, double(L::kLeft), layout.right - w), y);
                candidate.note = static_cast<int>(i);
                bool free = true;
                // Labels in a lane come in time order: only the last few can reach this one.
                const std::vector<size_t>& mine = inLane[static_cast<size_t>(lane)];
                for (auto k = mine.rbegin(); k != mine.rend() && free; ++k) {
                    const PlotLabel& other = layout.labels[*k];
                    // Going back from the newest label, the search ends at one that stops over 200
                    // pixels to the left, which relies on notes arriving in time order.
                    if (other.x + other.width + 200.0 < candidate.x)
                        break;
                    free = !Overlap(other, candidate);
                }
                if (free) {
                    inLane[static_cast<size_t>(lane)].push_back(layout.labels.size());
                    layout.labels.push_back(std::move(candidate));
                    placed = true;
                    break;
                }
            }
            if (placed)
                break;
        }
        // A note without a free place still has its bar painted; only its number is missing, and
        // counted here.
        layout.unlabelledNotes += placed ? 0 : 1;
    }
    return layout;
}

} // namespace analyze
