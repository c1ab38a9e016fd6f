// The desktop presentation of one frame at scale 1 and 3: MergePaint of the two 240 x 268 layers
// into the Qt surface, then what the window's paint handler does with it, an unsmoothed QPainter
// drawImage of the surface scaled into the window's backing image (the offscreen platform's
// backing store is such an image). tools/bench_report.py sets it beside a memcpy of the frame.
#if TUNER_BENCH_QT
#include "gfx/PixelLayer.h"
#include "platform/qt/QtBlitBuf.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 268;
constexpr int kPixels = kWidth * kHeight;

void EnsureGuiApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tuner_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv); // lives until exit
    static_cast<void>(app);
}

void Compare_QtPresent(benchmark::State& state)
{
    EnsureGuiApplication();
    const int scale = static_cast<int>(state.range(0));
    std::vector<uint16_t> tracePixels(kPixels), staticPixels(kPixels, 0);
    uint32_t seed = 99;
    for (int i = 0; i < kPixels; ++i) {
        seed = seed * 1664525u + 1013904223u;
        tracePixels[i] = static_cast<uint16_t>(seed >> 16);
        if ((seed >> 8) % 5 == 0)
            staticPixels[i] = 0xCB00;
    }
    gfx::PixelLayer trace, upper;
    (void)trace.init(kWidth, kHeight, tracePixels.data());
    (void)upper.init(kWidth, kHeight, staticPixels.data());
    platform::QtBlitBuf blit;
    if (blit.Init(kWidth, kHeight) != 0) {
        state.SkipWithError("no surface");
        return;
    }
    QImage window(kWidth * scale, kHeight * scale, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        blit.MergePaint(trace, upper);
        QPainter painter(&window);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(0, 0, kWidth * scale, kHeight * scale), blit.surface(),
                          QRect(0, 0, kWidth, kHeight));
        painter.end();
        benchmark::DoNotOptimize(window.constBits());
        benchmark::ClobberMemory();
    }
    blit.Release();
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(Compare_QtPresent)->Arg(1)->Arg(3);

} // namespace
#endif
