// The BlitBuf's operations on the memory surface: lifecycle, composition and clipping, the text
// box round trip, keyed bitmaps and the text colour state.
//
// Sections:
//   ---- lifecycle
//   ---- composition and copies
//   ---- text boxes
//   ---- bitmaps and colours
//   ---- the text cache
//   ---- self-test and the null BlitBuf
#include "gfx/SurfaceBlitBuf.h"

#include "common/ErrorCodes.h"
#include "gfx/DrawingArea.h"
#include "gfx/NullBlitBuf.h"
#include "gfx/Palette.h"
#include "platform/virtual/MemoryBlitBuf.h"
#include "resources/Bitmaps.h"
#include "tests/support/OwnedLayer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace gfx::palette;

using gfx::Colour;
using gfx::PixelLayer;
using platform::MemoryBlitBuf;
using support::OwnedLayer;

// ---------------------------------------------------------------- lifecycle

TEST(SurfaceBlitBuf, InitTwiceCreatesOneSurfaceAndReleaseAllowsANewOne)
{
    MemoryBlitBuf b;
    EXPECT_EQ(b.Release(), 0); // safe before any Init
    EXPECT_EQ(b.Init(16, 8), 0);
    EXPECT_EQ(b.Init(32, 32), 0);
    EXPECT_EQ(b.surfacesCreated, 1);
    EXPECT_EQ(b.width(), 16);
    EXPECT_EQ(b.Release(), 0);
    EXPECT_FALSE(b.initialised());
    EXPECT_EQ(b.width(), 16); // the size outlives Release
    EXPECT_EQ(b.Init(16, 8), 0);
    EXPECT_EQ(b.surfacesCreated, 2);
    EXPECT_TRUE(b.initialised());
}

TEST(SurfaceBlitBuf, FailedSurfaceReportsTwoAndKeepsNothing)
{
    MemoryBlitBuf b;
    b.failNextInit = true;
    EXPECT_EQ(b.Init(16, 8), common::kErrNoSurface);
    EXPECT_FALSE(b.initialised());
    EXPECT_EQ(b.Init(0, 8), common::kErrNoSurface);
    EXPECT_EQ(b.Init(16, 8), 0);
    EXPECT_EQ(b.surfacesCreated, 1);
}

TEST(SurfaceBlitBuf, MergePaintBeforeInitAndAfterReleaseDoesNothing)
{
    MemoryBlitBuf b;
    OwnedLayer trace(8, 4, 0x1234), stat(8, 4, 0);
    b.MergePaint(trace.layer, stat.layer);
    b.BlitTest(stat.layer);
    EXPECT_TRUE(b.presented.empty());
    ASSERT_EQ(b.Init(8, 4), 0);
    b.Release();
    b.MergePaint(trace.layer, stat.layer);
    EXPECT_TRUE(b.presented.empty());
    EXPECT_EQ(b.surfacePixel(0, 0), 0);
}

// ---------------------------------------------------------------- composition and copies

TEST(SurfaceBlitBuf, OnlyExactBlackInTheStaticLayerSeesThrough)
{
    MemoryBlitBuf b;
    ASSERT_EQ(b.Init(4, 3), 0);
    OwnedLayer trace(4, 3, kMagenta), stat(4, 3, 0);
    stat.set(1, 1, 0x0001);
    stat.set(2, 2, kOrange);
    b.MergePaint(trace.layer, stat.layer);
    EXPECT_EQ(b.surfacePixel(1, 1), 0x0001);
    EXPECT_EQ(b.surfacePixel(2, 2), kOrange);
    EXPECT_EQ(b.surfacePixel(0, 0), kMagenta);
    EXPECT_EQ(b.surfacePixel(3, 2), kMagenta);
    ASSERT_EQ(b.presented.size(), 1u);
    EXPECT_EQ(b.presented[0].w, 4);
    EXPECT_EQ(b.presented[0].h, 3);
}

TEST(SurfaceBlitBuf, OversizedRectangleComposesTheInsideAndPresentsTheRequest)
{
    struct Case {
        int x, y, w, h;
    };
    // Larger than the frame, reaching past every edge, and starting before the frame.
    const Case cases[] = {{0, 0, 100, 100}, {2, 1, 1000, 1000}, {-3, -2, 7, 5}, {5, 5, -4, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        MemoryBlitBuf b;
        ASSERT_EQ(b.Init(8, 6), 0);
        OwnedLayer lower(8, 6, 0x0F0F), upper(6, 4, 0); // the upper layer is the smaller one
        b.MergePaintRect(lower.layer, upper.layer, c.x, c.y, c.w, c.h);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool inside =
                    x >= c.x && y >= c.y && x < c.x + c.w && y < c.y + c.h && x < 6 && y < 4;
                EXPECT_EQ(b.surfacePixel(x, y), inside ? 0x0F0F : 0) << x << "," << y;
            }
        }
        ASSERT_EQ(b.presented.size(), 1u);
        EXPECT_EQ(b.presented[0].x, c.x);
        EXPECT_EQ(b.presented[0].y, c.y);
        EXPECT_EQ(b.presented[0].w, c.w);
        EXPECT_EQ(b.presented[0].h, c.h);
    }
}

TEST(SurfaceBlitBuf, CopiesAreKeyedAndClippedToLayerAndSurface)
{
    MemoryBlitBuf b;
    ASSERT_EQ(b.Init(6, 4), 0);
    OwnedLayer src(8, 3, 0x1111);
    src.set(1, 1, kBlack);
    src.set(2, 1, 0x2222);
    b.PutBuffer(src.layer, -5, -5, 100, 100, gfx::Keying::Opaque,
                0); // bad rectangle: clipped, no stray write
    EXPECT_EQ(b.surfacePixel(5, 2), 0x1111);
    EXPECT_EQ(b.surfacePixel(5, 3), 0); // below the source layer
    OwnedLayer over(6, 4, 0x3333);
    over.set(1, 1, kBlack);
    b.PutBuffer(over.layer, 0, 0, 6, 4, gfx::Keying::SkipKeyColour, kBlack);
    EXPECT_EQ(b.surfacePixel(1, 1), kBlack); // kept: the source's own 0 at (1, 1)
    EXPECT_EQ(b.surfacePixel(2, 1), 0x3333);

    OwnedLayer dst(3, 3, 0x7777);
    b.GetBuffer(dst.layer, 0, 0, 50, 50, gfx::Keying::SkipKeyColour, kBlack);
    EXPECT_EQ(dst.at(1, 1), 0x7777); // surface 0 skipped when keyed
    EXPECT_EQ(dst.at(2, 2), 0x3333);
    b.GetBuffer(dst.layer, 1, 1, 9, 9, gfx::Keying::Opaque, 0);
    EXPECT_EQ(dst.at(1, 1), kBlack);
    b.GetBuffer(dst.layer, 3, 0, 1, 1, gfx::Keying::Opaque, 0); // wholly outside the layer: nothing
    PixelLayer unbound;
    b.PutBuffer(unbound, 0, 0, 6, 4, gfx::Keying::Opaque, 0);
    b.GetBuffer(unbound, 0, 0, 6, 4, gfx::Keying::Opaque, 0);
}

// ---------------------------------------------------------------- text boxes

// Renders text as a filled block that spills two pixels past the box on every side.
class SpillingBlitBuf : public MemoryBlitBuf {
protected:
    void renderText(const char* text, int length, int x, int y, int w, int h, gfx::TextAlign align,
                    gfx::TextFont font, const gfx::TextStyle& style) override
    {
        MemoryBlitBuf::renderText(text, length, x, y, w, h, align, font, style);
        for (int r = std::max(0, y - 2); r < std::min(height(), y + h + 2); ++r) {
            for (int c = std::max(0, x - 2); c < std::min(width(), x + w + 2); ++c) {
                surfaceRow(r)[c] = style.foreground;
            }
        }
    }
};

TEST(SurfaceBlitBuf, TextBoxIsNarrowedToLayerAndSurfaceAndClippedInTheLayer)
{
    SpillingBlitBuf b;
    ASSERT_EQ(b.Init(240, 40), 0);
    OwnedLayer layer(240, 40, 0x0101);
    b.SetTextColour(1, kYellow);
    b.DrawTextBox(layer.layer, "+12.3 cent", 240 - 50, 10, 80, 15, 0, 1);
    ASSERT_EQ(b.texts.size(), 1u);
    const MemoryBlitBuf::TextCall& t = b.texts[0];
    EXPECT_EQ(t.x, 190);
    EXPECT_EQ(t.w, 50); // right alignment therefore aligns to x + 50, the frame's edge
    EXPECT_EQ(t.h, 15);
    EXPECT_EQ(t.align, gfx::TextAlign::Right);
    EXPECT_EQ(t.font, gfx::TextFont::Default);
    EXPECT_EQ(layer.at(190, 10), kYellow);
    EXPECT_EQ(layer.at(239, 24), kYellow);
    EXPECT_EQ(layer.at(189, 10), 0x0101); // the spill stays on the surface
    EXPECT_EQ(layer.at(190, 9), 0x0101);
    EXPECT_EQ(layer.at(190, 25), 0x0101);
    EXPECT_EQ(b.surfacePixel(188, 9), kYellow);

    b.DrawTextBox(layer.layer, "x", 10, 30, 20, 30, -1, 1); // only 10 rows left in the layer
    EXPECT_EQ(b.texts.back().h, 10);
    EXPECT_EQ(b.texts.back().align, gfx::TextAlign::Left);
    b.DrawTextBox(layer.layer, "x", 250, 0, 20, 10, -1, 1); // empty box: nothing rendered
    EXPECT_EQ(b.texts.size(), 2u);
}

TEST(SurfaceBlitBuf, TextKeepsTheLayerAsBackgroundAndIsCutAtEightyCharacters)
{
    MemoryBlitBuf b;
    ASSERT_EQ(b.Init(64, 32), 0);
    OwnedLayer layer(64, 32, 0x4444);
    layer.set(3, 3, 0x5555);
    const std::string longText(81, 'a');
    b.DrawFontText(layer.layer, 2, (longText.substr(0, 79) + "bc").c_str(), 0, 0, 64, 20);
    ASSERT_EQ(b.texts.size(), 1u);
    EXPECT_EQ(b.texts[0].text, longText.substr(0, 79) + "b");
    EXPECT_EQ(b.texts[0].font, gfx::TextFont::Program);
    EXPECT_EQ(b.texts[0].align, gfx::TextAlign::Left);
    EXPECT_EQ(layer.at(3, 3), 0x5555); // the round trip returns the layer's own pixels
    EXPECT_EQ(layer.at(10, 10), 0x4444);
    b.DrawPlainText(layer.layer, nullptr, 0, 0, 10, 10);
    EXPECT_EQ(b.texts.back().text, "");
    EXPECT_EQ(b.texts.back().font, gfx::TextFont::Default);
}

TEST(SurfaceBlitBuf, TextColoursPersistAndTransparencySticks)
{
    MemoryBlitBuf b;
    ASSERT_EQ(b.Init(32, 16), 0);
    OwnedLayer layer(32, 16);
    EXPECT_FALSE(b.textStyle().transparent); // a fresh surface draws opaque black on white
    EXPECT_EQ(b.textStyle().foreground, kBlack);
    EXPECT_EQ(b.textStyle().background, kWhite);
    b.SetTextColours(2, kBlue, kWhite);
    b.DrawPlainText(layer.layer, "a", 0, 0, 10, 10);
    b.SetTextColour(1, kLightCyan);
    b.DrawPlainText(layer.layer, "b", 0, 0, 10, 10);
    b.SetTextColours(2, kRed, kBlack);
    b.DrawPlainText(layer.layer, "c", 0, 0, 10, 10);
    ASSERT_EQ(b.texts.size(), 3u);
    EXPECT_FALSE(b.texts[0].style.transparent);
    EXPECT_EQ(b.texts[0].style.foreground, kBlue);
    EXPECT_TRUE(b.texts[1].style.transparent);
    EXPECT_EQ(b.texts[1].style.foreground, kLightCyan);
    EXPECT_EQ(b.texts[1].style.background, kWhite); // SetTextColour leaves the background colour
    EXPECT_TRUE(b.texts[2].style.transparent);      // SetTextColours leaves the mode
    EXPECT_EQ(b.texts[2].style.foreground, kRed);
    EXPECT_EQ(b.texts[2].style.background, kBlack);
    b.Release();
    ASSERT_EQ(b.Init(32, 16), 0);
    EXPECT_FALSE(b.textStyle().transparent); // a new surface starts opaque
}

// ---------------------------------------------------------------- bitmaps and colours

TEST(SurfaceBlitBuf, KeyedBitmapKeepsTheLayerWhereTheBitmapIsBlack)
{
    MemoryBlitBuf b;
    ASSERT_EQ(b.Init(40, 220), 0);
    OwnedLayer keyed(40, 220, 0x1234), opaque(40, 220, 0x1234);
    b.DrawBitmap(keyed.layer, resources::kCentScaleBitmap, 5, 6, 17, 207,
                 gfx::Keying::SkipKeyColour, 0);
    b.DrawBitmapOpaque(opaque.layer, resources::kCentScaleBitmap, 5, 6, 17, 207);
    // (5 + 0, 6 + 0) is black in the scale, (5 + 13, 6 + 50) on its white bar.
    EXPECT_EQ(keyed.at(5, 6), 0x1234);
    EXPECT_EQ(opaque.at(5, 6), kBlack);
    EXPECT_EQ(keyed.at(18, 56), kWhite);
    EXPECT_EQ(opaque.at(18, 56), kWhite);
    EXPECT_EQ(keyed.at(4, 6), 0x1234); // outside the rectangle either way
    EXPECT_EQ(opaque.at(22, 6), 0x1234);
    // An unknown bitmap leaves the layer alone; one past the surface edge is clipped.
    OwnedLayer other(40, 220, 0x2222);
    b.DrawBitmap(other.layer, 999, 0, 0, 40, 220, gfx::Keying::Opaque, 0);
    EXPECT_EQ(other.at(0, 0), 0x2222);
    b.DrawBitmap(other.layer, resources::kSpiralBitmap, 30, 100, 218, 232, gfx::Keying::Opaque, 0);
    EXPECT_EQ(other.at(29, 100), 0x2222);
}

TEST(SurfaceBlitBuf, ColourConversionLeftAlignsEachChannel)
{
    struct Case {
        Colour c;
        uint32_t rgb;
    };
    const Case cases[] = {{0xFFE0, 0x00FCF8}, {0xFFFF, 0xF8FCF8}, {0x001F, 0xF80000},
                          {0xCB00, 0x0060C8}, {0x0000, 0x000000}, {0x0821, 0x080408}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(gfx::ToRgb24(c.c), c.rgb);
    }
    EXPECT_EQ(gfx::Rgb24Red(gfx::ToRgb24(0xFFE0)), 0xF8u);
    EXPECT_EQ(gfx::Rgb24Green(gfx::ToRgb24(0xFFE0)), 0xFCu);
    EXPECT_EQ(gfx::Rgb24Blue(gfx::ToRgb24(0xFFE0)), 0x00u);
}

// ---------------------------------------------------------------- the text cache

// Renders text as a mix of each pixel under it with everything the render depends on, into the
// box and a pixel past it on every side, so a result taken from the wrong key shows.
class MixingBlitBuf : public MemoryBlitBuf {
public:
    explicit MixingBlitBuf(bool cached) { setTextCache(cached); }

protected:
    void renderText(const char* text, int length, int x, int y, int w, int h, gfx::TextAlign align,
                    gfx::TextFont font, const gfx::TextStyle& style) override
    {
        MemoryBlitBuf::renderText(text, length, x, y, w, h, align, font, style);
        uint32_t seed = 2166136261u;
        for (int i = 0; i < length; ++i) {
            seed = (seed ^ static_cast<unsigned char>(text[i])) * 16777619u;
        }
        seed ^= static_cast<uint32_t>(style.foreground) << 1 ^ style.background << 7 ^
                (style.transparent ? 1u : 0u) ^ (align == gfx::TextAlign::Right ? 2u : 0u) ^
                (font == gfx::TextFont::Program ? 4u : 0u);
        for (int r = std::max(0, y - 1); r < std::min(height(), y + h + 1); ++r) {
            for (int c = std::max(0, x - 1); c < std::min(width(), x + w + 1); ++c) {
                const uint32_t v =
                    (surfaceRow(r)[c] * 31u + seed + static_cast<uint32_t>(r * w + c));
                surfaceRow(r)[c] = static_cast<uint16_t>(v ^ v >> 16);
            }
        }
    }
};

// The cache against a render of every text: a table of texts, boxes, fonts, styles and
// backgrounds, with the expected hits; the layers must match at every step, and each surface
// holds in the box what it held before.
TEST(SurfaceBlitBuf, TextCacheGivesWhatARenderGives)
{
    enum class Slot { Font, Left, Right, Plain };
    enum class Style { Keep, Colours, Colour };
    struct Step {
        int fill; // the box is filled with this first; -1 keeps the layer as it is
        Slot slot;
        const char* text;
        int x, y, w, h;
        Style style;
        Colour fg, bg;
        bool hit;
    };
    const Step steps[] = {
        {0, Slot::Font, "A", 15, 2, 50, 29, Style::Colour, kYellow, 0, false},
        {0, Slot::Font, "A", 15, 2, 50, 29, Style::Keep, 0, 0, true},
        {-1, Slot::Font, "A", 15, 2, 50, 29, Style::Keep, 0, 0, false},     // over its own result
        {0x0841, Slot::Font, "A", 15, 2, 50, 29, Style::Keep, 0, 0, false}, // another background
        {0, Slot::Font, "A", 15, 2, 50, 29, Style::Keep, 0, 0, true},
        {0, Slot::Left, "A", 15, 2, 50, 29, Style::Keep, 0, 0, false},  // another font
        {0, Slot::Right, "A", 15, 2, 50, 29, Style::Keep, 0, 0, false}, // another alignment
        {0, Slot::Font, "A", 16, 2, 50, 29, Style::Keep, 0, 0, false},  // another place
        {0, Slot::Font, "A", 15, 2, 49, 29, Style::Keep, 0, 0, false},  // another size
        {0, Slot::Font, "A#", 15, 2, 50, 29, Style::Keep, 0, 0, false}, // a longer text
        {0, Slot::Font, "B", 15, 2, 50, 29, Style::Keep, 0, 0, false},
        {0, Slot::Font, "A", 15, 2, 50, 29, Style::Colour, 0x07FF, 0, false}, // another colour
        {0, Slot::Font, "A", 15, 2, 50, 29, Style::Colour, kYellow, 0, true},
        {0, Slot::Plain, "+1.0 cent", 70, 17, 80, 14, Style::Colours, kYellow, 0x1234, false},
        {0, Slot::Plain, "+1.0 cent", 70, 17, 80, 14, Style::Colours, kYellow, 0x4321, false},
        {0, Slot::Plain, "+1.0 cent", 70, 17, 80, 14, Style::Colours, kYellow, 0x1234, true},
        {0, Slot::Right, " 82.4 Hz", 200, 17, 75, 14, Style::Keep, 0, 0, false}, // narrowed to 40
        {0, Slot::Right, " 82.4 Hz", 200, 17, 90, 14, Style::Keep, 0, 0, true},  // the same box
        {0, Slot::Plain, "", 0, 0, 10, 10, Style::Keep, 0, 0, false},
        {0, Slot::Plain, "", 0, 0, 10, 10, Style::Keep, 0, 0, true},
        {0, Slot::Plain, "big", 0, 0, 64, 33, Style::Keep, 0, 0, false}, // 2112 pixels: uncached
        {0, Slot::Plain, "big", 0, 0, 64, 33, Style::Keep, 0, 0, false},
        {0, Slot::Plain, "edge", -1, 0, 20, 10, Style::Keep, 0, 0, false}, // starts outside
    };
    MixingBlitBuf cached(true), plain(false);
    ASSERT_EQ(cached.Init(240, 40), 0);
    ASSERT_EQ(plain.Init(240, 40), 0);
    OwnedLayer a(240, 40), b(240, 40);
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        a.pixels[i] = b.pixels[i] = static_cast<uint16_t>(i * 40503u);
    }
    uint64_t hits = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.text) + " at step " + std::to_string(&s - steps));
        // What each surface holds in the box before: the round trip puts it back.
        const auto surfaceBox = [&](const MixingBlitBuf& blit) {
            std::vector<Colour> box;
            for (int y = std::max(s.y, 0); y < std::min(s.y + s.h, 40); ++y) {
                for (int x = std::max(s.x, 0); x < std::min(s.x + s.w, 240); ++x) {
                    box.push_back(blit.surfacePixel(x, y));
                }
            }
            return box;
        };
        const std::vector<Colour> cachedBefore = surfaceBox(cached);
        const std::vector<Colour> plainBefore = surfaceBox(plain);
        for (MixingBlitBuf* blit : {&cached, &plain}) {
            OwnedLayer& l = blit == &cached ? a : b;
            if (s.fill >= 0) {
                l.layer.fillRect(s.x, s.y, s.w, s.h, static_cast<Colour>(s.fill));
            }
            if (s.style == Style::Colours) {
                blit->SetTextColours(2, s.fg, s.bg);
            } else if (s.style == Style::Colour) {
                blit->SetTextColour(1, s.fg);
            }
            switch (s.slot) {
            case Slot::Font:
                blit->DrawFontText(l.layer, 1, s.text, s.x, s.y, s.w, s.h);
                break;
            case Slot::Left:
                blit->DrawTextBox(l.layer, s.text, s.x, s.y, s.w, s.h, -1, 1);
                break;
            case Slot::Right:
                blit->DrawTextBox(l.layer, s.text, s.x, s.y, s.w, s.h, 0, 1);
                break;
            case Slot::Plain:
                blit->DrawPlainText(l.layer, s.text, s.x, s.y, s.w, s.h);
                break;
            }
        }
        hits += s.hit;
        ASSERT_EQ(cached.textCacheHits(), hits);
        ASSERT_EQ(cached.texts.size() + hits, plain.texts.size());
        ASSERT_EQ(a.pixels, b.pixels);
        ASSERT_EQ(surfaceBox(cached), cachedBefore);
        ASSERT_EQ(surfaceBox(plain), plainBefore);
    }
    EXPECT_GT(hits, 0u);
    EXPECT_FALSE(MemoryBlitBuf().textCacheOn()); // a recording surface sees every text
}

// Seventeen texts in sixteen entries: the least recently used one goes, and a hit counts as a
// use. Init and Release forget everything; turning the cache off renders every text again.
TEST(SurfaceBlitBuf, TextCacheEvictsTheLeastRecentlyUsedAndForgetsOnInit)
{
    MixingBlitBuf b(true);
    ASSERT_EQ(b.Init(64, 16), 0);
    OwnedLayer layer(64, 16);
    const auto draw = [&](int n) {
        const std::string text = std::to_string(n);
        layer.layer.fillRect(0, 0, 40, 12, 0);
        const size_t renders = b.texts.size();
        b.DrawPlainText(layer.layer, text.c_str(), 0, 0, 40, 12);
        return b.texts.size() == renders; // true: a hit
    };
    ASSERT_EQ(gfx::kTextCacheEntries, 16);
    for (int n = 1; n <= 16; ++n) {
        ASSERT_FALSE(draw(n));
    }
    EXPECT_TRUE(draw(1));   // 2 is now the least recently used
    EXPECT_FALSE(draw(17)); // takes 2's entry
    EXPECT_TRUE(draw(1));
    EXPECT_TRUE(draw(3));
    EXPECT_FALSE(draw(2)); // takes 4's entry
    EXPECT_FALSE(draw(4));
    EXPECT_TRUE(draw(17));
    b.Release();
    ASSERT_EQ(b.Init(64, 16), 0);
    EXPECT_EQ(b.textCacheHits(), 0u);
    EXPECT_FALSE(draw(17));
    EXPECT_TRUE(draw(17));
    b.setTextCache(false);
    EXPECT_FALSE(draw(17));
    b.setTextCache(true);
    EXPECT_FALSE(draw(17)); // the entries went with the cache
    EXPECT_TRUE(draw(17));
}

// ---------------------------------------------------------------- self-test and the null BlitBuf

TEST(SurfaceBlitBuf, BlitTestDrawsItsTextAndPresentsItsRectangle)
{
    MemoryBlitBuf b;
    ASSERT_EQ(b.Init(gfx::kDrawingWidth, gfx::kDrawingHeight), 0);
    OwnedLayer layer(gfx::kDrawingWidth, gfx::kDrawingHeight);
    b.BlitTest(layer.layer);
    ASSERT_EQ(b.texts.size(), 1u);
    EXPECT_EQ(b.texts[0].text, "BlitTest: Blue on White, Overlay");
    EXPECT_EQ(b.texts[0].x, 10);
    EXPECT_EQ(b.texts[0].y, 40);
    EXPECT_EQ(b.texts[0].w, 220);
    EXPECT_EQ(b.texts[0].h, 40);
    EXPECT_EQ(b.texts[0].style.foreground, kBlue);
    EXPECT_EQ(b.texts[0].style.background, kWhite);
    ASSERT_EQ(b.presented.size(), 1u);
    EXPECT_EQ(b.presented[0].x, 7);
    EXPECT_EQ(b.presented[0].y, 37);
    EXPECT_EQ(b.presented[0].w, 223);
    EXPECT_EQ(b.presented[0].h, 43);
    // The self-test page reached the surface's rectangle.
    EXPECT_EQ(b.surfacePixel(20, 60), layer.at(20, 60));
}

TEST(NullBlitBuf, InitSucceedsAndNothingIsDrawn)
{
    gfx::NullBlitBuf b;
    EXPECT_EQ(b.Init(gfx::kDrawingWidth, gfx::kDrawingHeight), 0);
    EXPECT_TRUE(b.initialised());
    OwnedLayer layer(gfx::kDrawingWidth, gfx::kDrawingHeight, 0x1234),
        trace(gfx::kDrawingWidth, gfx::kDrawingHeight, 0x4321);
    b.SetTextColour(1, kYellow);
    b.DrawFontText(layer.layer, 1, "A4", 0, 0, 50, 20);
    b.DrawTextBox(layer.layer, "+0.0 cent", 0, 0, 80, 20, 0, 1);
    b.DrawBitmap(layer.layer, resources::kSpiralBitmap, 0, 0, 218, 232, gfx::Keying::Opaque, 0);
    b.BlitTest(layer.layer);
    b.MergePaint(trace.layer, layer.layer);
    EXPECT_EQ(layer.pixels,
              std::vector<uint16_t>(gfx::kDrawingWidth * gfx::kDrawingHeight, 0x1234));
    EXPECT_EQ(b.Release(), 0);
    EXPECT_FALSE(b.initialised());
}

} // namespace
