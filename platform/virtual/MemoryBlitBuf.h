// MemoryBlitBuf: a BlitBuf on an in-memory surface for the view and controller tests. Bitmaps are
// the real resources (drawn into the surface exactly as the screen's BlitBuf draws them); text is
// not rendered but recorded, one entry per text box, so tests can check what was asked for (and,
// on request, its box painted).
// Presented rectangles are recorded too. Test thread only.
#pragma once

#include "gfx/SurfaceBlitBuf.h"

#include <map>
#include <string>
#include <vector>

namespace platform {

class MemoryBlitBuf : public gfx::SurfaceBlitBuf {
public:
    struct TextCall {
        std::string text; // at most 80 characters
        int x, y, w, h;   // the box after narrowing to the layer and surface
        gfx::TextAlign align;
        gfx::TextFont font;
        gfx::TextStyle style;
    };
    struct Rect {
        int x, y, w, h;
    };

    std::vector<TextCall> texts;
    std::vector<Rect> presented;
    int surfacesCreated = 0;
    bool failNextInit = false; // the next createSurface fails, as when no memory is left
    // Not 0: each text box is also filled with this colour, standing in for its glyphs, so that a
    // test sees where text lies on a layer and when it is taken off.
    gfx::Colour textInk = 0;

protected:
    gfx::SurfaceMemory createSurface(int width, int height) override;
    void destroySurface() override;
    void presentRect(int x, int y, int w, int h) override;
    void renderText(const char* text, int length, int x, int y, int w, int h, gfx::TextAlign align,
                    gfx::TextFont font, const gfx::TextStyle& style) override;
    int renderBitmap(int bitmap, int x, int y, int w, int h) override;

private:
    std::vector<uint16_t> memory_;
    int width_ = 0;
};

} // namespace platform
