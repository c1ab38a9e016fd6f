// The cent meter's needle and overflow triangles.
#include "views/CentMeter.h"

#include <cmath>

namespace views {

namespace {

constexpr gfx::Colour kNeedleGreen = gfx::palette::kGreen;
constexpr gfx::Colour kInTuneWhite = gfx::palette::kWhite;
constexpr gfx::Colour kSelfTestBlue = gfx::palette::kFrameBlue;

} // namespace

void CentMeter::init(int32_t xPixels, int32_t boxY, int32_t boxWidth, int32_t boxHeight,
                     float fullScaleSemitones, float toleranceSemitones)
{
    (void)boxWidth; // the scale has its own width
    x = xPixels;
    width = kCentScaleWidth;
    height = kCentScaleHeight;
    y = boxY + boxHeight / 2 - 103;
    fullScale = fullScaleSemitones;
    tolerance = toleranceSemitones;
}

void CentMeter::drawScale(gfx::BlitBuf& blitBuf, gfx::PixelLayer& target) const
{
    blitBuf.DrawBitmap(target, kCentScaleBitmap, x, y, kCentScaleWidth, kCentScaleHeight,
                       gfx::Keying::SkipKeyColour, gfx::palette::kBlack);
}

void CentMeter::needle(float deviation)
{
    // 1. Pixels above the centre row, single precision in this order, truncated. A deviation
    //    too large for an int (or NaN) is held far off the scale instead of being converted.
    float offset = (0.5f / fullScale) * static_cast<float>(height) * deviation;
    if (!(offset > -1.0e6f))
        offset = -1.0e6f;
    if (offset > 1.0e6f)
        offset = 1.0e6f;
    const int32_t p = static_cast<int32_t>(offset);
    const int32_t half = height / 2;
    layer.colour = kNeedleGreen;

    const int32_t c = x + width / 4;
    if (p < -half) {
        // 2. Flatter than the scale: a downward triangle under it.
        const int32_t b = y + height + 4;
        layer.drawLine(c + 4, b, c - 4, b);
        layer.drawLine(c + 4, b, c, b + 4);
        layer.drawLine(c - 4, b, c, b + 4);
        return;
    }
    if (p > half) {
        // 3. Sharper than the scale: an upward triangle above it.
        const int32_t t = y - 4;
        layer.drawLine(c + 4, t, c - 4, t);
        layer.drawLine(c + 4, t, c, t - 4);
        layer.drawLine(c - 4, t, c, t - 4);
        return;
    }
    // 4. A two-row needle from two pixels left of the scale to a knob at its right end.
    if (std::fabs(deviation) < tolerance)
        layer.colour = kInTuneWhite;
    const int32_t n = y + half - p;
    const int32_t right = x + width - 3;
    layer.drawRing(right, n, 0, 5);
    layer.drawLine(x - 2, n, right, n);
    layer.drawLine(x - 2, n + 1, right, n + 1);
}

void CentMeter::selfTest()
{
    init(0, 0, kCentScaleWidth, kCentScaleHeight, 0.5f, 0.05f);
    layer.colour = kSelfTestBlue;
    layer.drawRect(0, 0, kCentScaleWidth, kCentScaleHeight);
    needle(0.0f);
    needle(0.0f);
    needle(-1.0f); // off the scale: the triangle at rows 211..215
}

} // namespace views
