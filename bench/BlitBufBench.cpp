// MergePaint of a 240 x 268 frame (the static layer over the trace layer into the surface), on
// the memory surface and, with the shell built, on the Qt surface; against a plain memcpy of the
// same bytes as the floor.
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

// A trace layer full of colour under a static layer that is mostly see-through, as in a run.
struct Frame {
    std::vector<uint16_t> tracePixels, staticPixels;
    gfx::PixelLayer trace, upper;
    Frame() : tracePixels(kPixels), staticPixels(kPixels, 0)
    {
        uint32_t seed = 12345;
        for (int i = 0; i < kPixels; ++i) {
            seed = seed * 1664525u + 1013904223u;
            tracePixels[i] = static_cast<uint16_t>(seed >> 16);
            if ((seed >> 8) % 5 == 0) {
                staticPixels[i] = gfx::palette::kOrange;
            }
        }
        trace.init(kWidth, kHeight, tracePixels.data());
        upper.init(kWidth, kHeight, staticPixels.data());
    }
};

void Report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}

void BM_MergePaintMemorySurface(benchmark::State& state)
{
    Frame frame;
    platform::MemoryBlitBuf blit;
    if (blit.Init(kWidth, kHeight) != 0) {
        state.SkipWithError("no surface");
        return;
    }
    for (auto _ : state) {
        blit.MergePaint(frame.trace, frame.upper);
        blit.presented.clear(); // keeps its capacity: nothing is allocated in the loop
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_MergePaintMemorySurface);

void BM_MemcpyFrame(benchmark::State& state)
{
    Frame frame;
    std::vector<uint16_t> surface(kPixels);
    for (auto _ : state) {
        std::memcpy(surface.data(), frame.tracePixels.data(), kPixels * sizeof(uint16_t));
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_MemcpyFrame);

#if TUNER_BENCH_QT
void BM_MergePaintQtSurface(benchmark::State& state)
{
    benchqt::EnsureQtApplication();
    Frame frame;
    platform::QtBlitBuf blit;
    if (blit.Init(kWidth, kHeight) != 0) {
        state.SkipWithError("no surface");
        return;
    }
    for (auto _ : state) {
        blit.MergePaint(frame.trace, frame.upper);
        benchmark::DoNotOptimize(blit.surface().constBits());
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_MergePaintQtSurface);
#endif

} // namespace
