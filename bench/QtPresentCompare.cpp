// The desktop presentation of one frame as the running tuner does it, at scale 1 and 3: the
// real window (MainWindow and its canvas, shown on the application's platform: xcb on the X
// server tools/bench_report.sh starts, else offscreen) over the real engine on the Qt surface.
// Each frame is analysed and drawn into the layers untimed (a 110 Hz tone whose pitch wanders by
// 15 cents, so that the trace and the readout change as they do while tuning a string); then
// the timed part is what the frame cycle does to show it: the engine's present (MergePaint into
// the surface, which notes the pixels it changed, and the repaint of those scheduled), and the
// window's turn of events until the canvas has painted them (the paint handler, which scales
// them from the surface, and the backing store's flush). The unchanged row times a present
// when the composition changes no pixel: the window is told of nothing and paints nothing.
// tools/bench_report.py sets both beside a memcpy of the frame.
#if TUNER_BENCH_QT
#include "bench/QtBenchApp.h"
#include "gfx/DrawingArea.h"
#include "platform/qt/MainWindow.h"
#include "platform/qt/QtBlitBuf.h"
#include "programs/zarvio/ShellProgram.h"
#include "services/AudioFormat.h"
#include "tests/support/EngineRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using services::kCaptureRate;

namespace {

constexpr int kFrameSamples = 1024;
constexpr int kHop = 367;    // samples between frames, as the capture delivers them
constexpr int kFrames = 330; // about 11 s of frames, then round again
constexpr int kWarmUpFrames = 40;

// 110 Hz with eight harmonics falling as 1/h, its pitch 15 cents up and down once per round.
std::vector<int16_t> WanderingTone()
{
    std::vector<int16_t> samples(static_cast<size_t>(kFrames) * kHop + kFrameSamples);
    const double period = static_cast<double>(kFrames) * kHop;
    double phase = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double cents = 15.0 * std::sin(2.0 * std::numbers::pi * double(i) / period);
        phase += 110.0 * std::exp2(cents / 1200.0) / kCaptureRate;
        double s = 0;
        for (int h = 1; h <= 8; ++h)
            s += 3500.0 / h * std::sin(2.0 * std::numbers::pi * h * phase);
        samples[i] = static_cast<int16_t>(s);
    }
    return samples;
}

// Counts the canvas's paint events and the device pixels they cover.
class PaintCounter final : public QObject {
public:
    uint64_t paints = 0;
    uint64_t pixels = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                pixels += static_cast<uint64_t>(r.width()) * r.height();
        }
        return false;
    }
};

using PresentRig =
    support::BasicEngineRig<services::NullShell, platform::NullOutputDevice, platform::QtBlitBuf>;

// The tuner's window over its engine, as the desktop program assembles them (without the
// program's sound devices: the frames are handed to the engine here).
class LiveWindow {
public:
    explicit LiveWindow(int scale) : tone_(WanderingTone())
    {
        benchqt::EnsureQtApplication();
        platform::WindowConfig config;
        config.scale = scale;
        config.headless = true; // boxes printed, not shown: nothing may wait for a click
        config.out = stderr;
        window_ = std::make_unique<platform::MainWindow>(rig_.blit, config);
        rig_.blit.setPresentTarget(window_.get());
        window_->setEngine(&driver_);
        window_->canvas()->installEventFilter(&counter_);
    }
    ~LiveWindow()
    {
        if (rig_.engine.running())
            rig_.engine.shutdown();
        rig_.blit.setPresentTarget(nullptr);
        window_.reset();
    }

    // Starts the engine as the window's loop does, shows the window and paints it whole, then
    // a few frames so that the readout and the trace are live. Empty, or why not.
    std::string open()
    {
        if (rig_.engine.start(gfx::kDrawingWidth, gfx::kDrawingHeight) != 0)
            return "the engine did not start";
        window_->show();
        QElapsedTimer waited;
        waited.start();
        while (!(window_->windowHandle() && window_->windowHandle()->isExposed())) {
            if (waited.elapsed() > 5000)
                return "the window was never exposed";
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        window_->canvas()->update();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        for (int i = 0; i < kWarmUpFrames; ++i) {
            nextChangedFrame();
            if (!presentAndPaint())
                return "a changed frame was never painted";
        }
        return {};
    }

    // The next frame analysed and drawn into the layers, as a tick does before it presents;
    // whether its composition differs from the last one presented (and so painted).
    bool nextFrame()
    {
        // The surface holds the last composition until the frame's texts are drawn over it.
        const QImage shown = rig_.blit.surface().copy();
        rig_.engine.analyseFrame(tone_.data() + static_cast<size_t>(frame_) * kHop, kFrameSamples,
                                 app::FrameUse::Analyse);
        frame_ = (frame_ + 1) % kFrames;
        ++frames_;
        const gfx::PixelLayer& lower = rig_.engine.traceLayer();
        const gfx::PixelLayer& upper = rig_.engine.staticLayer();
        const int width = shown.width();
        const int height = shown.height();
        for (int y = 0; y < height; ++y) {
            const auto* was = reinterpret_cast<const uint16_t*>(shown.constScanLine(y));
            const uint16_t* u = upper.pixels + static_cast<size_t>(y) * upper.width;
            const uint16_t* l = lower.pixels + static_cast<size_t>(y) * lower.width;
            for (int x = 0; x < width; ++x) {
                if ((u[x] != 0 ? u[x] : l[x]) != was[x])
                    return true;
            }
        }
        return false;
    }

    // Frames that compose the picture on the screen again are presented (untimed) until one
    // changes it, as the frame cycle would have presented them.
    void nextChangedFrame()
    {
        while (!nextFrame())
            present();
        ++changedFrames_;
    }

    // The engine's present, then turns of the window's events (as its loop takes them) until the
    // canvas has painted; false if no paint came within a second.
    bool presentAndPaint()
    {
        const uint64_t before = counter_.paints;
        rig_.engine.present();
        QElapsedTimer waited;
        waited.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            ++turns_;
        } while (counter_.paints == before && waited.elapsed() < 1000);
        return counter_.paints != before;
    }

    void present() { rig_.engine.present(); }
    const PaintCounter& counter() const { return counter_; }
    uint64_t frames() const { return frames_; }
    uint64_t changedFrames() const { return changedFrames_; }
    uint64_t turns() const { return turns_; }

private:
    PresentRig rig_;
    zarvio::ShellEngine driver_{rig_.engine};
    std::unique_ptr<platform::MainWindow> window_;
    PaintCounter counter_;
    std::vector<int16_t> tone_;
    int frame_ = 0;
    uint64_t frames_ = 0;        // analysed
    uint64_t changedFrames_ = 0; // of them, changing the picture
    uint64_t turns_ = 0;         // of the window's events, waiting for paints
};

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The window's counts at the start of the timed loop; Report gives the loop's share of them.
struct Counts {
    uint64_t paints, pixels, frames, changed, turns;
    explicit Counts(const LiveWindow& live)
        : paints(live.counter().paints), pixels(live.counter().pixels), frames(live.frames()),
          changed(live.changedFrames()), turns(live.turns())
    {
    }
};

void Report(benchmark::State& state, const LiveWindow& live, const Counts& from)
{
    using benchmark::Counter;
    const Counts to(live);
    auto perPresent = [](uint64_t n) { return Counter(double(n), Counter::kAvgIterations); };
    state.counters["paints"] = perPresent(to.paints - from.paints);
    state.counters["painted_px"] = perPresent(to.pixels - from.pixels);
    state.counters["turns"] = perPresent(to.turns - from.turns);
    if (to.frames != from.frames) {
        state.counters["changed_share"] =
            double(to.changed - from.changed) / double(to.frames - from.frames);
    }
    state.SetLabel(benchqt::PlatformLabel().toStdString());
}

// A changed frame: from the engine's present until the window has painted it.
void Compare_QtPresent(benchmark::State& state)
{
    LiveWindow live(static_cast<int>(state.range(0)));
    if (const std::string why = live.open(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const Counts from(live);
    double cpuSeconds = 0;
    for (auto _ : state) {
        live.nextChangedFrame(); // untimed: the frame's analysis and drawing
        const double cpuStart = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const bool painted = live.presentAndPaint();
        const auto end = std::chrono::steady_clock::now();
        cpuSeconds += ProcessCpuSeconds() - cpuStart;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!painted) {
            state.SkipWithError("a changed frame was never painted");
            return;
        }
    }
    Report(state, live, from);
    // The process's CPU in the timed part (on xcb the X connection's reader thread included);
    // the rest of the time the window waited (for the X server, on xcb).
    state.counters["cpu_ns"] =
        benchmark::Counter(cpuSeconds * 1e9, benchmark::Counter::kAvgIterations);
}
BENCHMARK(Compare_QtPresent)->Arg(1)->Arg(3)->UseManualTime();

// Nothing changed since the last paint: the engine's present composes the same pixels, notes
// none as changed, and the window is told of none and schedules no paint (checked after the
// loop).
void Compare_QtPresentUnchanged(benchmark::State& state)
{
    LiveWindow live(static_cast<int>(state.range(0)));
    if (const std::string why = live.open(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const Counts from(live);
    for (auto _ : state)
        live.present();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (live.counter().paints != from.paints) {
        state.SkipWithError("a present with nothing changed painted");
        return;
    }
    Report(state, live, from);
}
BENCHMARK(Compare_QtPresentUnchanged)->Arg(1)->Arg(3);

} // namespace
#endif
