// The views' drawing on a 240 x 268 frame with the null BlitBuf, so only the program's own
// primitives are timed: the spiral's static redraw (after every window or tuning change), the
// pitch marker and the readout (every analysed frame with a pitch).
#include "analysis/Trig.h"
#include "analysis/TuningRecord.h"
#include "gfx/DrawingArea.h"
#include "gfx/NullBlitBuf.h"
#include "gfx/PixelLayer.h"
#include "views/Layout.h"
#include "views/NoteReadout.h"
#include "views/SpiralView.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = gfx::kDrawingWidth;
constexpr int kHeight = gfx::kDrawingHeight;

struct Frame {
    std::vector<uint16_t> tracePixels = std::vector<uint16_t>(kWidth * kHeight);
    std::vector<uint16_t> staticPixels = std::vector<uint16_t>(kWidth * kHeight);
    gfx::PixelLayer trace;
    gfx::PixelLayer picture;
    gfx::NullBlitBuf blit;
    analysis::TuningRecord tuning = {{'C', 'u', 's', 't', 'o', 'm'}, 6, {40, 45, 50, 55, 59, 64}};

    Frame()
    {
        analysis::BuildTrigTables();
        (void)trace.init(kWidth, kHeight, tracePixels.data());
        (void)picture.init(kWidth, kHeight, staticPixels.data());
        (void)blit.Init(kWidth, kHeight);
    }
};

void BM_SpiralRedraw(benchmark::State& state)
{
    Frame f;
    views::SpiralView spiral(f.trace, f.picture, f.blit, f.tuning);
    spiral.init(views::kLayout.spiralCentre.x, views::kLayout.spiralCentre.y);
    spiral.setRange(24, 108);
    spiral.base = 36; // both range arrows
    for (auto _ : state) {
        spiral.redraw(true); // six target rings and the free-slot triangle
        benchmark::DoNotOptimize(f.staticPixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpiralRedraw);

void BM_SpiralDrawMarker(benchmark::State& state)
{
    Frame f;
    views::SpiralView spiral(f.trace, f.picture, f.blit, f.tuning);
    spiral.init(views::kLayout.spiralCentre.x, views::kLayout.spiralCentre.y);
    spiral.setRangeFromBase(36);
    float note = 40.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(spiral.drawMarker(note, true));
        note = note < 72.0f ? note + 0.37f : 40.0f; // the marker wanders round the turns
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpiralDrawMarker);

void BM_NoteReadoutShow(benchmark::State& state)
{
    Frame f;
    views::NoteReadout readout(f.blit, f.picture, f.trace);
    const views::Box& strip = views::kLayout.readout;
    readout.init(strip.x, strip.y + strip.height, strip.width, strip.height);
    float cents = -49.0f;
    for (auto _ : state) {
        readout.show(45, cents, 110.0f + cents * 0.06f, views::NoteColour::Heard,
                     views::FrequencyFrame::Boxed);
        cents = cents < 49.0f ? cents + 0.7f : -49.0f;
        benchmark::DoNotOptimize(f.staticPixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoteReadoutShow);

} // namespace
