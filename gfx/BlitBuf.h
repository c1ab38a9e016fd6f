// BlitBuf: the program's one way to the screen and to the platform's text and bitmap rendering.
// An interface of 14 operations; the platform supplies the surface behind it (Qt in
// platform/qt), and a null one serves runs without a screen. Main (window) thread only.
// The logic common to every surface, and the internal reverse copy GetBuffer, live in
// SurfaceBlitBuf (gfx/SurfaceBlitBuf.h).
#pragma once

#include "gfx/PixelLayer.h"

#include <cstdint>

namespace gfx {

// Whether a copy skips the pixels of a key colour, so that what lies below them shows.
enum class Keying { Opaque, SkipKeyColour };

class BlitBuf {
public:
    virtual ~BlitBuf() = default;

    // 0 on success or when already initialised; 2 when no surface can be created.
    virtual int Init(int width, int height) = 0;
    // Frees the surface and the font; safe when never initialised. Returns 0.
    virtual int Release() = 0;
    // Shows that rectangle of the surface in the window.
    virtual void Present(int x, int y, int w, int h) = 0;
    // Copies the layer's rectangle into the surface, skipping pixels equal to key with
    // Keying::SkipKeyColour.
    virtual void PutBuffer(const PixelLayer& buffer, int x, int y, int w, int h, Keying keying,
                           Colour key) = 0;
    // MergePaintRect over the whole trace layer.
    virtual void MergePaint(const PixelLayer& traceLayer, const PixelLayer& staticLayer) = 0;
    // Composes upper over lower (upper's 0 pixels see through) and presents the rectangle.
    virtual void MergePaintRect(const PixelLayer& lower, const PixelLayer& upper, int x, int y,
                                int w, int h) = 0;
    // Text and background colours (RGB565); the background mode is left as it is.
    virtual void SetTextColours(int unused, Colour text, Colour background) = 0;
    // Text colour with a transparent background, which then stays transparent.
    virtual void SetTextColour(int unused, Colour text) = 0;
    // DrawTextBox in the program font, left-aligned.
    virtual void DrawFontText(PixelLayer& buffer, int unused, const char* text, int x, int y, int w,
                              int h) = 0;
    // Platform text into the layer's rectangle, at the top of the box; alignment -1 is
    // left, anything else right. At most 80 characters; clipped to the box in the layer.
    virtual void DrawTextBox(PixelLayer& buffer, const char* text, int x, int y, int w, int h,
                             int alignment, int unused) = 0;
    // DrawTextBox in the default font, left-aligned.
    virtual void DrawPlainText(PixelLayer& buffer, const char* text, int x, int y, int w,
                               int h) = 0;
    // A bitmap resource into the layer's rectangle; with Keying::SkipKeyColour, bitmap pixels
    // equal to key leave the layer unchanged.
    virtual void DrawBitmap(PixelLayer& buffer, int bitmap, int x, int y, int w, int h,
                            Keying keying, Colour key) = 0;
    // DrawBitmap, opaque.
    virtual void DrawBitmapOpaque(PixelLayer& buffer, int bitmap, int x, int y, int w, int h) = 0;
    // The graphics self-test, drawn into the layer and presented.
    virtual void BlitTest(PixelLayer& buffer) = 0;
};

} // namespace gfx
