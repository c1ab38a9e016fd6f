// NullBlitBuf: the BlitBuf of runs without a screen (the offline analyzer). Init always succeeds;
// it composes nothing, presents nothing, draws no text and no bitmaps, so layers keep exactly what
// the program's own primitives put there. Any thread that owns it.
#pragma once

#include "gfx/BlitBuf.h"

namespace gfx {

class NullBlitBuf final : public BlitBuf {
public:
    int Init(int width, int height) override;
    int Release() override;
    void Present(int, int, int, int) override {}
    void PutBuffer(const PixelLayer&, int, int, int, int, Keying, Colour) override {}
    void MergePaint(const PixelLayer&, const PixelLayer&) override {}
    void MergePaintRect(const PixelLayer&, const PixelLayer&, int, int, int, int) override {}
    void SetTextColours(int, Colour, Colour) override {}
    void SetTextColour(int, Colour) override {}
    void DrawFontText(PixelLayer&, int, const char*, int, int, int, int) override {}
    void DrawTextBox(PixelLayer&, const char*, int, int, int, int, int, int) override {}
    void DrawPlainText(PixelLayer&, const char*, int, int, int, int) override {}
    void DrawBitmap(PixelLayer&, int, int, int, int, int, Keying, Colour) override {}
    void DrawBitmapOpaque(PixelLayer&, int, int, int, int, int) override {}
    void BlitTest(PixelLayer&) override {}

    bool initialised() const { return initialised_; }

private:
    bool initialised_ = false;
};

} // namespace gfx
