// Behaviour of the PixelLayer primitives on small layers: the fade cadence and channel maps, the
// Bresenham and ring rules, text layout, arrows, runs and the RGB copy.
// Sections: ---- fade ---- lines and rings ---- runs, rectangles, arrows ---- text
//           ---- blitRGB, pixels, self-test
#include "gfx/PixelLayer.h"

#include "gfx/DrawingArea.h"
#include "gfx/Fonts.h"
#include "gfx/Images.h"
#include "gfx/Palette.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace gfx {
namespace {

using namespace gfx::palette;
// By the channel rule, 31 loses 1 + 3 + 4 and becomes 23, and 63 loses 1 + 7 + 8 and becomes 47.
// Packed as 23, 47, 23 this is 0xBDF7.
constexpr Colour kFadedWhite = 0xBDF7; // kWhite after one fade step
constexpr Colour kHalfOrange = 0x6980; // kOrange at half brightness: the shade of its texts
constexpr Colour kTestShade = 0x1111;  // a shade colour no view draws

// A layer bound to its own zeroed array, with guard pixels on both sides that must stay intact.
struct TestLayer {
    static constexpr int kGuard = 32;
    static constexpr uint16_t kGuardValue = 0xA5C3;
    // Holds guard, pixels, guard in one block. The layer draws into its middle, so the vector must
    // keep its size for the life of the object.
    std::vector<uint16_t> store;
    PixelLayer layer;

    // The cast makes the product a size_t before it can overflow an int. The pixels stay 0, which
    // lit() and picture() read as not drawn.
    TestLayer(int w, int h) : store(static_cast<size_t>(w) * h + 2 * kGuard, 0)
    {
        std::fill(store.begin(), store.begin() + kGuard, kGuardValue);
        std::fill(store.end() - kGuard, store.end(), kGuardValue);
        // EXPECT and not ASSERT, because a fatal assertion returns from its function with a
        // value-less return and so cannot be used in a constructor or destructor.
        EXPECT_EQ(layer.init(w, h, store.data() + kGuard), 0);
    }
    ~TestLayer()
    {
        // Runs when the object leaves its scope, so each test that uses a TestLayer checks the
        // guards without asking for it.
        for (int i = 0; i < kGuard; ++i) {
            EXPECT_EQ(store[i], kGuardValue) << "guard before the pixels, " << i;
            EXPECT_EQ(store[store.size() - 1 - i], kGuardValue) << "guard after the pixels, " << i;
        }
    }
    // No range check: x = width reads the first pixel of the next row, and coordinates further out
    // reach the guards.
    uint16_t at(int x, int y) const { return store[kGuard + x + y * layer.width]; }
    void fill(uint16_t c) { std::fill(store.begin() + kGuard, store.end() - kGuard, c); }
    std::vector<uint16_t> pixels() const { return {store.begin() + kGuard, store.end() - kGuard}; }
    std::set<std::pair<int, int>> lit() const
    {
        std::set<std::pair<int, int>> points;
        for (int y = 0; y < layer.height; ++y) {
            for (int x = 0; x < layer.width; ++x) {
                // Drawn means non-zero here. A pixel written with colour 0 does not appear in the
                // set, so tests with a black pen need picture() or pixels().
                if (at(x, y) != 0) {
                    points.insert({x, y});
                }
            }
        }
        return points;
    }
    // Rows separated by '\n': '.' for 0, '#' for main, 'o' for shade, '?' for anything else.
    std::string picture(uint16_t main = kWhite, uint16_t shade = kTestShade) const
    {
        std::string s;
        for (int y = 0; y < layer.height; ++y) {
            for (int x = 0; x < layer.width; ++x) {
                const uint16_t p = at(x, y);
                // The order of the tests decides ties: 0 shows as '.' even if it is one of the two
                // pens, and main wins when both pens are equal.
                s += p == 0 ? '.' : p == main ? '#' : p == shade ? 'o' : '?';
            }
            s += '\n';
        }
        return s;
    }
};

// ---- fade --------------------------------------------------------------------------------

// The per-channel statement of one darkening step, for channel width bits.
uint32_t FadeChannel(uint32_t v, int bits)
{
    // a + b is v / 8 rounded up, and c is an extra quarter of the channel's upper half, taken once
    // the top bit is set. For 5 bits, 15 gives 15 - 1 - 1 - 0 = 13, while 16 gives 16 - 0 - 2 - 4
    // = 10, so a brighter value can end up darker.
    const uint32_t a = v % 8 != 0 ? 1 : 0;
    const uint32_t b = v / 8;
    const uint32_t c = v >= (1u << (bits - 1)) ? (1u << (bits - 3)) : 0;
    return v - a - b - c;
}

TEST(PixelLayerFade, PackedStepEqualsPerChannelStepForEveryValue)
{
    // p is 32 bits wide because a 16-bit counter would wrap before reaching 65536 and the loop
    // would not end.
    for (uint32_t p = 0; p < 65536; ++p) {
        const uint32_t r = FadeChannel(p >> 11, 5);
        const uint32_t g = FadeChannel((p >> 5) & 63, 6);
        const uint32_t b = FadeChannel(p & 31, 5);
        ASSERT_EQ(FadeStep(static_cast<uint16_t>(p)), (r << 11) | (g << 5) | b) << p;
    }
}

TEST(PixelLayerFade, WholeLayerPassDarkensEveryValueByTheChannelRule)
{
    // 65536 pixels holding every value once, then 35 (two blocks of 16 and a remainder of 3).
    for (auto [w, h] : {std::pair{256, 256}, std::pair{7, 5}}) {
        // The second size checks the pixels left over after the full blocks, where a pass that
        // works in blocks could stop early or run into the guard.
        TestLayer t(w, h);
        for (int i = 0; i < w * h; ++i) {
            // The unsigned factor makes the multiplication wrap instead of overflowing, and the
            // cast keeps the low 16 bits. The check below recomputes the same value, as the
            // original pixel is gone by then.
            t.store[TestLayer::kGuard + i] = static_cast<uint16_t>(i * 40503u);
        }
        // Rate 100 reaches the threshold in a single call, so exactly one step is applied.
        t.layer.fadeRate = 100;
        t.layer.fade();
        for (int i = 0; i < w * h; ++i) {
            const uint32_t p = static_cast<uint16_t>(i * 40503u); // odd: a permutation
            const uint32_t want = FadeChannel(p >> 11, 5) << 11 |
                                  FadeChannel((p >> 5) & 63, 6) << 5 | FadeChannel(p & 31, 5);
            ASSERT_EQ(t.store[TestLayer::kGuard + i], want) << i;
        }
    }
}

TEST(PixelLayerFade, ChannelMaps)
{
    // Indexed by the old 5-bit value. 8 and 9 both give 7, since 8 - 1 and 9 - 1 - 1 agree, and
    // the drop from 13 to 10 at index 16 is where the top-bit term sets in.
    const uint32_t kRedBlue[32] = {0,  0,  1,  2,  3,  4,  5,  6,  7,  7,  8,  9,  10, 11, 12, 13,
                                   10, 10, 11, 12, 13, 14, 15, 16, 17, 17, 18, 19, 20, 21, 22, 23};
    for (uint32_t v = 0; v < 32; ++v) {
        // Only one channel is non-zero in each call, so a borrow or carry into a neighbouring
        // channel would show in the result.
        EXPECT_EQ(FadeStep(static_cast<uint16_t>(v << 11)), kRedBlue[v] << 11) << v;
        EXPECT_EQ(FadeStep(static_cast<uint16_t>(v)), kRedBlue[v]) << v;
    }
    // Green has 6 bits, so its top-bit term is 8 and starts at 32: 32 - 0 - 4 - 8 = 20.
    const std::pair<uint32_t, uint32_t> kGreen[] = {{63, 47}, {32, 20}, {8, 7}, {1, 0}, {0, 0}};
    for (auto [from, to] : kGreen) {
        EXPECT_EQ(FadeStep(static_cast<uint16_t>(from << 5)), to << 5) << from;
    }
    EXPECT_EQ(FadeStep(kWhite), kFadedWhite);
    // Every non-zero pixel strictly darkens, so everything reaches black.
    for (uint32_t p = 1; p < 65536; ++p) {
        // Comparing the packed values is enough: a non-zero channel loses at least 1 and no
        // channel grows. The loop starts at 1 because 0 stays 0.
        ASSERT_LT(FadeStep(static_cast<uint16_t>(p)), p);
    }
}

TEST(PixelLayerFade, Rate40DarkensOnTheThirdFifthEighthTenthCalls)
{
    TestLayer t(4, 3);
    // The accumulator runs 40, 80, 120 less 100, 60, 100 less 100. It fires on calls 3 and 5, is
    // back at 0 and then repeats, which also shows that reaching exactly 100 is enough.
    t.layer.fadeRate = 40;
    std::vector<int> darkened;
    for (int call = 1; call <= 15; ++call) {
        // Refilled before each call, so a call that darkens leaves exactly one step's result and
        // one pixel is enough to detect it.
        t.fill(kWhite);
        t.layer.fade();
        if (t.at(3, 2) != kWhite) {
            EXPECT_EQ(t.pixels(), std::vector<uint16_t>(12, kFadedWhite));
            darkened.push_back(call);
        }
    }
    EXPECT_EQ(darkened, (std::vector<int>{3, 5, 8, 10, 13, 15}));
    EXPECT_EQ(t.layer.fadeAccumulator, 0);
}

TEST(PixelLayerFade, Rate250DarkensOncePerCallAndLeavesBlack)
{
    TestLayer t(3, 1);
    // 250 less one 100 leaves 150, then 150 + 250 - 100 leaves 300. A call makes one step at most,
    // and the surplus is kept, not dropped.
    t.layer.fadeRate = 250;
    t.store[TestLayer::kGuard] = kWhite;
    t.store[TestLayer::kGuard + 2] = 0x0821; // the lowest step of each channel
    t.layer.fade();
    EXPECT_EQ(t.pixels(), (std::vector<uint16_t>{kFadedWhite, 0, 0}));
    EXPECT_EQ(t.layer.fadeAccumulator, 150);
    t.layer.fade();
    EXPECT_EQ(t.at(0, 0), FadeStep(kFadedWhite));
    EXPECT_EQ(t.layer.fadeAccumulator, 300);
}

TEST(PixelLayerFade, AccumulatorSaturatesInsteadOfOverflowing)
{
    TestLayer t(1, 1);
    t.layer.fadeRate = 2147483647;
    // The sum of both values is beyond the int range, so it is held at the maximum before 100 is
    // taken off. The second call does the same from the new value, hence two darkening steps and
    // the same end value.
    t.layer.fadeAccumulator = 2147483000;
    t.store[TestLayer::kGuard] = kWhite;
    t.layer.fade();
    t.layer.fade();
    EXPECT_EQ(t.at(0, 0), FadeStep(kFadedWhite));
    EXPECT_EQ(t.layer.fadeAccumulator, 2147483647 - 100);
    // Written as a subtraction because 2147483648 does not fit an int, so the minimum cannot be
    // spelled as one negated literal. The negative sum stops at the minimum, and since it is below
    // 100 nothing is taken off.
    t.layer.fadeRate = -2147483647 - 1;
    t.layer.fadeAccumulator = -2147483000;
    t.layer.fade();
    EXPECT_EQ(t.layer.fadeAccumulator, -2147483647 - 1);
}

TEST(PixelLayerFade, RectFadesOnlyItsInsidePartAndSharesTheAccumulator)
{
    TestLayer t(5, 4);
    t.fill(kWhite);
    // Both kinds of fade add to one sum: 60, then 120 leaving 20, 80, and 140 leaving 40. Moving,
    // adding or dropping a call shifts every later step.
    t.layer.fadeRate = 60;
    t.layer.fadeRect(1, 1, 2, 2); // 60: not yet
    EXPECT_EQ(t.pixels(), std::vector<uint16_t>(20, kWhite));
    t.layer.fadeRect(3, 2, 9, 9); // 120: rows 2-3, columns 3-4, clipped at the edges
    EXPECT_EQ(t.picture(kWhite, kFadedWhite), "#####\n"
                                              "#####\n"
                                              "###oo\n"
                                              "###oo\n");
    EXPECT_EQ(t.layer.fadeAccumulator, 20);
    t.layer.fadeRect(0, 0, 0, 4); // 80: empty, but the accumulator still advances
    t.layer.fade();               // 140: whole layer
    // The first corner was only in the whole-layer pass; the opposite one had already been
    // darkened by the clipped rectangle, so it is two steps down.
    EXPECT_EQ(t.at(0, 0), kFadedWhite);
    EXPECT_EQ(t.at(4, 3), FadeStep(kFadedWhite));
    EXPECT_EQ(t.layer.fadeAccumulator, 40);
}

// ---- lines and rings ------------------------------------------------------------------------

struct LineCase {
    // The order of the ends matters, as a line and its reverse may cover different points. An
    // empty set means that nothing may be drawn.
    int x0, y0, x1, y1;
    std::set<std::pair<int, int>> points;
};

TEST(PixelLayerLine, BresenhamPoints)
{
    // On (0,0) to (4,2) the ideal y is 0.5 at x = 1 and 1.5 at x = 3, and both ties step on, to 1
    // and 2. Drawn back from (4,2) they step the other way, to y = 1 at x = 3 and y = 0 at x = 1.
    const LineCase kLines[] = {
        {5, 5, 5, 5, {{5, 5}}},
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}}, // a tie steps the minor axis
        {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}}, // y-major
        {7, 0, 0, 7, {{7, 0}, {6, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}, {1, 6}, {0, 7}}},
        {1, 6, 6, 6, {{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}},
        {3, 7, 3, 5, {{3, 5}, {3, 6}, {3, 7}}},
        {0, 3, 7, 3, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}},
        // Whole or nothing: one end outside draws no point at all.
        {0, 0, 8, 2, {}},
        {8, 0, 0, 0, {}},
        {0, 0, 2, 8, {}},
        {-1, 0, 4, 4, {}},
        {2, 2, 3, -1, {}},
    };
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        // A new layer for each case, so points of an earlier line cannot hide a missing one.
        TestLayer t(8, 8);
        t.layer.drawLine(c.x0, c.y0, c.x1, c.y1, kLightGreen);
        EXPECT_EQ(t.lit(), c.points);
    }
}

TEST(PixelLayerLine, CurrentColourTwinUsesThePen)
{
    TestLayer t(8, 8);
    // The call without a colour argument has to take its colour from this member.
    t.layer.colour = kLightCyan;
    t.layer.drawLine(1, 1, 6, 3);
    EXPECT_EQ(t.at(1, 1), kLightCyan);
    EXPECT_EQ(t.at(6, 3), kLightCyan);
}

std::set<std::pair<int, int>> RingPoints(int cx, int cy, int a, int b)
{
    std::set<std::pair<int, int>> points;
    for (int dy = -b; dy <= b; ++dy) {
        for (int dx = -b; dx <= b; ++dx) {
            // Works on squared distances in integers. The outer limit b * (b + 1) lies just below
            // (b + 0.5) squared, so no point outside the square from -b to b can qualify and the
            // scan is complete.
            const int d = dx * dx + dy * dy;
            if (a * (a - 1) <= d && d <= b * (b + 1)) {
                points.insert({cx + dx, cy + dy});
            }
        }
    }
    return points;
}

TEST(PixelLayerRing, DiscOfRadius8CoversThe225PixelsWithinRoot72)
{
    TestLayer t(20, 20);
    t.layer.drawRing(9, 10, 0, 8, kOrange);
    const auto lit = t.lit();
    // The outer limit is 8 * 9 = 72. With a = 0 the inner limit is 0, so the centre belongs to the
    // figure too.
    EXPECT_EQ(lit.size(), 225u);
    EXPECT_EQ(lit, RingPoints(9, 10, 0, 8));
    EXPECT_EQ(t.at(9, 10), kOrange);
}

TEST(PixelLayerRing, RingsMatchTheirInequality)
{
    // {1, 4} is a full disc, because 1 * 0 = 0 lets the centre in. {0, 0} is a single pixel, and
    // {8, 8} is the thinnest ring of its radius, with squared distances from 56 to 72.
    const std::pair<int, int> kRadii[] = {{3, 5}, {5, 8}, {1, 4}, {0, 0}, {8, 8}};
    for (auto [a, b] : kRadii) {
        SCOPED_TRACE(testing::Message() << a << ".." << b);
        TestLayer t(20, 20);
        t.layer.drawRing(9, 9, a, b, kRingYellow);
        EXPECT_EQ(t.lit(), RingPoints(9, 9, a, b));
    }
}

TEST(PixelLayerRing, DrawnWholeOrNotAtAllAndNeverOnRowZero)
{
    struct Case {
        int cx, cy, b;
        bool drawn;
    };
    const Case kCases[] = {
        {8, 8, 8, false},  // cy - b = 0: row 0 is never reached
        {8, 9, 8, true},   // cy - b = 1
        {7, 9, 8, false},  // cx - b < 0
        {8, 9, 8, true},   // cx + b = width - 1
        {9, 9, 8, false},  // cx + b = width
        {8, 10, 8, false}, // cy + b = height
        {8, 8, 7, true},   //
        {8, 9, -1, false}, // negative radius
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy << " r" << c.b);
        // With radius 8 the disc is 17 x 17. It fits 17 columns only at cx = 8, and in 18 rows
        // with row 0 excluded only cy = 9 is left, covering rows 1 to 17. Changing the layer size
        // invalidates the cases.
        TestLayer t(17, 18);
        t.layer.drawRing(c.cx, c.cy, 0, c.b, kWhite);
        EXPECT_EQ(!t.lit().empty(), c.drawn);
    }
}

// ---- runs, rectangles, arrows -----------------------------------------------------------

TEST(PixelLayerRuns, RectanglesAndRunsOn8x8)
{
    TestLayer t(8, 8);
    // Width and height count pixels, edges included: columns 1 to 4 and rows 1 to 3.
    t.layer.drawRect(1, 1, 4, 3, kWhite);
    t.layer.fillRect(5, 5, 2, 2, kTestShade);
    t.layer.hRun(0, 7, 3, kWhite);
    t.layer.vRun(7, 0, 2, kWhite);
    t.layer.hRun(4, 0, 0, kWhite);  // n <= 0: nothing
    t.layer.vRun(4, 0, -3, kWhite); //
    t.layer.fillRect(0, 0, 3, 0, kWhite);
    EXPECT_EQ(t.picture(), ".......#\n"
                           ".####..#\n"
                           ".#..#...\n"
                           ".####...\n"
                           "........\n"
                           ".....oo.\n"
                           ".....oo.\n"
                           "###.....\n");
}

TEST(PixelLayerRuns, FiguresLeavingTheLayerAreClipped)
{
    TestLayer t(8, 8);
    // Covers columns -2 to 3 and rows 5 to 10. What remains is the top edge on columns 0 to 3 and
    // the right edge at x = 3 on rows 6 and 7; no new edge is drawn along the border of the layer.
    t.layer.drawRect(-2, 5, 6, 6, kWhite); // left and bottom edges outside
    t.layer.fillRect(6, -3, 5, 5, kTestShade);
    // -100 + 101 = 1 is the first column not covered, so a single pixel is left after clipping.
    t.layer.hRun(-100, 3, 101, kWhite); // only x = 0
    t.layer.vRun(4, 6, 1000, kWhite);
    EXPECT_EQ(t.picture(), "......oo\n"
                           "......oo\n"
                           "........\n"
                           "#.......\n"
                           "........\n"
                           "####....\n"
                           "...##...\n"
                           "...##...\n");
}

TEST(PixelLayerArrow, FilledAndOutlinedTriangles)
{
    TestLayer fill(8, 9);
    // The given point is the middle of the figure, not its tip: with n = 3 the tip is at x + 2 = 6
    // and the base is column x - 2 = 2, reaching from y - 4 to y + 4.
    fill.layer.fillArrow(4, 4, 3, kWhite);
    EXPECT_EQ(fill.picture(), "..#.....\n"
                              "..##....\n"
                              "..###...\n"
                              "..####..\n"
                              "..#####.\n"
                              "..####..\n"
                              "..###...\n"
                              "..##....\n"
                              "..#.....\n");
    TestLayer outline(8, 9);
    outline.layer.colour = kWhite;
    // The outline follows the border of the filled arrow above and takes its colour from the
    // layer. Its interior stays 0.
    outline.layer.drawArrow(4, 4, 3);
    EXPECT_EQ(outline.picture(), "..#.....\n"
                                 "..##....\n"
                                 "..#.#...\n"
                                 "..#..#..\n"
                                 "..#...#.\n"
                                 "..#..#..\n"
                                 "..#.#...\n"
                                 "..##....\n"
                                 "..#.....\n");
}

TEST(PixelLayerArrow, SinglePixelLeftPointingAndEmpty)
{
    TestLayer one(8, 8);
    // At n = 1 the tip and the base fall on the same column, which leaves one pixel.
    one.layer.fillArrow(3, 4, 1, kWhite);
    EXPECT_EQ(one.lit(), (std::set<std::pair<int, int>>{{3, 4}}));

    TestLayer left(8, 12);
    // A negative n mirrors the figure: the tip is now at x - 2 = 2, and the base column x + 2 = 6
    // covers rows 1 to 9.
    left.layer.fillArrow(4, 5, -3, kWhite);
    std::set<std::pair<int, int>> base;
    for (int y = 1; y <= 9; ++y) {
        base.insert({6, y});
    }
    const auto lit = left.lit();
    EXPECT_EQ(left.at(2, 5), kWhite); // the apex, x - 2
    EXPECT_EQ(left.at(1, 5), 0);
    EXPECT_EQ(left.at(6, 0), 0);
    EXPECT_EQ(left.at(6, 10), 0);
    for (auto p : base) {
        EXPECT_TRUE(lit.count(p)) << p.first << "," << p.second;
    }
    // Column heights from tip to base. The total rules out extra pixels, which the checks above
    // would not notice.
    EXPECT_EQ(lit.size(), 1u + 3 + 5 + 7 + 9);

    TestLayer none(8, 8);
    none.layer.fillArrow(4, 4, 0, kWhite);
    EXPECT_TRUE(none.lit().empty());
}

TEST(PixelLayerArrow, OutlineEdgesLeavingTheLayerAreDropped)
{
    TestLayer t(8, 9);
    // The edge from the tip (6,6) to (2,10) leaves the 9 rows, and so does the base between (2,10)
    // and (2,2). Only the edge up to (2,2) is inside with both ends, and it is drawn whole.
    t.layer.drawArrow(4, 6, 3, kWhite); // the lower edge and the base reach row 10
    EXPECT_EQ(t.picture(), "........\n"
                           "........\n"
                           "..#.....\n"
                           "...#....\n"
                           "....#...\n"
                           ".....#..\n"
                           "......#.\n"
                           "........\n"
                           "........\n");
}

// ---- text -------------------------------------------------------------------------------

// What drawText/drawTextLarge produced, for comparing two ways of drawing.
std::vector<uint16_t> Text(int w, int h,
                           const std::vector<std::pair<std::string, std::pair<int, int>>>& parts,
                           bool large)
{
    // The parts go onto one layer in the given order, so a later part draws over an earlier one,
    // just as a pen that returns to the start of a line does. An empty list gives a blank layer.
    TestLayer t(w, h);
    for (const auto& [text, at] : parts) {
        if (large) {
            t.layer.drawTextLarge(text.c_str(), at.first, at.second, kYellow, kHalfOrange);
        } else {
            t.layer.drawText(text.c_str(), at.first, at.second, kYellow, kHalfOrange);
        }
    }
    return t.pixels();
}

TEST(PixelLayerText, GlyphCellsFollowTheFontTables)
{
    TestLayer t(20, 14);
    t.layer.drawText("A", 1, 2, kWhite, kTestShade);
    t.layer.drawTextLarge("0", 10, 1, kWhite, kTestShade);
    for (int r = 0; r < 12; ++r) {
        for (int k = 0; k < 8; ++k) {
            // A font row is one word with eight 4-bit digits, the leftmost pixel in the top digit:
            // k = 0 shifts by 28, k = 7 by 0. Digit 0 draws nothing, 1 takes the shade and the
            // others the main colour.
            const uint32_t large = (kLargeFont['0' - kFirstGlyph][r] >> (28 - 4 * k)) & 15;
            EXPECT_EQ(t.at(10 + k, 1 + r), large == 0 ? 0 : large == 1 ? kTestShade : kWhite);
            // The small glyph has 9 rows and 7 columns, so both cells can be checked in one pair
            // of loops. At x = 1 and x = 10 they do not overlap.
            if (r < 9 && k < 7) {
                const uint32_t small = (kSmallFont['A' - kFirstGlyph][r] >> (28 - 4 * k)) & 15;
                EXPECT_EQ(t.at(1 + k, 2 + r), small == 0 ? 0 : small == 1 ? kTestShade : kWhite);
            }
        }
    }
    // The small font's eighth digit is never drawn; nothing lands outside the two cells.
    EXPECT_EQ(t.at(8, 2), 0);
    EXPECT_EQ(t.at(0, 0), 0);
}

TEST(PixelLayerText, LineFeedBackspaceAndGlyphlessCharacters)
{
    for (bool large : {false, true}) {
        SCOPED_TRACE(large ? "large" : "small");
        // Width of one cell, which is also how far the pen moves. The expected pictures below are
        // built from it.
        const int advance = large ? 8 : 7;
        // A, line feed, B: B lands at x = 0 over A, on the same line.
        EXPECT_EQ(Text(40, 30, {{"A\nB", {3, 2}}}, large),
                  Text(40, 30, {{"A", {3, 2}}, {"B", {0, 2}}}, large));
        // Carriage return acts like line feed: the pen goes back to x = 0 and the line stays the
        // same, so C covers A.
        EXPECT_EQ(Text(40, 30, {{"AB\rC", {0, 2}}}, large),
                  Text(40, 30, {{"AB", {0, 2}}, {"C", {0, 2}}}, large));
        // Backspace steps back one cell, but not past x = 0.
        EXPECT_EQ(Text(40, 30, {{"AB\bC", {0, 0}}}, large),
                  Text(40, 30, {{"AB", {0, 0}}, {"C", {advance, 0}}}, large));
        // One step back from x = 3 would be negative, so the pen stays at 3 and is not moved to 0.
        EXPECT_EQ(Text(40, 30, {{"\bA", {3, 0}}}, large), Text(40, 30, {{"A", {3, 0}}}, large));
        // Space advances without drawing; code 128 draws the hash glyph, 127 is blank.
        EXPECT_EQ(Text(40, 30, {{"A B", {0, 0}}}, large),
                  Text(40, 30, {{"A", {0, 0}}, {"B", {2 * advance, 0}}}, large));
        EXPECT_NE(Text(40, 30, {{"\x80", {0, 0}}}, large), Text(40, 30, {}, large));
        // The literal is split because a hex escape takes all hex digits that follow, and A would
        // become part of it.
        EXPECT_EQ(Text(40, 30,
                       {{"\x7F"
                         "A",
                         {0, 0}}},
                       large),
                  Text(40, 30, {{"A", {advance, 0}}}, large));
    }
    // Characters 34, tab and negative bytes other than -128 have no glyph: the small font skips
    // them with no advance, the large font ends the text.
    for (const char* text : {"A\"B", "A\tB",
                             "A\xFF"
                             "B",
                             "A\x81"
                             "B"}) {
        // PrintToString escapes the control and non-ASCII bytes, which keeps the failure trace
        // readable.
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_EQ(Text(40, 30, {{text, {0, 0}}}, false), Text(40, 30, {{"AB", {0, 0}}}, false));
        EXPECT_EQ(Text(40, 30, {{text, {0, 0}}}, true), Text(40, 30, {{"A", {0, 0}}}, true));
    }
}

TEST(PixelLayerText, WrapsNearTheRightEdgeAndStaysOnTheLastLine)
{
    // Small font, width 30: the pen wraps once it passes 22; height 20 allows one move down
    // (pen y 0 < 11), and on the line at y = 11 the pen stays.
    EXPECT_EQ(Text(30, 20, {{"ABCDEFGHIJ", {0, 0}}}, false),
              Text(30, 20, {{"ABCD", {0, 0}}, {"EFGH", {0, 11}}, {"IJ", {0, 11}}}, false));
    // Large font, width 40: wraps once the pen passes 31; height 26 allows y 0 -> 14 only.
    EXPECT_EQ(Text(40, 26, {{"ABCDEFGHIJK", {0, 0}}}, true),
              Text(40, 26, {{"ABCD", {0, 0}}, {"EFGH", {0, 14}}, {"IJK", {0, 14}}}, true));
    // A space is followed by the wrap check too.
    EXPECT_EQ(Text(30, 30, {{" A", {20, 0}}}, false), Text(30, 30, {{"A", {0, 11}}}, false));
}

TEST(PixelLayerText, ShadeIsWrittenEvenWhenBlack)
{
    TestLayer t(8, 9);
    // The grey ground separates pixels written with 0 from those not written. In the picture 'o'
    // is untouched ground and '.' is a pixel the black shade pen did write.
    t.fill(kGrey);
    t.layer.drawText("0", 0, 0, kWhite, 0);
    EXPECT_EQ(t.picture(kWhite, kGrey), "oo...ooo\n"
                                        "o.###.oo\n"
                                        ".#...#.o\n"
                                        ".#..##.o\n"
                                        ".#.#.#.o\n"
                                        ".##..#.o\n"
                                        ".#...#.o\n"
                                        "o.###.oo\n"
                                        "oo...ooo\n");
}

TEST(PixelLayerText, ShadedTwinsUseHalfBrightness)
{
    EXPECT_EQ(HalfBrightness(kOrange), kHalfOrange);
    // Each channel is v - v / 2, which rounds up: 31 becomes 16 and 63 becomes 32, packed as
    // 0x8410. The rounding keeps a non-zero channel from turning black.
    EXPECT_EQ(HalfBrightness(kWhite), 0x8410);
    EXPECT_EQ(HalfBrightness(0x0821), 0x0821); // 1 - 0 in every channel
    EXPECT_EQ(HalfBrightness(0), 0);
    for (bool large : {false, true}) {
        TestLayer shaded(20, 14);
        TestLayer plain(20, 14);
        shaded.layer.colour = kOrange;
        if (large) {
            shaded.layer.drawTextLargeShaded("Ab", 1, 1);
            plain.layer.drawTextLarge("Ab", 1, 1, kOrange, kHalfOrange);
        } else {
            shaded.layer.drawTextShaded("Ab", 1, 1);
            plain.layer.drawText("Ab", 1, 1, kOrange, kHalfOrange);
        }
        EXPECT_EQ(shaded.pixels(), plain.pixels());
        // Without this the comparison would also pass if neither call drew anything.
        EXPECT_NE(shaded.lit().size(), 0u);
    }
}

// ---- blitRGB, pixels, self-test -----------------------------------------------------------

TEST(PixelLayerBlit, ClipsAtTheRightWithTheSourceStrideKept)
{
    // A 16 x 15 source whose pixel (j, i) encodes its position: R = 8 j, G = 4 i, B = 8 (j ^ i).
    std::vector<uint8_t> rgb(16 * 15 * 3);
    // All values stay below 128, so no cast loses anything, and the 7 and 3 added below fill
    // exactly the bits that the conversion has to discard.
    for (int i = 0; i < 15; ++i) {
        for (int j = 0; j < 16; ++j) {
            uint8_t* p = &rgb[3 * (i * 16 + j)];
            p[0] = static_cast<uint8_t>(8 * j + 7); // low bits are dropped
            p[1] = static_cast<uint8_t>(4 * i + 3);
            p[2] = static_cast<uint8_t>(8 * (j ^ i) + 7);
        }
    }
    TestLayer t(30, 12);
    // Columns 20 to 35 and rows 2 to 16 are asked for, and 10 x 10 pixels fit. The next source row
    // must still begin 16 pixels on; stepping by the 10 visible ones would shift every row after
    // the first.
    t.layer.blitRGB(rgb.data(), 20, 2, 16, 15);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 30; ++x) {
            const int j = x - 20;
            const int i = y - 2;
            // No upper limit for j and i is needed, since the layer ends at j = 9 and i = 9,
            // inside the source.
            const uint16_t want =
                j >= 0 && i >= 0 ? static_cast<uint16_t>(j << 11 | i << 5 | (j ^ i)) : 0;
            ASSERT_EQ(t.at(x, y), want) << x << "," << y;
        }
    }
    // The top and left are clipped too, reading the matching source pixels.
    TestLayer corner(4, 4);
    // Source columns 14 and 15 and rows 13 and 14 are what is left, four pixels, none of which
    // converts to 0.
    corner.layer.blitRGB(rgb.data(), -14, -13, 16, 15);
    EXPECT_EQ(corner.at(0, 0), 14 << 11 | 13 << 5 | (14 ^ 13));
    EXPECT_EQ(corner.at(1, 1), 15 << 11 | 14 << 5 | (15 ^ 14));
    EXPECT_EQ(corner.lit().size(), 4u);
}

TEST(PixelLayerBlit, ConvertsTheCalibrateIcon)
{
    const PackedImage& icon = CalibrateIcon();
    TestLayer t(20, 20);
    t.layer.blitRGB(icon.pixels, 2, 3, icon.width, icon.height);
    // The offsets (2, 3) are the blit position, (6, 2) the pixel within the icon. Its channels
    // shrink to 31, 63 and 9, since 79 / 8 is 9.
    EXPECT_EQ(t.at(2 + 6, 3 + 2), 0xFFE9); // (254, 254, 79)
    // Counts the pixels that are non-zero after conversion.
    EXPECT_EQ(t.lit().size(), 44u);
}

TEST(PixelLayerPixels, GuardedAccess)
{
    TestLayer t(4, 3);
    t.layer.putPixel(3, 2, 0x1234);
    t.layer.colour = 0x4321;
    t.layer.putPixel(0, 0);
    EXPECT_EQ(t.layer.getPixel(3, 2), 0x1234);
    EXPECT_EQ(t.layer.getPixel(0, 0), 0x4321);
    for (auto [x, y] :
         std::vector<std::pair<int, int>>{{4, 0}, {0, 3}, {-1, 0}, {0, -1}, {-2147483647 - 1, 0}}) {
        // (4, 0) matters most: unchecked it would be element 4, which is pixel (0, 1) inside the
        // array, where no guard could notice it. The count of two lit pixels after the loop does.
        t.layer.putPixel(x, y, kWhite);
        EXPECT_EQ(t.layer.getPixel(x, y), 0);
    }
    EXPECT_EQ(t.lit().size(), 2u);
}

TEST(PixelLayerInit, BindsOnlyTheBuffer)
{
    std::vector<uint16_t> pixels(12);
    PixelLayer layer;
    // Set before init to show that binding a buffer leaves the pen and the fade rate alone.
    layer.colour = 7;
    layer.fadeRate = 40;
    EXPECT_EQ(layer.init(4, 3, pixels.data()), 0);
    EXPECT_EQ(layer.pixelCount, 12);
    EXPECT_EQ(layer.colour, 7);
    EXPECT_EQ(layer.fadeRate, 40);
    // The return value is 0 here as well, so a caller cannot tell a rejected size from it and has
    // to look at pixelCount.
    EXPECT_EQ(layer.init(-4, 3, pixels.data()), 0); // unusable: an empty layer
    EXPECT_EQ(layer.pixelCount, 0);
    // The earlier 4 x 3 binding must not linger: the same rectangle would have filled all twelve
    // pixels, and now none may change.
    layer.fillRect(0, 0, 4, 3, kWhite);
    EXPECT_EQ(pixels, std::vector<uint16_t>(12, 0));
}

TEST(PixelLayerSelfTest, DrawsThePageAndNothingWhenUnbound)
{
    PixelLayer unbound;
    unbound.selfTest(); // no array: nothing, no crash

    TestLayer t(gfx::kDrawingWidth, gfx::kDrawingHeight);
    // White ground lets the fades inside selfTest show at a pixel that the page leaves free.
    t.fill(kWhite);
    t.layer.fadeRate = 40;
    t.layer.selfTest();
    // 40 + 40 + 40 = 120 passes the threshold once and leaves 20.
    EXPECT_EQ(t.layer.fadeAccumulator, 20); // three fades: one darkening step
    EXPECT_EQ(t.at(239, 267), kFadedWhite);
    // Both pens and their shades are on the page.
    const std::vector<uint16_t> page = t.pixels();
    // A range for over a braced list needs one element type, which is why the named colours are
    // wrapped in Colour{}.
    for (uint16_t c : {Colour{kLavenderWhite}, HalfBrightness(kLavenderWhite), Colour{kMintWhite},
                       HalfBrightness(kMintWhite)}) {
        EXPECT_NE(std::find(page.begin(), page.end(), c), page.end()) << c;
    }
    // The logo's pixels, converted, from row 60; no text reaches them.
    const PackedImage& logo = LogoImage();
    // 47 and 229 are written out, and 229 also serves as the row stride, so they have to follow
    // the logo's real size if it changes.
    for (int y = 0; y < 47; ++y) {
        for (int x = 0; x < 229; ++x) {
            const uint8_t* p = logo.pixels + 3 * (x + y * 229);
            // Keeps the top 5, 6 and 5 bits of the three bytes and moves them into place. Black
            // source pixels are expected as 0, so the copy must overwrite the ground and not treat
            // black as transparent.
            ASSERT_EQ(t.at(x, 60 + y), (p[0] & 0xF8) << 8 | (p[1] & 0xFC) << 3 | p[2] >> 3);
        }
    }
}

} // namespace
} // namespace gfx
