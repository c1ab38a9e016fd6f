// A BlitBuf double for the view tests: records every drawing call with its arguments and the
// text colour in force, and fills bitmap rectangles with a known pattern so that tests can tell
// what the bitmap covered. Text draws no pixels.
#pragma once

#include "gfx/BlitBuf.h"
#include "gfx/PixelLayer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace views::testing {

// Text, colour and bitmap calls each append one BlitCall tagged with an Op to calls, so a test can
// check their order as well as their arguments. The two colour setters also update textColour,
// which later drawing calls copy into their records. The present, buffer and merge overrides do
// nothing and leave no record.
enum class Op {
    SetTextColours,
    SetTextColour,
    DrawFontText,
    DrawTextBox,
    DrawPlainText,
    DrawBitmap
};

// Filled by position in the push_back braces below, so a new or moved field must be matched there;
// swapped ints would still compile.
struct BlitCall {
    Op op;
    // Not owned: tests compare the address. Null for the colour calls, which have no layer.
    const gfx::PixelLayer* layer = nullptr;
    std::string text;
    int x = 0, y = 0, w = 0, h = 0;
    int bitmap = 0;
    bool keyed = false;
    gfx::Colour key = 0;
    // Stays -1 except for DrawTextBox.
    int alignment = -1;
    gfx::Colour textColour = 0; // in force when the call was made
};

inline constexpr gfx::Colour kBitmapPattern = 0x1234;

class RecordingBlitBuf final : public gfx::BlitBuf {
public:
    std::vector<BlitCall> calls;
    gfx::Colour textColour = 0;
    // When false, bitmap calls are still recorded but leave the layer's pixels alone, so a test
    // sees only what the view drew itself.
    bool fillBitmaps = true;

    int Init(int, int) override { return 0; }
    int Release() override { return 0; }
    void Present(int, int, int, int) override {}
    void PutBuffer(const gfx::PixelLayer&, int, int, int, int, gfx::Keying, gfx::Colour) override {}
    void MergePaint(const gfx::PixelLayer&, const gfx::PixelLayer&) override {}
    void MergePaintRect(const gfx::PixelLayer&, const gfx::PixelLayer&, int, int, int, int) override
    {
    }
    void SetTextColours(int, gfx::Colour text, gfx::Colour) override
    {
        textColour = text;
        calls.push_back({Op::SetTextColours, nullptr, "", 0, 0, 0, 0, 0, false, 0, -1, text});
    }
    void SetTextColour(int, gfx::Colour text) override
    {
        textColour = text;
        calls.push_back({Op::SetTextColour, nullptr, "", 0, 0, 0, 0, 0, false, 0, -1, text});
    }
    // The record copies text into a std::string, so the caller's buffer may change afterwards, but
    // text must not be null.
    void DrawFontText(gfx::PixelLayer& layer, int, const char* text, int x, int y, int w,
                      int h) override
    {
        calls.push_back({Op::DrawFontText, &layer, text, x, y, w, h, 0, false, 0, -1, textColour});
    }
    void DrawTextBox(gfx::PixelLayer& layer, const char* text, int x, int y, int w, int h,
                     int alignment, int) override
    {
        calls.push_back(
            {Op::DrawTextBox, &layer, text, x, y, w, h, 0, false, 0, alignment, textColour});
    }
    void DrawPlainText(gfx::PixelLayer& layer, const char* text, int x, int y, int w,
                       int h) override
    {
        calls.push_back({Op::DrawPlainText, &layer, text, x, y, w, h, 0, false, 0, -1, textColour});
    }
    void DrawBitmap(gfx::PixelLayer& layer, int bitmap, int x, int y, int w, int h,
                    gfx::Keying keying, gfx::Colour key) override
    {
        const bool keyed = keying == gfx::Keying::SkipKeyColour;
        calls.push_back(
            {Op::DrawBitmap, &layer, "", x, y, w, h, bitmap, keyed, key, -1, textColour});
        // The whole rectangle is filled even when keyed.
        if (fillBitmaps)
            layer.fillRect(x, y, w, h, kBitmapPattern);
    }
    void DrawBitmapOpaque(gfx::PixelLayer& layer, int bitmap, int x, int y, int w, int h) override
    {
        // Recorded as Op::DrawBitmap with keyed false and key 0, just like a direct opaque call
        // with key 0.
        DrawBitmap(layer, bitmap, x, y, w, h, gfx::Keying::Opaque, 0);
    }
    void BlitTest(gfx::PixelLayer&) override {}
};

} // namespace views::testing
