// CentMeter: the vertical cent scale at the right edge with a horizontal needle for the
// deviation from the target note; green out of tune, white within the tolerance, a small
// triangle above or below when the deviation is off the scale. The needle goes to the trace
// layer (it fades), the scale picture to whichever layer drawScale is given. Engine thread only.
#pragma once

#include "gfx/BlitBuf.h"
#include "gfx/PixelLayer.h"

#include <cstdint>

namespace views {

inline constexpr int kCentScaleBitmap = 110; // resource: 17 x 207, in-tune line at row 103
inline constexpr int kCentScaleWidth = 17;
inline constexpr int kCentScaleHeight = 207;

struct CentMeter {
    gfx::PixelLayer& layer; // the trace layer
    float tolerance = 0.0f; // semitones: the in-tune band
    float fullScale = 0.0f; // semitones at the scale ends
    int32_t x = 0;          // left edge of the scale
    int32_t y = 0;          // top row of the scale
    int32_t width = 0;
    int32_t height = 0;

    explicit CentMeter(gfx::PixelLayer& traceLayer) : layer(traceLayer) {}
    CentMeter(const CentMeter&) = delete;
    CentMeter& operator=(const CentMeter&) = delete;

    // Centres the 17 x 207 scale vertically on the box (boxWidth is not used).
    void init(int32_t xPixels, int32_t boxY, int32_t boxWidth, int32_t boxHeight,
              float fullScaleSemitones, float toleranceSemitones);
    // The scale's non-black pixels onto target (keyed copy of the bitmap).
    void drawScale(gfx::BlitBuf& blitBuf, gfx::PixelLayer& target) const;
    // deviation in semitones, positive = sharp; leaves the trace layer's colour as it drew.
    void needle(float deviation);
    // The diagnostic sequence; leaves the scale placed at (0, 0).
    void selfTest();
};

} // namespace views
