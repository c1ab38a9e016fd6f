// fade and fadeRect give exactly what FadeStep, the one-pixel darkening step, gives pixel by pixel,
// whatever path the machine runs: on every RGB565 value, on random pictures of sizes around the
// vector widths, and on clipped rectangles; no pixel outside the layer or the rectangle changes.
#include "gfx/DrawingArea.h"
#include "gfx/PixelLayer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using gfx::FadeStep;
using gfx::PixelLayer;

namespace {

constexpr uint16_t kGuard = 0xA5A5;
constexpr int kGuardPixels = 64; // after the layer, where nothing may be written

struct Picture {
    std::vector<uint16_t> memory;
    PixelLayer layer;
    Picture(int w, int h, uint32_t seed) : memory(static_cast<size_t>(w) * h + kGuardPixels, kGuard)
    {
        std::mt19937 rng(seed);
        for (int i = 0; i < w * h; ++i) {
            // A quarter black, some at the extremes, the rest anything.
            const uint32_t r = rng();
            memory[i] = (r & 3) == 0 ? 0 : (r & 12) == 0 ? 0xFFFF : static_cast<uint16_t>(r >> 16);
        }
        EXPECT_EQ(layer.init(w, h, memory.data()), 0);
        layer.fadeRate = 100; // a step on every call
    }
};

} // namespace

TEST(FadeFastPath, EveryValueDarkensAsFadeStep)
{
    std::vector<uint16_t> memory(65536 + kGuardPixels, kGuard);
    for (int v = 0; v < 65536; ++v)
        memory[v] = static_cast<uint16_t>(v);
    PixelLayer layer;
    ASSERT_EQ(layer.init(256, 256, memory.data()), 0);
    layer.fadeRate = 100;
    for (int step = 0; step < 6; ++step) { // down to black for most values
        std::vector<uint16_t> want(memory.begin(), memory.begin() + 65536);
        for (uint16_t& p : want)
            p = FadeStep(p);
        layer.fade();
        for (int v = 0; v < 65536; ++v)
            ASSERT_EQ(memory[v], want[v]) << "step " << step << " pixel " << v;
        for (int g = 0; g < kGuardPixels; ++g)
            ASSERT_EQ(memory[65536 + g], kGuard);
    }
}

TEST(FadeFastPath, WholeLayersOfEverySizeMatchTheReference)
{
    const std::pair<int, int> sizes[] = {{1, 1},
                                         {7, 1},
                                         {8, 1},
                                         {15, 1},
                                         {16, 1},
                                         {17, 1},
                                         {31, 3},
                                         {32, 2},
                                         {33, 5},
                                         {63, 7},
                                         {100, 1},
                                         {1, 99},
                                         {gfx::kDrawingWidth, gfx::kDrawingHeight},
                                         {241, 13}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Picture pic(w, h, static_cast<uint32_t>(w * 1000 + h));
        std::vector<uint16_t> want = pic.memory;
        for (int i = 0; i < w * h; ++i)
            want[i] = FadeStep(want[i]);
        pic.layer.fade();
        ASSERT_EQ(pic.memory, want);
    }
}

TEST(FadeFastPath, RectanglesMatchTheReferenceAndStayInside)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> coord(-40, 280);
    for (int trial = 0; trial < 300; ++trial) {
        const int w = 1 + static_cast<int>(rng() % 240);
        const int h = 1 + static_cast<int>(rng() % 40);
        Picture pic(w, h, static_cast<uint32_t>(trial));
        const int x = coord(rng), y = coord(rng) / 6;
        const int rw = coord(rng), rh = coord(rng) / 6;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " rect " + std::to_string(x) +
                     "," + std::to_string(y) + " " + std::to_string(rw) + " x " +
                     std::to_string(rh));
        std::vector<uint16_t> want = pic.memory;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                if (col >= x && col < x + rw && row >= y && row < y + rh)
                    want[row * w + col] = FadeStep(want[row * w + col]);
        pic.layer.fadeRect(x, y, rw, rh);
        ASSERT_EQ(pic.memory, want);
    }
}

// The runs of the step behind fade and fadeRect, each held to FadeStep on every length around
// the vector widths (the AVX-512 one takes 64 pixels per step after a head up to a 64-byte
// boundary) and at every offset from such a boundary. The AVX2 and AVX-512 ones report false
// where the processor has none.
namespace gfx::detail {
void FadePixelsPortable(uint16_t* p, int64_t n);
bool FadePixelsAvx2(uint16_t* p, int64_t n);
bool FadePixelsAvx512(uint16_t* p, int64_t n);
} // namespace gfx::detail

TEST(FadeFastPath, EveryPathMatchesFadeStepOnEveryLengthAndAlignment)
{
    std::mt19937 rng(8);
    std::vector<uint16_t> source(256);
    for (uint16_t& p : source)
        p = static_cast<uint16_t>(rng());
    source[35] = 0xFFFF;
    source[36] = 0;
    source[37] = 0x8000;
    const char* names[] = {"portable", "AVX2", "AVX-512"};
    for (int path = 0; path < 3; ++path) {
        for (int offset = 0; offset < 32; ++offset) {
            for (int n = 0; n <= 150; ++n) {
                SCOPED_TRACE(std::string(names[path]) + " offset " + std::to_string(offset) +
                             " n " + std::to_string(n));
                std::vector<uint16_t> got = source, want = source;
                // Pixels from the first 64-byte boundary in got, plus the offset.
                const size_t start =
                    ((64 - (reinterpret_cast<uintptr_t>(got.data()) & 63)) & 63) / 2 + offset;
                for (int i = 0; i < n; ++i)
                    want[start + i] = FadeStep(want[start + i]);
                if (path == 0) {
                    gfx::detail::FadePixelsPortable(got.data() + start, n);
                } else if (!(path == 1 ? gfx::detail::FadePixelsAvx2
                                       : gfx::detail::FadePixelsAvx512)(got.data() + start, n)) {
                    GTEST_SKIP() << "no " << names[path] << " on this processor";
                }
                ASSERT_EQ(got, want);
            }
        }
    }
}
