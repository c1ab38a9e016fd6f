// WaveTrace: the phase portrait of a sound frame. Each point plots a sample (x) against the
// sample a fractional delay later (y), so a periodic sound draws a steady closed curve and a pure
// tone at a quarter-period delay a circle. Draws into a layer it does not own. Engine thread only.
#pragma once

#include "gfx/PixelLayer.h"

#include <cstdint>

namespace audio {

// Whether each draw first fades the plot's square (fadeRect) or leaves fading to the layer.
enum class BoxFade { Off, On };

struct WaveTrace {
    gfx::PixelLayer* target = nullptr; // the engine's trace layer; not owned
    int32_t centreX = 0;               // pixel position of the plot's centre
    int32_t centreY = 0;
    uint32_t shift = 0;     // sample value >> shift = pixel offset; 10 maps 16 bits to -32..31
    bool fadeBox = false;   // fadeRect the plot's square before each draw
    uint16_t delayInt = 0;  // whole samples of the delay
    uint16_t delayFrac = 0; // the delay's fraction in 1/65536 sample (unsigned 16.16 with delayInt)

    WaveTrace() = default;
    explicit WaveTrace(gfx::PixelLayer* layer) : target(layer) {}
    WaveTrace(const WaveTrace&) = delete;
    WaveTrace& operator=(const WaveTrace&) = delete;

    // Stores the four values, then setDelay(64.0).
    void init(int32_t centreX, int32_t centreY, uint32_t shift, BoxFade box);

    // delay in samples, >= 0. delayInt = the whole part (kept in 16 bits), delayFrac = the
    // fraction * 65536, truncated. Negative or NaN delays count as 0, delays of 2^32 or more as
    // 2^32 - 1.
    void setDelay(double delay);

    // Plots count - delayInt - 1 points (none if that is not positive) in target's current
    // colour; samples holds count values. Points that would fall outside target are not written.
    void draw(const int16_t* samples, int count);
};

} // namespace audio
