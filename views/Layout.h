// Where the views sit in the drawing area. The controller lays the views out by it, the engine
// centres the waveform trace on the spiral's centre by it, and the tests tap and look where it
// says; every position is relative to the area's size.
#pragma once

#include "gfx/DrawingArea.h"

#include <cstdint>

namespace views {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Box {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Box&) const = default;
};

// The spiral's centre row: the waveform trace and the cent meter are centred on it too.
inline constexpr int32_t kSpiralCentreY = 135;
inline constexpr int32_t kMeterWidth = 22;

struct Layout {
    Point spiralCentre;  // also the waveform trace's centre
    Box meter;           // the cent meter, at the right edge, 90 % of the height
    Box readout;         // the note readout's strip, from row 232 to the bottom
    Box slider;          // the A4 slider in the header
    Box calibrateButton; // the hooked arrow's icon at the header's right
};

constexpr Layout LayOut(int32_t width, int32_t height)
{
    const int32_t meterHeight = height * 90 / 100;
    return {
        {width / 2, kSpiralCentreY},
        {width - kMeterWidth, kSpiralCentreY - meterHeight / 2, kMeterWidth, meterHeight},
        {0, 232, width, height - 232},
        {width * 55 / 100, 5, width * 35 / 100, 14},
        {width - 19, 5, 16, 15},
    };
}

// The layout of the tuner's drawing area: spiral centre (120, 135).
inline constexpr Layout kLayout = LayOut(gfx::kDrawingWidth, gfx::kDrawingHeight);

} // namespace views
