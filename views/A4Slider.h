// A4Slider: the header's small horizontal slider for the A4 reference, an integer value
// 0 ... maximum with an arrowhead at each end for single steps, a track with a knob and a mark
// at the centre. The controller maps values to frequencies. The slider is drawn on the static
// layer, tap flashes on the trace layer (they fade). Engine thread only.
#pragma once

#include "gfx/PixelLayer.h"

#include <cstdint>

namespace views {

// The parts of the slider a tap or a tooltip finds: its left end (a step down), its right end
// (a step up) and the track between.
enum class SliderSpot { None, StepDown, StepUp, Track };

struct A4Slider {
    gfx::PixelLayer& flashLayer; // the trace layer
    gfx::PixelLayer& layer;      // the static layer
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t maximum = 0;
    int32_t value = 0;       // 0 ... maximum
    int32_t trackLength = 0; // width - height - 6
    int32_t knobWidth = 0;
    gfx::Colour trackColour = 0;
    gfx::Colour arrowColour = 0;
    gfx::Colour markColour = 0;
    gfx::Colour flashColour = 0;

    A4Slider(gfx::PixelLayer& traceLayer, gfx::PixelLayer& staticLayer)
        : flashLayer(traceLayer), layer(staticLayer)
    {
    }
    A4Slider(const A4Slider&) = delete;
    A4Slider& operator=(const A4Slider&) = delete;

    // A value outside 0 ... maximum is clamped.
    void init(int32_t xPixels, int32_t yPixels, int32_t widthPixels, int32_t heightPixels,
              int32_t maximumValue, int32_t initialValue, gfx::Colour track, gfx::Colour arrow,
              gfx::Colour mark, gfx::Colour flash);
    int32_t trackLeft() const { return x + (width - trackLength) / 2; }
    // Left edge of the knob for a value; at track left when the slider has no steps or track.
    int32_t knobLeft(int32_t forValue) const;
    // Pixels along the track for a value: value * track length / maximum.
    int32_t along(int32_t forValue) const;
    void draw();
    // Redraws only when the (clamped) value differs from the current one.
    void setValue(int32_t newValue);
    // The part at (px, py); None outside the slider (its edges are inside).
    SliderSpot spotAt(int32_t px, int32_t py) const;
    // false when (px, py) is outside the slider; otherwise steps or sets the value, flashes the
    // place tapped, redraws and returns true.
    bool tap(int32_t px, int32_t py);
};

} // namespace views
