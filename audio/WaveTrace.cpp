// The waveform trace: linear interpolation of the delayed sample in 16.16 fixed point and a
// direct pixel store per point. When the plot's square is not wholly inside the layer (never so
// with the program's layout), every point is checked instead.
#include "audio/WaveTrace.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace audio {

void WaveTrace::init(int32_t x, int32_t y, uint32_t s, BoxFade box)
{
    centreX = x;
    centreY = y;
    shift = s;
    fadeBox = box == BoxFade::On;
    setDelay(64.0);
}

void WaveTrace::setDelay(double delay)
{
    if (!(delay >= 0.0)) { // also NaN
        delay = 0.0;
    }
    if (delay > 4294967295.0) { // beyond the 32-bit whole part the conversion is undefined
        delay = 4294967295.0;
    }
    const uint32_t whole = static_cast<uint32_t>(delay);
    delayInt = static_cast<uint16_t>(whole);
    // From the 32-bit whole part, so that the fraction stays below 1 whatever the 16 bits keep.
    delayFrac = static_cast<uint16_t>((delay - whole) * 65536.0);
}

namespace {

// The plotting loop of draw, points 0 .. points-1; Checked tests every point against the layer.
template <bool Checked>
void PlotPoints(gfx::PixelLayer& layer, const int16_t* samples, int64_t points, int32_t d,
                int32_t w, uint32_t s, int32_t centreX, int32_t centreY)
{
    const gfx::Colour c = layer.colour;
    const ptrdiff_t stride = layer.width;
    uint16_t* pixels = layer.pixels;
    for (int64_t i = 0; i < points; ++i) {
        const int32_t a = samples[d + i];
        const int32_t b = samples[d + i + 1];
        // A weighted mean times 65536: within -2^31 .. 2^31 - 65536, so it fits 32 bits; it is
        // summed in 64 bits all the same, then shifted arithmetically (rounds toward -inf).
        const int32_t v = static_cast<int32_t>((int64_t{b} * w + int64_t{a} * (65536 - w)) >> 16);
        const int64_t x = int64_t{centreX} + (samples[i] >> s);
        const int64_t y = int64_t{centreY} + (v >> s);
        if (!Checked || (x >= 0 && x < layer.width && y >= 0 && y < layer.height)) {
            pixels[y * stride + x] = c;
        }
    }
}

} // namespace

void WaveTrace::draw(const int16_t* samples, int count)
{
    gfx::PixelLayer* layer = target;
    if (layer == nullptr || layer->pixels == nullptr || samples == nullptr) {
        return;
    }
    // A shift of 32 or more would be undefined; 31 already maps every sample to -1 or 0.
    const uint32_t s = shift < 31 ? shift : 31;
    const int32_t half = 32768 >> s;
    if (fadeBox) {
        // The corner is saturated, not wrapped, for a centre near the ends of the int range.
        auto corner = [half](int32_t centre) {
            return static_cast<int>(std::max<int64_t>(int64_t{centre} - half, INT32_MIN));
        };
        layer->fadeRect(corner(centreX), corner(centreY), 2 * half, 2 * half);
    }
    const int64_t points = int64_t{count} - delayInt - 1;
    if (points <= 0) {
        return;
    }
    // Offsets lie in (-32768 >> s) .. (32767 >> s): the interpolated value stays between its two
    // samples. If that square is inside the layer, no point needs a check.
    const int64_t low = -32768 >> s;
    const int64_t high = 32767 >> s;
    const bool inside = int64_t{centreX} + low >= 0 && int64_t{centreX} + high < layer->width &&
                        int64_t{centreY} + low >= 0 && int64_t{centreY} + high < layer->height;
    if (inside) {
        PlotPoints<false>(*layer, samples, points, delayInt, delayFrac, s, centreX, centreY);
    } else {
        PlotPoints<true>(*layer, samples, points, delayInt, delayFrac, s, centreX, centreY);
    }
}

} // namespace audio
