// MergePaint of a 240 x 268 frame (the static layer over the trace layer into the surface), on
// the memory surface and, with the shell built, on the Qt surface; against a plain memcpy of the
// same bytes as the floor. Changed: two trace layers in turns, so every row changes and is
// written; unchanged: the same frame again, which writes nothing and tells the window of nothing
// (on the Qt surface, nobody is told in either case: no window is attached).
#include "gfx/DrawingArea.h"
#include "gfx/PixelLayer.h"
#include "platform/virtual/MemoryBlitBuf.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <vector>

#if TUNER_BENCH_QT
#include "bench/QtBenchApp.h"
#include "platform/qt/QtBlitBuf.h"
#endif

namespace {

constexpr int kWidth = gfx::kDrawingWidth;
constexpr int kHeight = gfx::kDrawingHeight;
constexpr int kPixels = kWidth * kHeight;

// Trace layers full of colour (two, different everywhere) under a static layer that is mostly
// see-through, as in a run.
struct Frame {
    std::vector<uint16_t> tracePixels[2], staticPixels;
    gfx::PixelLayer trace[2], upper;
    int next = 0;
    Frame()
        : tracePixels{std::vector<uint16_t>(kPixels), std::vector<uint16_t>(kPixels)},
          staticPixels(kPixels, 0)
    {
        uint32_t seed = 12345;
        for (int i = 0; i < kPixels; ++i) {
            seed = seed * 1664525u + 1013904223u;
            tracePixels[0][i] = static_cast<uint16_t>(seed >> 16);
            tracePixels[1][i] = static_cast<uint16_t>(~(seed >> 16));
            if ((seed >> 8) % 5 == 0) {
                staticPixels[i] = gfx::palette::kOrange;
            }
        }
        trace[0].init(kWidth, kHeight, tracePixels[0].data());
        trace[1].init(kWidth, kHeight, tracePixels[1].data());
        upper.init(kWidth, kHeight, staticPixels.data());
    }
    // The trace layer of the next composition: the other one when the frame is to change.
    const gfx::PixelLayer& nextTrace(bool changed)
    {
        if (changed) {
            next ^= 1;
        }
        return trace[next];
    }
};

void Report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}

void BM_MergePaintMemorySurface(benchmark::State& state, bool changed)
{
    Frame frame;
    platform::MemoryBlitBuf blit;
    if (blit.Init(kWidth, kHeight) != 0) {
        state.SkipWithError("no surface");
        return;
    }
    for (auto _ : state) {
        blit.MergePaint(frame.nextTrace(changed), frame.upper);
        blit.presented.clear(); // keeps its capacity: nothing is allocated in the loop
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK_CAPTURE(BM_MergePaintMemorySurface, changed, true);
BENCHMARK_CAPTURE(BM_MergePaintMemorySurface, unchanged, false);

void BM_MemcpyFrame(benchmark::State& state)
{
    Frame frame;
    std::vector<uint16_t> surface(kPixels);
    for (auto _ : state) {
        std::memcpy(surface.data(), frame.tracePixels[0].data(), kPixels * sizeof(uint16_t));
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_MemcpyFrame);

#if TUNER_BENCH_QT
void BM_MergePaintQtSurface(benchmark::State& state, bool changed)
{
    benchqt::EnsureQtApplication();
    Frame frame;
    platform::QtBlitBuf blit;
    if (blit.Init(kWidth, kHeight) != 0) {
        state.SkipWithError("no surface");
        return;
    }
    for (auto _ : state) {
        blit.MergePaint(frame.nextTrace(changed), frame.upper);
        benchmark::DoNotOptimize(blit.surface().constBits());
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK_CAPTURE(BM_MergePaintQtSurface, changed, true);
BENCHMARK_CAPTURE(BM_MergePaintQtSurface, unchanged, false);
#endif

} // namespace
