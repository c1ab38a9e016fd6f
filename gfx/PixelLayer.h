// PixelLayer: an off-screen RGB565 buffer with the raster primitives every view draws with.
// The layer does not own its pixels: the creator allocates and frees the array. Engine thread only.
//
// Every primitive keeps inside the buffer: no call reads or writes outside the bound array,
// whatever its arguments. drawLine and drawRing draw a figure whole or not at all; blitRGB clips
// at every edge; the other primitives are placed inside the buffer by their callers, and whatever
// part of a figure would leave it is clipped silently (one bounds check per run or figure; glyph
// cells are checked per pixel only when the cell is not wholly inside).
#pragma once

#include "gfx/Palette.h"

#include <cstdint>

namespace gfx {

struct PixelLayer {
    uint16_t* pixels = nullptr; // row-major, top row first; pixel (x, y) at x + y * width
    int32_t width = 0;          // also the row stride
    int32_t height = 0;
    int32_t pixelCount = 0;      // width * height, set by init; fade walks this many pixels
    Colour colour = 0;           // the pen of the current-colour twins
    int32_t fadeAccumulator = 0; // percent; see fade
    int32_t fadeRate = 0;        // percent added per fade call

    PixelLayer() = default;
    PixelLayer(const PixelLayer&) = delete;
    PixelLayer& operator=(const PixelLayer&) = delete;

    // Binds the buffer to a caller-owned array of width * height pixels; returns 0. Sets only
    // pixels, width, height and pixelCount. A null array or a negative size binds an empty layer
    // (0 x 0), on which every primitive draws nothing.
    int init(int32_t width, int32_t height, uint16_t* pixels);

    // Guarded: outside the buffer getPixel returns 0 and putPixel writes nothing.
    uint16_t getPixel(int x, int y) const;
    void putPixel(int x, int y, Colour c);
    void putPixel(int x, int y) { putPixel(x, y, colour); }

    // Adds fadeRate to fadeAccumulator; once it reaches 100, takes 100 off and darkens every
    // pixel one step (each channel v -> v - (v % 8 != 0) - v / 8 - (v >= half range ? 1/8 range :
    // 0); 0 stays 0). At most one step per call. fadeRect shares the accumulator and darkens only
    // the rectangle's part inside the buffer. The accumulator saturates instead of overflowing.
    void fade();
    void fadeRect(int x, int y, int w, int h);

    // Built-in fonts (gfx/Fonts.h), pen at the top-left of the first cell. Line feed and carriage
    // return move the pen to x = 0 on the same line, backspace steps back one cell, and the pen
    // wraps to the next line near the right edge. The small font skips characters it has no glyph
    // for; the large font stops there. Shade pixels are written even when shade is 0. The shaded
    // twins use the current colour and its half brightness.
    void drawText(const char* text, int x, int y, Colour main, Colour shade);
    void drawTextShaded(const char* text, int x, int y);
    void drawTextLarge(const char* text, int x, int y, Colour main, Colour shade);
    void drawTextLargeShaded(const char* text, int x, int y);

    // Bresenham line with both ends; nothing at all unless both ends lie in the buffer.
    void drawLine(int x0, int y0, int x1, int y1, Colour c);
    void drawLine(int x0, int y0, int x1, int y1) { drawLine(x0, y0, x1, y1, colour); }
    // Filled annulus a*(a-1) <= i*i + j*j <= b*(b+1) (a disc for a = 0 or 1); nothing at all unless
    // the square of side 2b+1 lies in the buffer with its top row below row 0.
    void drawRing(int cx, int cy, int innerRadius, int outerRadius, Colour c);
    void drawRing(int cx, int cy, int innerRadius, int outerRadius)
    {
        drawRing(cx, cy, innerRadius, outerRadius, colour);
    }
    // n pixels rightwards / downwards from (x, y); nothing for n <= 0.
    void hRun(int x, int y, int n, Colour c);
    void vRun(int x, int y, int n, Colour c);
    void drawRect(int x, int y, int w, int h, Colour c);
    void drawRect(int x, int y, int w, int h) { drawRect(x, y, w, h, colour); }
    void fillRect(int x, int y, int w, int h, Colour c);
    void fillRect(int x, int y, int w, int h) { fillRect(x, y, w, h, colour); }
    // Solid triangle, apex (x + (n - 1), y) for n > 0, (x + (n + 1), y) for n < 0; its base column
    // spans 4(|n| - 1) + 1 rows centred on y. n = 0 draws nothing.
    void fillArrow(int x, int y, int n, Colour c);
    void fillArrow(int x, int y, int n) { fillArrow(x, y, n, colour); }
    // The same triangle's outline as three drawLines, each whole or not at all. The half-size
    // k is n - 1 for n >= 0 and n + 1 below, so n = 0 outlines what n = -2 does.
    void drawArrow(int x, int y, int n, Colour c);
    void drawArrow(int x, int y, int n) { drawArrow(x, y, n, colour); }

    // Copies packed RGB pixels (3 bytes each, source rows 3 * w bytes apart) with (x, y) the
    // image's top-left; callers pass x, y >= 0, and the copy is clipped at every edge.
    void blitRGB(const uint8_t* rgb, int x, int y, int w, int h);

    // The fixed test page (fonts, logo, rectangles); nothing on an unbound layer.
    void selfTest();
};

// Each channel v of c becomes v - v / 2: the shade of the shaded text twins.
inline constexpr Colour HalfBrightness(Colour c)
{
    return static_cast<Colour>(c - ((c >> 1) & 0x7BEF));
}

// One darkening step of fade on one pixel, all three channels at once.
inline constexpr uint16_t FadeStep(uint16_t p)
{
    const uint32_t v = p;
    const uint32_t notMultipleOf8 = ((v >> 2) | (v >> 1) | v) & 0x0821;
    return static_cast<uint16_t>(v - notMultipleOf8 - ((v >> 3) & 0x18E3) - ((v >> 2) & 0x2104));
}

} // namespace gfx
