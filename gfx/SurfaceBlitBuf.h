// SurfaceBlitBuf: the platform-independent half of the BlitBuf. It owns the logic of its operations
// (layer composition, layer <-> surface copies, text boxes, bitmaps, text colour state, the
// self-test) on a width x height RGB565 surface; a platform supplies the surface memory,
// presentation, text rendering and bitmap rendering through the protected hooks. Main (window)
// thread only.
//
// The surface's rows are the frame's rows, top row first: the Linux surfaces are plain top-down
// images, so the direct copies need no row flip.
//
// Every copy between a layer and the surface is clipped to both, whatever rectangle it is given:
// no operation reads or writes outside a layer or the surface.
//
// The surface holds the last composition, which is what the window shows: the text and bitmap
// round trips put its pixels back in their rectangle when done. It keeps a record of where it
// changed since the window was last told (SurfaceChanges): the composition notes the pixels its
// writes changed, PutBuffer the rectangle it wrote, a platform's text what spilled past its box. A
// platform's presentRect takes from it what lies in the rectangle, so that the window repaints
// only what changed without keeping a copy of the screen to compare.
#pragma once

#include "gfx/BlitBuf.h"
#include "gfx/SurfaceChanges.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gfx {

// An RGB565 colour as 24 bits, each channel left-aligned with its low bits zero:
// red | green << 8 | blue << 16 (0xFFE0 -> red 0xF8, green 0xFC, blue 0x00).
inline constexpr uint32_t ToRgb24(Colour c)
{
    const uint32_t red = (c >> 8) & 0xF8u;
    const uint32_t green = (c >> 3) & 0xFCu;
    const uint32_t blue = (c << 3) & 0xF8u;
    return red | green << 8 | blue << 16;
}
inline constexpr uint32_t Rgb24Red(uint32_t rgb)
{
    return rgb & 0xFFu;
}
inline constexpr uint32_t Rgb24Green(uint32_t rgb)
{
    return (rgb >> 8) & 0xFFu;
}
inline constexpr uint32_t Rgb24Blue(uint32_t rgb)
{
    return (rgb >> 16) & 0xFFu;
}

// The longest text a text box shows; longer texts are cut to their first 80 characters.
inline constexpr int kMaxTextLength = 80;

enum class TextAlign { Left, Right };
// Program: the 20-pixel semi-bold face of the note readout. Default: the surface's plain UI font.
enum class TextFont { Program, Default };

// The text colours as SetTextColours and SetTextColour leave them. A fresh surface starts with
// black text on an opaque white background.
struct TextStyle {
    Colour foreground = palette::kBlack;
    Colour background = palette::kWhite;
    bool transparent = false;
    bool operator==(const TextStyle&) const = default;
};

// The text cache (see SurfaceBlitBuf::setTextCache): this many results, each of a box of at most
// this many pixels (the note readout's largest box is 50 x 29). Bigger boxes are not cached.
inline constexpr int kTextCacheEntries = 16;
inline constexpr int kTextCacheMaxPixels = 2048;

// The memory a platform hands over for the surface: stride pixels per row (at least width).
struct SurfaceMemory {
    uint16_t* pixels = nullptr;
    int stride = 0;
};

namespace detail {
// The columns a run of the composition changed: first .. end - 1; none when first >= end.
struct ChangedColumns {
    int first = 0;
    int end = 0;
};
} // namespace detail

class SurfaceBlitBuf : public BlitBuf {
public:
    SurfaceBlitBuf() = default;
    SurfaceBlitBuf(const SurfaceBlitBuf&) = delete;
    SurfaceBlitBuf& operator=(const SurfaceBlitBuf&) = delete;

    int Init(int width, int height) override;
    int Release() override;
    void Present(int x, int y, int w, int h) override;
    void PutBuffer(const PixelLayer& buffer, int x, int y, int w, int h, Keying keying,
                   Colour key) override;
    void MergePaint(const PixelLayer& traceLayer, const PixelLayer& staticLayer) override;
    void MergePaintRect(const PixelLayer& lower, const PixelLayer& upper, int x, int y, int w,
                        int h) override;
    void SetTextColours(int unused, Colour text, Colour background) override;
    void SetTextColour(int unused, Colour text) override;
    void DrawFontText(PixelLayer& buffer, int unused, const char* text, int x, int y, int w,
                      int h) override;
    void DrawTextBox(PixelLayer& buffer, const char* text, int x, int y, int w, int h,
                     int alignment, int unused) override;
    void DrawPlainText(PixelLayer& buffer, const char* text, int x, int y, int w, int h) override;
    void DrawBitmap(PixelLayer& buffer, int bitmap, int x, int y, int w, int h, Keying keying,
                    Colour key) override;
    void DrawBitmapOpaque(PixelLayer& buffer, int bitmap, int x, int y, int w, int h) override;
    void BlitTest(PixelLayer& buffer) override;

    // The reverse of PutBuffer: the surface's rectangle into the layer, skipping surface pixels
    // equal to key with Keying::SkipKeyColour. Internal to the text and bitmap operations; public
    // for their tests.
    void GetBuffer(PixelLayer& buffer, int x, int y, int w, int h, Keying keying, Colour key);

    bool initialised() const { return initialised_; }
    // Size given to the last successful Init; kept by Release.
    int width() const { return width_; }
    int height() const { return height_; }
    // Surface pixel (x, y); 0 outside the surface or when not initialised.
    Colour surfacePixel(int x, int y) const;
    const TextStyle& textStyle() const { return textStyle_; }

    // The text cache. Inside its box, a text's result in the layer is a function of the box's
    // pixels before, the text, the box, the alignment, the font and the text style alone, so a
    // repeated text box (the readout redraws the same note many times a second) can take the
    // stored result instead of rendering again. A hit writes the stored box into the layer and
    // into the surface; only what the text spilled outside its box on the surface is not drawn
    // again, and nothing reads that before the next composition paints the whole surface over.
    // Off by default: a platform turns it on when its renderText is costly and depends on nothing
    // but its arguments, the fonts of this Init and the surface's box. Off frees the entries;
    // Init and Release empty them. The storage is taken here, so no text draw allocates.
    void setTextCache(bool on);
    bool textCacheOn() const { return cacheOn_; }
    // Text boxes served from the cache since the last Init.
    uint64_t textCacheHits() const { return cacheHits_; }

protected:
    // Creates the width x height surface and whatever the text rendering needs; pixels null on
    // failure (Init then reports 2 and keeps nothing). Called only while not initialised.
    virtual SurfaceMemory createSurface(int width, int height) = 0;
    // Frees what createSurface made. Called only while initialised.
    virtual void destroySurface() = 0;
    // Shows the rectangle of the surface in the window; the rectangle may reach outside the
    // surface (MergePaintRect passes the one it was asked for). takeChanges tells which of its
    // pixels can differ from what the window was last shown.
    virtual void presentRect(int x, int y, int w, int h) = 0;
    // Renders text (at most 80 characters, no NUL inside) into the surface at the top of the box
    // (x, y, w, h), aligned left or right, in the given font and style. The box lies inside the
    // surface and is not empty; the text may spill outside it (no clipping on the surface), and
    // what it writes outside the box is reported with surfaceWritten.
    // With the text cache on, the result inside the box must depend only on these arguments,
    // the box's pixels and what Init set up (call clearTextCache when anything else changes).
    virtual void renderText(const char* text, int length, int x, int y, int w, int h,
                            TextAlign align, TextFont font, const TextStyle& style) = 0;
    // Renders the bitmap resource into the surface rectangle from the bitmap's top-left corner:
    // 0, or common::kErrNotFound if there is no such bitmap (the surface is then left as it was).
    [[nodiscard]] virtual int renderBitmap(int bitmap, int x, int y, int w, int h) = 0;

    // For renderBitmap: copies an RGB565 image (top row first, imageWidth pixels per row) into
    // the surface rectangle (x, y, w, h) from the image's top-left, clipped to the image and to
    // the surface.
    void copyToSurface(const uint16_t* image, int imageWidth, int imageHeight, int x, int y, int w,
                       int h);
    uint16_t* surfaceRow(int y)
    {
        return surface_.pixels + static_cast<std::ptrdiff_t>(y) * surface_.stride;
    }
    // Forgets every cached text; a platform calls it whenever its text rendering changes.
    void clearTextCache();
    // For renderText: the rectangle of the surface it wrote outside the text's box.
    void surfaceWritten(int x, int y, int w, int h) { changes_.add(x, y, w, h); }
    // For presentRect: the bands of the rectangle where the surface changed since they were last
    // taken (all of a new surface is changed), top to bottom; they count as shown from then on.
    void takeChanges(int x, int y, int w, int h, const SurfaceChanges::Changed& changed)
    {
        changes_.take(x, y, w, h, changed);
    }

private:
    // The key of a cached text besides the box's pixels before, which sit in the entry's slot.
    struct CachedText {
        uint64_t lastUse = 0; // 0: empty
        int x = 0, y = 0, w = 0, h = 0;
        int length = 0;
        TextAlign align = TextAlign::Left;
        TextFont font = TextFont::Default;
        TextStyle style;
        char text[kMaxTextLength] = {};
    };

    void drawText(PixelLayer& buffer, const char* text, int x, int y, int w, int h, TextAlign align,
                  TextFont font);
    // The round trip of a text through the surface for a box inside the layer and the surface.
    void renderTextBox(PixelLayer& buffer, const char* text, int length, int x, int y, int w, int h,
                       TextAlign align, TextFont font);
    // The surface's pixels of columns left .. right - 1 of rows top .. bottom - 1 (inside the
    // surface) kept aside, and put back.
    void keepSurface(int left, int top, int right, int bottom);
    void restoreSurface(int left, int top, int right, int bottom);
    // drawText for a box inside the layer and the surface with a cache entry's room: a hit or a
    // render stored over the least recently used entry.
    void drawCachedText(PixelLayer& buffer, const char* text, int length, int x, int y, int w,
                        int h, TextAlign align, TextFont font);
    // Entry i's box pixels before (kTextCacheMaxPixels) and after (as many).
    uint16_t* cacheBefore(int i) { return cachePixels_.get() + 2 * kTextCacheMaxPixels * i; }
    uint16_t* cacheAfter(int i) { return cacheBefore(i) + kTextCacheMaxPixels; }

    SurfaceMemory surface_;
    SurfaceChanges changes_;
    std::unique_ptr<uint16_t[]> kept_; // as large as the surface; see keepSurface
    int width_ = 0;
    int height_ = 0;
    bool initialised_ = false;
    TextStyle textStyle_;
    bool cacheOn_ = false;
    uint64_t cacheClock_ = 0; // last use stamp handed out
    uint64_t cacheHits_ = 0;
    std::unique_ptr<CachedText[]> cache_;
    std::unique_ptr<uint16_t[]> cachePixels_;
};

} // namespace gfx
