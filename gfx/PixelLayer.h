// PixelLayer: an off-screen RGB565 buffer with the raster primitives every view draws with.
// The layer does not own its pixels: the creator allocates and frees the array. Engine thread only.
//
// Every primitive keeps inside the buffer. drawLine and drawRing draw a figure whole or not at all;
// blitRGB clips at the right and bottom; the other primitives are placed inside the buffer by
// their callers, and anything that would leave it is clipped silently.
#pragma once

#include <cstdint>

namespace gfx {

using Colour = uint16_t; // RGB565: red 15-11, green 10-5, blue 4-0; 0 is black and see-through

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

    // Binds the buffer to a caller-owned array of width * height pixels; returns 0.
    int init(int32_t width, int32_t height, uint16_t* pixels);

    uint16_t getPixel(int x, int y) const;
    void putPixel(int x, int y, Colour c);
    void putPixel(int x, int y) { putPixel(x, y, colour); }

    // At most one darkening step per call, when the accumulator reaches 100.
    void fade();
    void fadeRect(int x, int y, int w, int h);

    // Built-in fonts. The shaded twins use the current colour and its half brightness.
    void drawText(const char* text, int x, int y, Colour main, Colour shade);
    void drawTextShaded(const char* text, int x, int y);
    void drawTextLarge(const char* text, int x, int y, Colour main, Colour shade);
    void drawTextLargeShaded(const char* text, int x, int y);

    void drawLine(int x0, int y0, int x1, int y1, Colour c);
    void drawLine(int x0, int y0, int x1, int y1) { drawLine(x0, y0, x1, y1, colour); }
    void drawRing(int cx, int cy, int innerRadius, int outerRadius, Colour c);
    void drawRing(int cx, int cy, int innerRadius, int outerRadius)
    {
        drawRing(cx, cy, innerRadius, outerRadius, colour);
    }
    void hRun(int x, int y, int n, Colour c);
    void vRun(int x, int y, int n, Colour c);
    void drawRect(int x, int y, int w, int h, Colour c);
    void drawRect(int x, int y, int w, int h) { drawRect(x, y, w, h, colour); }
    void fillRect(int x, int y, int w, int h, Colour c);
    void fillRect(int x, int y, int w, int h) { fillRect(x, y, w, h, colour); }
    void fillArrow(int x, int y, int n, Colour c);
    void fillArrow(int x, int y, int n) { fillArrow(x, y, n, colour); }
    void drawArrow(int x, int y, int n, Colour c);
    void drawArrow(int x, int y, int n) { drawArrow(x, y, n, colour); }

    // Copies packed RGB pixels (3 bytes each, source rows 3 * w bytes apart); x, y >= 0.
    void blitRGB(const uint8_t* rgb, int x, int y, int w, int h);

    void selfTest();
};

} // namespace gfx
