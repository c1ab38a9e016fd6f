// Every primitive at every position of a small layer, including positions that leave it: nothing
// is written outside the pixel array (guard pixels on both sides stay intact, and AddressSanitizer
// watches the array's ends), and what lands inside is exactly the part of the figure that lies
// inside: the same figure drawn on a large layer and cropped. Lines and rings must instead be
// whole or absent.
//
// Sections:
//   ---- guarded layers
//   ---- figures
//   ---- glyphs
//   ---- extreme arguments
#include "gfx/Fonts.h"
#include "gfx/Palette.h"
#include "gfx/PixelLayer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace gfx {
namespace {

using namespace gfx::palette;

// The size is a little more than the 8 x 12 cell that the glyph test reads, so a glyph can lie
// wholly inside and can also leave over each edge.
constexpr int kW = 12;
constexpr int kH = 14;
// The margin does not hold every figure whole. A run from x = 42 with w = 40 ends past the large
// layer's right edge, which is x = 60 in small coordinates. That does no harm, because only the
// crop is compared.
constexpr int kMargin = 48; // the large layer is the small one with this border around it
constexpr int kBigW = kW + 2 * kMargin;
constexpr int kBigH = kH + 2 * kMargin;
// 64 pixels are more than five rows of 12, so a figure drawn up to five rows too high or too low
// still lands in a guard.
constexpr int kGuard = 64;
constexpr uint16_t kGuardValue = 0xA5C3;
// This must differ from both pens used for the references, or a drawn pixel would count as one the
// glyph leaves alone.
constexpr uint16_t kUntouched = 0xDEAD; // background of the glyph references

// ---------------------------------------------------------------- guarded layers

// The small layer in a guarded heap array of exactly its size plus the guards.
struct Guarded {
    // The layer draws straight into this array, so the array has to live as long as the layer. The
    // unique_ptr also makes the struct impossible to copy.
    std::unique_ptr<uint16_t[]> store;
    PixelLayer layer;
    Guarded() : store(new uint16_t[kW * kH + 2 * kGuard])
    {
        // The array comes uninitialised from new, and this fill also covers the pixels between the
        // guards. A test that compares pixels must therefore write its own picture first.
        std::fill(store.get(), store.get() + kW * kH + 2 * kGuard, kGuardValue);
        layer.init(kW, kH, store.get() + kGuard);
    }
    bool guardsIntact() const
    {
        // One pass checks both sides: index i in front, and 64 + 168 + i behind, which runs from
        // 232 to the last element, 295.
        for (int i = 0; i < kGuard; ++i) {
            if (store[i] != kGuardValue || store[kGuard + kW * kH + i] != kGuardValue) {
                return false;
            }
        }
        return true;
    }
    uint16_t* pixels() { return store.get() + kGuard; }
};

struct Big {
    // The layer is bound to this vector's data in the constructor, so the vector must not be
    // resized afterwards.
    std::vector<uint16_t> store = std::vector<uint16_t>(kBigW * kBigH);
    PixelLayer layer;
    Big() { layer.init(kBigW, kBigH, store.data()); }
    // Takes small-layer coordinates: (0, 0) is element 48 + 48 * 108 = 5232. There is no range
    // check, but coordinates down to -48 still name a pixel of the margin.
    uint16_t crop(int x, int y) const { return store[(x + kMargin) + (y + kMargin) * kBigW]; }
};

// Both layers get the same random picture where they overlap.
void Prepare(Guarded& small, Big& big, std::mt19937& rng)
{
    // Also wipes what the previous figure left in the margin.
    std::fill(big.store.begin(), big.store.end(), 0x1234);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // One random value goes to both layers. The pictures have to agree before drawing
            // because fading computes its result from the old pixel, and a varied picture also
            // reveals a fade applied at the wrong place.
            const uint16_t p = static_cast<uint16_t>(rng());
            small.pixels()[x + y * kW] = p;
            big.store[(x + kMargin) + (y + kMargin) * kBigW] = p;
        }
    }
}

// The small layer equals the large one's crop, or (drawn false) holds its prepared picture.
testing::AssertionResult Matches(Guarded& small, const Big& big)
{
    // The guards come first, so a stray write is reported as such even when the pixels differ too.
    if (!small.guardsIntact()) {
        return testing::AssertionFailure() << "a guard pixel was written";
    }
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (small.pixels()[x + y * kW] != big.crop(x, y)) {
                return testing::AssertionFailure() << "pixel " << x << "," << y;
            }
        }
    }
    return testing::AssertionSuccess();
}

bool Inside(int x, int y)
{
    return x >= 0 && x < kW && y >= 0 && y < kH;
}

// ---------------------------------------------------------------- figures

TEST(PixelLayerRobustness, ClippedFiguresAreTheInsidePartOfTheWholeFigure)
{
    // The fixed seed repeats the same figures on each run with the same standard library. The
    // mapping done by uniform_int_distribution is left to the implementation, so another library
    // may produce other figures.
    std::mt19937 rng(20261222);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Guarded small;
    Big big;
    // Room for the largest image case 7 can ask for, 20 x 20 pixels of three bytes. Raising the
    // limits of iw or ih means enlarging this as well.
    std::vector<uint8_t> rgb(3 * 20 * 20);
    for (int round = 0; round < 2500; ++round) {
        for (int kind = 0; kind < 9; ++kind) {
            SCOPED_TRACE(testing::Message() << "round " << round << " kind " << kind);
            Prepare(small, big, rng);
            // Each pick is its own statement, which fixes the order of the random draws; as
            // arguments of one call their order would be unspecified. The ranges let a figure miss
            // the layer, cross one edge or span it: x = -20 with w = 40 covers columns -20 to 19.
            const int x = pick(-30, kW + 30);
            const int y = pick(-30, kH + 30);
            const int w = pick(-3, 40);
            const int h = pick(-3, 40);
            const Colour c = static_cast<Colour>(rng());
            const int bx = x + kMargin;
            const int by = y + kMargin;
            switch (kind) {
            case 0:
                small.layer.putPixel(x, y, c);
                big.layer.putPixel(bx, by, c);
                EXPECT_EQ(small.layer.getPixel(x, y), Inside(x, y) ? c : 0);
                break;
            case 1:
                small.layer.hRun(x, y, w, c);
                big.layer.hRun(bx, by, w, c);
                break;
            case 2:
                small.layer.vRun(x, y, h, c);
                big.layer.vRun(bx, by, h, c);
                break;
            case 3:
                small.layer.drawRect(x, y, w, h, c);
                big.layer.drawRect(bx, by, w, h, c);
                break;
            case 4:
                small.layer.fillRect(x, y, w, h, c);
                big.layer.fillRect(bx, by, w, h, c);
                break;
            case 5: {
                // At n = 12 the arrow spans rows y - 22 to y + 22, far more than the 14 rows of
                // the layer, so it can be cut at the top and bottom at once.
                const int n = pick(-12, 12);
                small.layer.fillArrow(x, y, n, c);
                big.layer.fillArrow(bx, by, n, c);
                break;
            }
            case 6:
                // With rate 100 each fadeRect call makes exactly one darkening step. The
                // accumulator outlives the round, so both layers must get the same rate and the
                // same calls to stay in step.
                small.layer.fadeRate = 100;
                big.layer.fadeRate = 100;
                small.layer.fadeRect(x, y, w, h);
                big.layer.fadeRect(bx, by, w, h);
                break;
            case 7: {
                const int iw = pick(-1, 20);
                const int ih = pick(-1, 20);
                for (uint8_t& b : rgb) {
                    b = static_cast<uint8_t>(rng());
                }
                // A range of its own, closer to the layer than x and y, since the image is at most
                // 20 pixels on a side. At -22 it lies fully outside.
                const int ix = pick(-22, kW + 2);
                const int iy = pick(-22, kH + 2);
                small.layer.blitRGB(rgb.data(), ix, iy, iw, ih);
                big.layer.blitRGB(rgb.data(), ix + kMargin, iy + kMargin, iw, ih);
                break;
            }
            case 8: {
                // Lines, rings and arrow edges: whole or not at all.
                const int x0 = pick(-3, kW + 2);
                const int y0 = pick(-3, kH + 2);
                const int x1 = pick(-3, kW + 2);
                const int y1 = pick(-3, kH + 2);
                small.layer.drawLine(x0, y0, x1, y1, c);
                // The small layer always gets the call, the large one only when both ends are
                // inside. If the small layer drew a clipped part of any other line, the comparison
                // would fail.
                if (Inside(x0, y0) && Inside(x1, y1)) {
                    big.layer.drawLine(x0 + kMargin, y0 + kMargin, x1 + kMargin, y1 + kMargin, c);
                }
                const int cx = pick(-5, kW + 5);
                const int cy = pick(-5, kH + 5);
                const int a = pick(-2, 6);
                const int b = pick(-2, 9);
                small.layer.drawRing(cx, cy, a, b, c);
                // The whole disc of radius b has to fit, and its top must stay below row 0: with b
                // = 3, cy = 3 draws nothing and cy = 4 draws. On 12 columns no b above 5 can fit,
                // so larger values check that nothing appears.
                if (b >= 0 && cx - b >= 0 && cx + b <= kW - 1 && cy - b >= 1 && cy + b <= kH - 1) {
                    big.layer.drawRing(cx + kMargin, cy + kMargin, a, b, c);
                }
                const int ax = pick(-4, kW + 4);
                const int ay = pick(-4, kH + 4);
                const int n = pick(-8, 8);
                small.layer.drawArrow(ax, ay, n, c);
                // k moves n one step towards zero, 3 to 2 and -3 to -2. n = 0 takes the first
                // branch and gives k = -1, so here an outline of size 0 is expected to have edges,
                // unlike a filled arrow of size 0.
                const int k = n >= 0 ? n - 1 : n + 1;
                // Apex to upper corner, apex to lower corner, then the base. For ax = 4, ay = 4, n
                // = 3 these are (6,4)-(2,0), (6,4)-(2,8) and (2,8)-(2,0).
                const int edges[3][4] = {{ax + k, ay, ax - k, ay - 2 * k},
                                         {ax + k, ay, ax - k, ay + 2 * k},
                                         {ax - k, ay + 2 * k, ax - k, ay - 2 * k}};
                // Each edge is judged alone, so an arrow may show one edge and lack the other two.
                for (const auto& e : edges) {
                    if (Inside(e[0], e[1]) && Inside(e[2], e[3])) {
                        big.layer.drawLine(e[0] + kMargin, e[1] + kMargin, e[2] + kMargin,
                                           e[3] + kMargin, c);
                    }
                }
                break;
            }
            }
            // Case 8 is compared once after its line, ring and arrow, so a failure there does not
            // tell which of the three differs.
            ASSERT_TRUE(Matches(small, big));
        }
    }
}

// ---------------------------------------------------------------- glyphs

// A glyph cell drawn well inside a large layer: kUntouched where the cell leaves the pixel.
std::vector<uint16_t> GlyphReference(int code, bool large)
{
    Big big;
    std::fill(big.store.begin(), big.store.end(), kUntouched);
    const char text[2] = {static_cast<char>(code), 0};
    if (large) {
        big.layer.drawTextLarge(text, kMargin, kMargin, kYellow, 0x1111);
    } else {
        big.layer.drawText(text, kMargin, kMargin, kYellow, 0x1111);
    }
    // The cell has the large font's size. For a small glyph the columns and rows beyond its own
    // cell simply stay kUntouched.
    std::vector<uint16_t> cell(8 * 12);
    for (int r = 0; r < 12; ++r) {
        for (int k = 0; k < 8; ++k) {
            cell[k + 8 * r] = big.crop(k, r);
        }
    }
    return cell;
}

TEST(PixelLayerRobustness, EveryGlyphAtEveryPositionDrawsOnlyItsInsidePart)
{
    Guarded small;
    std::vector<uint16_t> background(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
        // The pattern repeats every 7 pixels while a row has 12, so neighbouring rows differ and a
        // glyph shifted by a row or column cannot match by chance of a flat background.
        background[i] = static_cast<uint16_t>(0x0841 * (i % 7) + 3);
    }
    for (bool large : {false, true}) {
        // The counter is an int because 128 does not fit a signed char; the cast below turns it
        // into the byte the text functions receive. A code without a glyph yields a cell that is
        // all kUntouched, and the background must then survive.
        for (int code = kFirstGlyph; code <= 128; ++code) {
            SCOPED_TRACE(testing::Message() << (large ? "large " : "small ") << code);
            const std::vector<uint16_t> cell = GlyphReference(code, large);
            const char text[2] = {static_cast<char>(code), 0};
            // From wholly outside to wholly outside: at y = -13 all 12 rows are above the layer,
            // at y = kH all are below, and x does the same for 8 columns. That makes 28 * 22 = 616
            // positions per glyph.
            for (int y = -13; y <= kH; ++y) {
                for (int x = -9; x <= kW; ++x) {
                    std::copy(background.begin(), background.end(), small.pixels());
                    if (large) {
                        small.layer.drawTextLarge(text, x, y, kYellow, 0x1111);
                    } else {
                        small.layer.drawText(text, x, y, kYellow, 0x1111);
                    }
                    std::vector<uint16_t> want = background;
                    // The loop limits do the clipping: for y = -5 the rows 5 to 11 of the cell
                    // remain and land on layer rows 0 to 6.
                    for (int r = std::max(0, -y); r < 12 && y + r < kH; ++r) {
                        for (int k = std::max(0, -x); k < 8 && x + k < kW; ++k) {
                            if (cell[k + 8 * r] != kUntouched) {
                                want[(x + k) + (y + r) * kW] = cell[k + 8 * r];
                            }
                        }
                    }
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), small.pixels()))
                        << "glyph at " << x << "," << y;
                }
            }
            // One check covers all positions of this glyph, as restoring the background never
            // touches the guards.
            ASSERT_TRUE(small.guardsIntact());
        }
    }
}

// ---------------------------------------------------------------- extreme arguments

TEST(PixelLayerRobustness, ExtremeArgumentsWriteNothingOutside)
{
    // The huge values make sums such as x + w overflow an int when computed carelessly; the small
    // ones sit on and next to the layer's edges.
    const int kValues[] = {INT_MIN, INT_MIN + 1, -65536, -13, -1,    0,           1,
                           5,       kW - 1,      kW,     kH,  65535, INT_MAX - 1, INT_MAX};
    std::mt19937 rng(7);
    auto any = [&] { return kValues[rng() % std::size(kValues)]; };
    // One layer serves all rounds and its pixels are never reset, which is enough because only the
    // guards are examined.
    Guarded small;
    std::vector<uint8_t> rgb(3 * 16 * 16, 0xFF);
    for (int i = 0; i < 20000; ++i) {
        const int a = any(), b = any(), c = any(), d = any();
        // The rate is extreme too, and the accumulator carries over between rounds, so the fade
        // calls in case 8 meet sums beyond the int range.
        small.layer.fadeRate = any();
        switch (i % 12) {
        case 0:
            small.layer.putPixel(a, b, 1);
            (void)small.layer.getPixel(c, d);
            break;
        case 1:
            small.layer.hRun(a, b, c, 2);
            small.layer.vRun(a, b, d, 3);
            break;
        case 2:
            small.layer.drawRect(a, b, c, d, 4);
            break;
        case 3:
            small.layer.fillRect(a, b, c, d, 5);
            break;
        case 4:
            small.layer.fillArrow(a, b, c, 6);
            break;
        case 5:
            small.layer.drawArrow(a, b, c, 7);
            break;
        case 6:
            small.layer.drawLine(a, b, c, d, 8);
            break;
        case 7:
            small.layer.drawRing(a, b, c, d, 9);
            break;
        case 8:
            small.layer.fadeRect(a, b, c, d);
            small.layer.fade();
            break;
        case 9:
            // Only the position is extreme: the size has to match the 16 x 16 source, or the call
            // would read past rgb.
            small.layer.blitRGB(rgb.data(), a, b, 16, 16);
            break;
        case 10:
            // Mixes glyphs with backspace, line feed, space and code 128, so the pen also moves
            // from an extreme starting point.
            small.layer.drawText("ABC\b\n #\x80", a, b, 10, 11);
            break;
        case 11:
            small.layer.drawTextLarge("ABC\b\r #\x80", a, b, 12, 13);
            break;
        }
        ASSERT_TRUE(small.guardsIntact()) << i;
    }
}

} // namespace
} // namespace gfx
