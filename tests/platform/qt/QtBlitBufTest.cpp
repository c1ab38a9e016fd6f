// The Qt BlitBuf on the offscreen platform: real text lands in the layer inside its box only,
// alignment, opaque and transparent backgrounds, repeatable renders, presentation and bitmaps.
//
// Sections:
//   ---- the fixture
//   ---- the surface and text
//   ---- the text cache
//   ---- odd sizes, fonts and bitmaps
#include "platform/qt/QtBlitBuf.h"

#include "gfx/Palette.h"
#include "resources/Bitmaps.h"
#include "tests/support/OwnedLayer.h"
#include "views/Layout.h"
#include "views/NoteReadout.h"

#include <QGuiApplication>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

// ---------------------------------------------------------------- the fixture

// Fontconfig keeps its caches until the process ends and Qt never frees them: not our leaks.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

using namespace gfx::palette;
constexpr int kWidth = gfx::kDrawingWidth;
constexpr int kHeight = gfx::kDrawingHeight;
constexpr views::Point kCentre = views::kLayout.spiralCentre;
constexpr gfx::Colour kLeftAlone = 0x1111; // no view draws it: where it stays, nothing drew
using gfx::PixelLayer;
using platform::QtBlitBuf;

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "qt_blitbuf_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    static_cast<void>(app);
}

using support::OwnedLayer;

// The bounding box of the pixels that differ from background; count 0 if none.
struct Ink {
    int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Ink FindInk(const OwnedLayer& l, uint16_t background)
{
    Ink ink;
    for (int y = 0; y < l.layer.height; ++y) {
        for (int x = 0; x < l.layer.width; ++x) {
            if (l.at(x, y) != background) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
        }
    }
    return ink;
}

struct Recorder : platform::PresentTarget {
    std::vector<std::array<int, 4>> rects;
    void present(int x, int y, int w, int h) override { rects.push_back({x, y, w, h}); }
};

class QtBlitBufTest : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_EQ(blit.Init(kWidth, kHeight), 0);
        blit.setPresentTarget(&recorder);
    }
    QtBlitBuf blit;
    Recorder recorder;
};

// ---------------------------------------------------------------- the surface and text

TEST_F(QtBlitBufTest, SurfaceIsAnRgb565ImageOfTheFrame)
{
    EXPECT_EQ(blit.surface().format(), QImage::Format_RGB16);
    EXPECT_EQ(blit.surface().width(), kWidth);
    EXPECT_EQ(blit.surface().height(), kHeight);
    EXPECT_EQ(blit.programFont().pixelSize(), 20);
    EXPECT_EQ(blit.defaultFont().pixelSize(), 11);
    EXPECT_EQ(blit.programFont().family(), "DejaVu Sans");
    blit.Release();
    EXPECT_TRUE(blit.surface().isNull());
}

TEST_F(QtBlitBufTest, TextLandsInsideItsBoxOnly)
{
    OwnedLayer layer(kWidth, kHeight);
    blit.SetTextColour(1, kYellow);
    // A box far too narrow for the text: what spills past it must not reach the layer.
    blit.DrawFontText(layer.layer, 1, "WWWWWWWW", 15, 234, 30, 12);
    const Ink ink = FindInk(layer, 0);
    ASSERT_GT(ink.count, 20);
    EXPECT_GE(ink.left, 15);
    EXPECT_LE(ink.right, 44);
    EXPECT_GE(ink.top, 234);
    EXPECT_LE(ink.bottom, 245);
    EXPECT_EQ(ink.right, 44);                         // it did reach the box's edge
    EXPECT_EQ(layer.at(ink.left, ink.top) & 0x1F, 0); // yellow has no blue
}

TEST_F(QtBlitBufTest, AlignmentIsToTheNarrowedBox)
{
    OwnedLayer left(kWidth, kHeight), right(kWidth, kHeight);
    blit.SetTextColour(1, kWhite);
    blit.DrawTextBox(left.layer, "+0.0", 190, 249, 80, 14, -1, 1);
    blit.DrawTextBox(right.layer, "+0.0", 190, 249, 80, 14, 0, 1);
    const Ink l = FindInk(left, 0), r = FindInk(right, 0);
    ASSERT_GT(l.count, 10);
    ASSERT_GT(r.count, 10);
    EXPECT_LE(l.left, 192);  // left-aligned text starts at the box's left edge
    EXPECT_GE(r.right, 236); // right-aligned text ends at x + 50 = 240, the frame's edge
    EXPECT_GT(r.left, l.left + 5);
    EXPECT_LE(l.top, 252);       // at the top of the box
    EXPECT_EQ(l.count, r.count); // the same glyphs, moved
}

TEST_F(QtBlitBufTest, TwoRendersAreIdentical)
{
    // Without the text cache both renders are Qt's own: with it the second would be a copy of
    // the first.
    blit.setTextCache(false);
    OwnedLayer a(kWidth, kHeight), b(kWidth, kHeight);
    blit.SetTextColour(1, kLightCyan);
    blit.DrawFontText(a.layer, 1, "A#", 15, 234, 50, 29);
    blit.DrawTextBox(a.layer, " 82.4 Hz", 150, 249, 75, 14, 0, 1);
    blit.DrawFontText(b.layer, 1, "A#", 15, 234, 50, 29);
    blit.DrawTextBox(b.layer, " 82.4 Hz", 150, 249, 75, 14, 0, 1);
    EXPECT_EQ(blit.textCacheHits(), 0u);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_GT(FindInk(a, 0).count, 30);
}

TEST_F(QtBlitBufTest, OpaqueUntilSetTextColourMakesItTransparent)
{
    OwnedLayer opaque(kWidth, kHeight), transparent(kWidth, kHeight);
    blit.SetTextColours(2, kBlue, kWhite);
    blit.DrawPlainText(opaque.layer, "BlitTest", 10, 40, 220, 40);
    blit.SetTextColour(1, kBlue);
    blit.SetTextColours(2, kBlue, kWhite); // leaves the background transparent
    blit.DrawPlainText(transparent.layer, "BlitTest", 10, 40, 220, 40);
    int white = 0;
    for (uint16_t p : opaque.pixels) {
        white += p == kWhite;
    }
    EXPECT_GT(white, 50);
    for (uint16_t p : transparent.pixels) {
        ASSERT_NE(p, kWhite);
    }
    EXPECT_GT(FindInk(transparent, 0).count, 10);
}

// The readout blackens its note boxes only from the first row the program font inks: every
// note it can name, with its octave, leaves the rows above (the box's leading, where the spiral's
// lowest label reaches) as they were.
TEST_F(QtBlitBufTest, TheReadoutsNotesLeaveTheLeadingOfTheirBoxAlone)
{
    OwnedLayer layer(kWidth, kHeight, kLeftAlone), frame(kWidth, kHeight);
    views::NoteReadout readout{blit, layer.layer, frame.layer};
    const views::Box& strip = views::kLayout.readout;
    readout.init(strip.x, strip.y + strip.height, strip.width, strip.height);
    const int inkTop = strip.y + 2 + views::kNoteInkTop;
    int lowestFirstRow = kHeight;
    for (int note = -128; note < 128; ++note) {
        readout.show(note, 0.0f, 440.0f, views::NoteColour::Heard, views::FrequencyFrame::None);
        for (int y = 0; y < kHeight && y < lowestFirstRow; ++y) {
            for (int x = 15; x < 65; ++x) {
                const uint16_t c = layer.at(x, y);
                if (c != kLeftAlone && c != 0)
                    lowestFirstRow = y;
            }
        }
    }
    EXPECT_EQ(lowestFirstRow, inkTop) << "the glyphs start elsewhere in their box";
    for (int y = 0; y < inkTop; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(layer.at(x, y), kLeftAlone) << x << "," << y;
        }
    }
}

// ---------------------------------------------------------------- the text cache

// The text cache against Qt rendering every text: readout-like boxes, repeated (hits), over a
// changed background, in another colour, opaque and transparent, and past the sixteen entries
// (evictions). After every text the two layers are equal, and so are the surfaces in the box.
TEST_F(QtBlitBufTest, CachedTextsEqualRenderedTexts)
{
    QtBlitBuf plain;
    ASSERT_EQ(plain.Init(kWidth, kHeight), 0);
    plain.setTextCache(false);
    ASSERT_TRUE(blit.textCacheOn());
    OwnedLayer a(kWidth, kHeight), b(kWidth, kHeight);
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        a.pixels[i] = b.pixels[i] = static_cast<uint16_t>(i % 97 == 0 ? 0x8410 : 0);
    }
    enum class Op { Note, Numbers, Plain, Colour, Colours, Background };
    struct Step {
        Op op;
        const char* text;
        gfx::Colour colour, background;
    };
    std::vector<Step> steps = {
        {Op::Colour, nullptr, kYellow, 0},
        {Op::Note, "A", 0, 0},
        {Op::Numbers, "+3.2 cent", 0, 0},
        {Op::Note, "A", 0, 0},
        {Op::Numbers, "+3.2 cent", 0, 0},
        {Op::Background, nullptr, 0x0821, 0},
        {Op::Note, "A", 0, 0},
        {Op::Numbers, "+3.2 cent", 0, 0},
        {Op::Background, nullptr, 0, 0},
        {Op::Colour, nullptr, 0x07FF, 0},
        {Op::Note, "A", 0, 0},
        {Op::Colour, nullptr, kYellow, 0},
        {Op::Note, "A", 0, 0},
        {Op::Colours, nullptr, kBlue, kWhite},
        {Op::Plain, "BlitTest", 0, 0},
        {Op::Plain, "BlitTest", 0, 0},
    };
    // Twenty cents readings then the first again: evicted by then, so rendered anew.
    static char cents[20][16];
    for (int i = 0; i < 20; ++i) {
        std::snprintf(cents[i], sizeof cents[i], "%+6.1f cent", i * 0.1);
        steps.push_back({Op::Numbers, cents[i], 0, 0});
    }
    steps.push_back({Op::Numbers, cents[0], 0, 0});
    steps.push_back({Op::Numbers, cents[19], 0, 0});

    uint16_t background = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(i);
        for (QtBlitBuf* bb : {&blit, &plain}) {
            OwnedLayer& l = bb == &blit ? a : b;
            switch (s.op) {
            case Op::Colour:
                bb->SetTextColour(1, s.colour);
                break;
            case Op::Colours:
                bb->SetTextColours(2, s.colour, s.background);
                break;
            case Op::Background:
                background = s.colour;
                break;
            case Op::Note: // the readout's octave and letter boxes, the letter's over the octave's
                l.layer.fillRect(15, 234, 50, 29, background);
                bb->DrawFontText(l.layer, 1, "2", 45, 234, 20, 29);
                bb->DrawFontText(l.layer, 1, s.text, 15, 234, 50, 29);
                break;
            case Op::Numbers:
                l.layer.fillRect(70, 249, 155, 14, background);
                bb->DrawTextBox(l.layer, s.text, 70, 249, 80, 14, 0, 1);
                bb->DrawTextBox(l.layer, " 82.4 Hz", 150, 249, 75, 14, 0, 1);
                break;
            case Op::Plain:
                l.layer.fillRect(10, 40, 60, 20, background);
                bb->DrawPlainText(l.layer, s.text, 10, 40, 60, 20);
                break;
            }
        }
        ASSERT_EQ(a.pixels, b.pixels);
        for (int y = 234; y < 263; ++y) {
            for (int x = 15; x < 225; ++x) {
                ASSERT_EQ(blit.surfacePixel(x, y), plain.surfacePixel(x, y)) << x << "," << y;
            }
        }
    }
    // Hits: the note and numbers repeated (2 + 2), the note after its colour came back (2), the
    // second BlitTest (1), " 82.4 Hz" beside each of the twenty-two cents after its first (21),
    // and the last cents, still cached when the first came back (1).
    EXPECT_EQ(blit.textCacheHits(), 2u + 2u + 2u + 1u + 21u + 1u);
    EXPECT_EQ(plain.textCacheHits(), 0u);
    EXPECT_GT(FindInk(a, 0).count, 100);
}

// ---------------------------------------------------------------- odd sizes, fonts and bitmaps

TEST_F(QtBlitBufTest, OddWidthSurfaceKeepsRowsApart)
{
    QtBlitBuf odd;
    ASSERT_EQ(odd.Init(101, 5), 0);
    OwnedLayer lower(101, 5), upper(101, 5);
    for (size_t i = 0; i < upper.pixels.size(); ++i) {
        upper.pixels[i] = static_cast<uint16_t>(i + 1);
    }
    odd.MergePaint(lower.layer, upper.layer);
    for (int y = 0; y < 5; ++y) {
        const uint16_t* row = reinterpret_cast<const uint16_t*>(odd.surface().constScanLine(y));
        for (int x = 0; x < 101; ++x) {
            ASSERT_EQ(row[x], upper.at(x, y)) << x << "," << y;
            ASSERT_EQ(odd.surfacePixel(x, y), upper.at(x, y));
        }
    }
}

TEST_F(QtBlitBufTest, MissingFontFilesFallBackAndStillDrawText)
{
    QtBlitBuf other("/nonexistent/Bookdings.ttf", "/nonexistent/plain.ttf");
    ASSERT_EQ(other.Init(100, 40), 0);
    EXPECT_EQ(other.programFont().pixelSize(), 20);
    OwnedLayer layer(100, 40);
    other.SetTextColour(1, kYellow);
    other.DrawFontText(layer.layer, 1, "A4", 0, 0, 100, 40);
    EXPECT_GT(FindInk(layer, 0).count, 10);
}

TEST_F(QtBlitBufTest, MergePaintPresentsAndBitmapsMatchTheResource)
{
    OwnedLayer trace(kWidth, kHeight, kGreen), stat(kWidth, kHeight);
    blit.DrawBitmap(stat.layer, resources::kSpiralBitmap, kCentre.x - 121, kCentre.y - 128, 218,
                    232, gfx::Keying::Opaque, 0);
    resources::DecodedBitmap spiral;
    ASSERT_TRUE(resources::LoadBitmap(resources::kSpiralBitmap, spiral));
    for (int y = 7; y < 7 + 232; y += 7) {
        for (int x = 0; x < 217; x += 5) {
            ASSERT_EQ(stat.at(x, y), spiral.pixels[(y - 7) * 218 + x + 1]) << x << "," << y;
        }
    }
    blit.MergePaint(trace.layer, stat.layer);
    ASSERT_EQ(recorder.rects.size(), 1u);
    EXPECT_EQ(recorder.rects[0], (std::array<int, 4>{0, 0, kWidth, kHeight}));
    const QImage& s = blit.surface();
    const uint16_t* row = reinterpret_cast<const uint16_t*>(s.constScanLine(kCentre.y));
    EXPECT_EQ(row[119], kOrange); // the spiral's centre dot over the trace
    EXPECT_EQ(row[100], kGreen);  // black in the picture lets the trace through
    // The window is told only what changed since it was last told: nothing for the same picture
    // composed again, then the one pixel that changed inside the rectangle.
    blit.MergePaintRect(trace.layer, stat.layer, 200, 200, 100, 100);
    blit.Present(7, 37, 223, 43);
    EXPECT_EQ(recorder.rects.size(), 1u);
    trace.pixels[size_t{250} * kWidth + 230] = 0xFFFF; // beside the spiral, where the trace shows
    blit.MergePaintRect(trace.layer, stat.layer, 200, 200, 100, 100);
    ASSERT_EQ(recorder.rects.size(), 2u);
    EXPECT_EQ(recorder.rects[1], (std::array<int, 4>{230, 250, 1, 1}));
}

// A text's round trip leaves the surface as it was inside its box; the window is told of what the
// text drew past the box, and of nothing when it drew nothing there.
TEST_F(QtBlitBufTest, TheWindowIsToldOfWhatATextSpilledPastItsBox)
{
    OwnedLayer layer(kWidth, kHeight);
    blit.Present(0, 0, kWidth, kHeight); // all of a new surface
    recorder.rects.clear();
    blit.SetTextColour(1, kYellow);
    blit.DrawFontText(layer.layer, 1, "A", 50, 50, 100, 40);
    blit.Present(0, 0, kWidth, kHeight);
    EXPECT_TRUE(recorder.rects.empty());
    const QRect box(50, 150, 30, 25);
    blit.DrawFontText(layer.layer, 1, "a text far longer than its box", box.x(), box.y(),
                      box.width(), box.height());
    blit.Present(0, 0, kWidth, kHeight);
    ASSERT_EQ(recorder.rects.size(), 1u);
    const QRect told(recorder.rects[0][0], recorder.rects[0][1], recorder.rects[0][2],
                     recorder.rects[0][3]);
    int spilled = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (box.contains(x, y)) {
                ASSERT_EQ(blit.surfacePixel(x, y), 0) << x << "," << y;
            } else if (blit.surfacePixel(x, y) != 0) {
                ++spilled;
                ASSERT_TRUE(told.contains(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_GT(spilled, 100);
    EXPECT_GT(FindInk(layer, 0).count, 10); // the box's part reached the layer
}

} // namespace
