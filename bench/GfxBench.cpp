// Per-frame drawing costs: fade of the trace layer (the engine's 240 x 268 and a 1920 x 1080 one),
// small-font text, and the waveform trace of one 1024-sample frame. A plain copy of the same
// pixels is the baseline to quote the fade against.
#include "audio/WaveTrace.h"
#include "gfx/DrawingArea.h"
#include "gfx/PixelLayer.h"
#include "views/Layout.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

std::vector<uint16_t> Picture(int w, int h)
{
    std::vector<uint16_t> pixels(static_cast<size_t>(w) * h);
    uint32_t x = 12345;
    for (uint16_t& p : pixels) {
        x = x * 1103515245u + 12345u;
        p = static_cast<uint16_t>(x >> 16);
    }
    return pixels;
}

// Fading every call; the loop has no branch on the pixel value, so the cost does not depend on
// how dark the picture has become.
void BM_Fade(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    std::vector<uint16_t> pixels = Picture(w, h);
    gfx::PixelLayer layer;
    (void)layer.init(w, h, pixels.data());
    layer.fadeRate = 100;
    for (auto _ : state) {
        layer.fade();
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_Fade)->Args({gfx::kDrawingWidth, gfx::kDrawingHeight})->Args({1920, 1080});

void BM_CopyBaseline(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    std::vector<uint16_t> from = Picture(w, h);
    std::vector<uint16_t> to(from.size());
    for (auto _ : state) {
        std::copy(from.begin(), from.end(), to.begin());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_CopyBaseline)->Args({gfx::kDrawingWidth, gfx::kDrawingHeight})->Args({1920, 1080});

void BM_DrawText(benchmark::State& state)
{
    std::vector<uint16_t> pixels(gfx::kDrawingWidth * gfx::kDrawingHeight);
    gfx::PixelLayer layer;
    (void)layer.init(gfx::kDrawingWidth, gfx::kDrawingHeight, pixels.data());
    const char* text = "A4=440.0Hz Guitar E2 A2 D3 G3"; // 29 characters
    for (auto _ : state) {
        layer.drawText(text, 2, 40, gfx::palette::kYellow,
                       gfx::HalfBrightness(gfx::palette::kYellow));
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 29);
}
BENCHMARK(BM_DrawText);

void BM_WaveTraceDraw(benchmark::State& state)
{
    std::vector<uint16_t> pixels(gfx::kDrawingWidth * gfx::kDrawingHeight);
    gfx::PixelLayer layer;
    (void)layer.init(gfx::kDrawingWidth, gfx::kDrawingHeight, pixels.data());
    layer.colour = gfx::palette::kMagenta;
    audio::WaveTrace trace(&layer);
    trace.init(views::kLayout.spiralCentre.x, views::kLayout.spiralCentre.y, 10,
               audio::BoxFade::Off);
    std::vector<int16_t> frame(1024);
    for (int i = 0; i < 1024; ++i) { // 441 Hz at 11025 Hz: a 25-sample period
        frame[i] =
            static_cast<int16_t>(std::lround(30000.0 * std::sin(2 * std::numbers::pi * i / 25.0)));
    }
    trace.setDelay(6.25);
    for (auto _ : state) {
        trace.draw(frame.data(), 1024);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (1024 - 6 - 1));
}
BENCHMARK(BM_WaveTraceDraw);

} // namespace
