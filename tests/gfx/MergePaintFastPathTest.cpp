// MergePaint and MergePaintRect compose exactly as the one-pixel rule says (an upper pixel of 0
// lets the lower one through, any other value wins, 0x8000 and 0xFFFF included), whatever path the
// machine runs: on sizes around the vector widths, on a surface whose rows are as wide as the
// frame and one whose rows are wider, and on clipped rectangles; no surface pixel outside the
// rectangle changes.
#include "common/ErrorCodes.h"
#include "gfx/DrawingArea.h"
#include "gfx/PixelLayer.h"
#include "gfx/SurfaceBlitBuf.h"
#include "tests/support/OwnedLayer.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kUntouched = 0x5A5A;

// A surface in plain memory with rows padded past the width by pad pixels, so a row that runs on
// shows; with no pad, the rows follow each other as the layers' do.
class PaddedSurface final : public gfx::SurfaceBlitBuf {
public:
    explicit PaddedSurface(int pad) : pad_(pad) {}
    std::vector<uint16_t> memory;
    int stride = 0;

    uint16_t at(int x, int y) const { return memory[static_cast<size_t>(y) * stride + x]; }

protected:
    gfx::SurfaceMemory createSurface(int width, int height) override
    {
        stride = width + pad_;
        memory.assign(static_cast<size_t>(stride) * height, kUntouched);
        return {memory.data(), stride};
    }
    void destroySurface() override {}
    void presentRect(int, int, int, int) override {}
    void renderText(const char*, int, int, int, int, int, gfx::TextAlign, gfx::TextFont,
                    const gfx::TextStyle&) override
    {
    }
    int renderBitmap(int, int, int, int, int) override { return common::kErrNotFound; }

private:
    int pad_;
};

// Random pixels, seeThroughPercent of them 0, some at the extremes.
void Scatter(support::OwnedLayer& l, std::mt19937& rng, int seeThroughPercent)
{
    const uint16_t extremes[] = {0x0001, 0x8000, 0xFFFF, 0x7FFF};
    for (uint16_t& p : l.pixels) {
        const uint32_t r = rng();
        if (static_cast<int>(r % 100) < seeThroughPercent)
            p = 0;
        else if ((r >> 8) % 8 == 0)
            p = extremes[(r >> 12) % 4];
        else
            p = static_cast<uint16_t>((r >> 16) | 1);
    }
}

} // namespace

TEST(MergePaintFastPath, WholeFramesOfEverySizeMatchThePixelRule)
{
    std::mt19937 rng(21);
    const std::pair<int, int> sizes[] = {
        {1, 1},  {7, 2},  {8, 1},  {15, 3}, {16, 2},  {17, 4},
        {31, 1}, {33, 3}, {64, 2}, {65, 5}, {100, 7}, {gfx::kDrawingWidth, gfx::kDrawingHeight},
        {239, 5}};
    for (auto [w, h] : sizes) {
        for (int pad : {0, 9}) {
            for (int seeThrough : {0, 50, 100}) {
                SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " pad " +
                             std::to_string(pad) + " see-through " + std::to_string(seeThrough));
                support::OwnedLayer lower(w, h), upper(w, h);
                Scatter(lower, rng, 0);
                Scatter(upper, rng, seeThrough);
                PaddedSurface surface(pad);
                ASSERT_EQ(surface.Init(w, h), 0);
                surface.MergePaint(lower.layer, upper.layer);
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        const uint16_t u = upper.pixels[size_t(y) * w + x];
                        const uint16_t l = lower.pixels[size_t(y) * w + x];
                        ASSERT_EQ(surface.at(x, y), u != 0 ? u : l) << x << "," << y;
                    }
                    for (int x = w; x < surface.stride; ++x)
                        ASSERT_EQ(surface.at(x, y), kUntouched) << x << "," << y;
                }
                EXPECT_EQ(surface.Release(), 0);
            }
        }
    }
}

TEST(MergePaintFastPath, ClippedRectanglesComposeOnlyInside)
{
    std::mt19937 rng(22);
    constexpr int kW = 240, kH = 40;
    support::OwnedLayer lower(kW, kH), upper(kW, kH);
    Scatter(lower, rng, 0);
    Scatter(upper, rng, 60);
    std::uniform_int_distribution<int> coord(-50, 300);
    for (int trial = 0; trial < 400; ++trial) {
        const int pad = trial % 2 == 0 ? 0 : 9;
        int x = coord(rng), y = coord(rng) / 6, w = coord(rng), h = coord(rng) / 6;
        if (trial % 3 == 0) { // whole rows
            x = std::min(x, 0);
            w = std::max(w, kW - x);
        }
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + " x " +
                     std::to_string(h) + " pad " + std::to_string(pad));
        PaddedSurface surface(pad);
        ASSERT_EQ(surface.Init(kW, kH), 0);
        surface.MergePaintRect(lower.layer, upper.layer, x, y, w, h);
        for (int row = 0; row < kH; ++row) {
            for (int col = 0; col < surface.stride; ++col) {
                const bool inside = col < kW && col >= x && col < x + w && row >= y && row < y + h;
                const uint16_t u = upper.pixels[size_t(row) * kW + std::min(col, kW - 1)];
                const uint16_t l = lower.pixels[size_t(row) * kW + std::min(col, kW - 1)];
                ASSERT_EQ(surface.at(col, row), inside ? (u != 0 ? u : l) : kUntouched)
                    << col << "," << row;
            }
        }
        EXPECT_EQ(surface.Release(), 0);
    }
}

// The runs of the composition behind MergePaintRect, each held to the pixel rule on every length
// around the vector widths and at every offset of the surface from a 64-byte boundary (the
// AVX-512 one aligns its stores there), with the layers at other offsets; each writes only the
// pixels whose value changes and reports the columns from the first to the last of them, over a
// surface that already holds the result outside a window of the run. The AVX2 and AVX-512 ones
// report false where the processor has none.
namespace gfx::detail {
ChangedColumns ComposeRowPortable(const uint16_t* upper, const uint16_t* lower, uint16_t* to,
                                  int n);
bool ComposeRowAvx2(const uint16_t* upper, const uint16_t* lower, uint16_t* to, int n,
                    ChangedColumns& changed);
bool ComposeRowAvx512(const uint16_t* upper, const uint16_t* lower, uint16_t* to, int n,
                      ChangedColumns& changed);
} // namespace gfx::detail

TEST(MergePaintFastPath, EveryRunPathMatchesThePixelRuleOnEveryLengthAndAlignment)
{
    std::mt19937 rng(23);
    std::vector<uint16_t> upper(256), lower(256);
    for (size_t i = 0; i < upper.size(); ++i) {
        const uint32_t r = rng();
        upper[i] = (r & 1) ? 0 : static_cast<uint16_t>(r >> 16);
        lower[i] = static_cast<uint16_t>(r >> 8);
    }
    upper[2] = 0x8000;
    upper[3] = 0xFFFF;
    upper[4] = 0x0001;
    const char* names[] = {"portable", "AVX2", "AVX-512"};
    for (int path = 0; path < 3; ++path) {
        for (int offset = 0; offset < 32; ++offset) {
            for (int n = -1; n <= 150; ++n) {
                SCOPED_TRACE(std::string(names[path]) + " offset " + std::to_string(offset) +
                             " n " + std::to_string(n));
                std::vector<uint16_t> got(upper.size(), kUntouched), want = got;
                // The surface's run from the first 64-byte boundary in got plus the offset; the
                // layers' from pixel offset / 2 and 31 - offset.
                const size_t to =
                    ((64 - (reinterpret_cast<uintptr_t>(got.data()) & 63)) & 63) / 2 + offset;
                const size_t from = offset / 2, under = 31 - offset;
                // The surface already holds the result except in columns [a, b) of the run (none
                // for some lengths), where it holds kUntouched, which no result equals here.
                const int a = n > 0 ? static_cast<int>(rng() % static_cast<unsigned>(n)) : 0;
                const int b =
                    (n <= 0 || n % 7 == 3) ? a : a + static_cast<int>(rng() % (n - a + 1));
                int first = -1, end = 0;
                for (int i = 0; i < n; ++i) {
                    const uint16_t u = upper[from + i];
                    want[to + i] = u != 0 ? u : lower[under + i];
                    ASSERT_NE(want[to + i], kUntouched);
                    if (i >= a && i < b) {
                        first = first < 0 ? i : first;
                        end = i + 1;
                    } else {
                        got[to + i] = want[to + i];
                    }
                }
                const uint16_t* u = upper.data() + from;
                const uint16_t* l = lower.data() + under;
                gfx::detail::ChangedColumns changed;
                if (path == 0) {
                    changed = gfx::detail::ComposeRowPortable(u, l, got.data() + to, n);
                } else if (!(path == 1 ? gfx::detail::ComposeRowAvx2
                                       : gfx::detail::ComposeRowAvx512)(u, l, got.data() + to, n,
                                                                        changed)) {
                    GTEST_SKIP() << "no " << names[path] << " on this processor";
                }
                ASSERT_EQ(got, want);
                if (first < 0) {
                    EXPECT_GE(changed.first, changed.end);
                } else {
                    EXPECT_EQ(changed.first, first);
                    EXPECT_EQ(changed.end, end);
                }
            }
        }
    }
}
