// The tuner's per-frame work against outside yardsticks, on the same frames in one run: the double
// FFT against FFTW's and KissFFT's real transforms with power spectra, the engine's analyseFrame
// against aubio's yinfft pitch detection, the layer fade and MergePaint against a memcpy of the
// frame's bytes, and the synthesizer's second of sound against its second of real time.
// tools/bench_report.py pairs the Compare_* figures into one table of ratios.
//
// Sections:
//   --- Frames
//   --- Double FFT against FFTW and KissFFT
//   --- analyseFrame against aubio's yinfft
//   --- Fade and MergePaint against memcpy
//   --- Synthesizer against real time
//   --- Side by side
#include "analysis/DblFft.h"
#include "analysis/Trig.h"
#include "app/TunerEngine.h"
#include "audio/Synth.h"
#include "bench/SynthSecond.h"
#include "common/CpuFeatures.h"
#include "gfx/DrawingArea.h"
#include "gfx/PixelLayer.h"
#include "platform/virtual/MemoryBlitBuf.h"
#include "services/AudioFormat.h"
#include "tests/support/EngineRig.h"

#include <algorithm>
#include <array>
#include <aubio/aubio.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fftw3.h>
#include <kissfft/kiss_fftr.h>
#include <numbers>
#include <random>
#include <vector>

using services::kCaptureRate;

namespace {

constexpr int kLog2 = 10;
constexpr int kN = 1 << kLog2;
constexpr int kBins = kN / 2 + 1;
constexpr int kFrames = 16; // a cycle of frames, so no result is cached between iterations

using Frame = std::array<int16_t, kN>;

// --- Frames ------------------------------------------------------------------------------------
// Sixteen consecutive frames of a plucked string walking up the guitar's range, with a little
// noise: harmonic tones as the tuner hears them.
const std::vector<Frame>& Frames()
{
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> out(kFrames);
        std::mt19937 rng(2026);
        std::uniform_real_distribution<double> noise(-200.0, 200.0);
        for (int f = 0; f < kFrames; ++f) {
            const double hz = 82.41 * std::pow(2.0, f / 6.0);
            for (int n = 0; n < kN; ++n) {
                const double t = double(f * kN + n) / kCaptureRate;
                double s = noise(rng);
                for (int h = 1; h <= 6; ++h)
                    s += 9000.0 / h * std::sin(2.0 * std::numbers::pi * h * hz * t);
                out[f][n] = static_cast<int16_t>(std::lround(s));
            }
        }
        return out;
    }();
    return frames;
}

// The Q15 window as floats, so the float transforms window the same samples the same way.
std::vector<float> FloatWindow()
{
    analysis::BuildTrigTables();
    std::vector<float> w(kN);
    for (int i = 0; i < kN; ++i)
        w[i] = static_cast<float>(analysis::WindowCoef(i, kLog2)) / 32767.0f;
    return w;
}

void ReportFramePairs(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * 2); // frames
}

// --- Double FFT against FFTW and KissFFT -------------------------------------------------------
// Each iteration: two 1024-sample frames to two power spectra, window included.

// The Gaussian window's table, as the engine's pipeline makes it once.
std::array<int16_t, kN> GaussTable()
{
    analysis::BuildTrigTables();
    std::array<int16_t, kN> table{};
    analysis::WindowCoefficients(analysis::GaussWindow{}, kLog2, table.data());
    return table;
}

template <typename Transform> void RunDblFft(benchmark::State& state, Transform transform)
{
    analysis::BuildTrigTables();
    const std::vector<Frame>& frames = Frames();
    std::array<int32_t, kN> re{}, im{};
    int f = 0;
    for (auto _ : state) {
        transform(frames[f].data(), frames[f + 1].data(), re.data(), im.data());
        f = (f + 2) % kFrames;
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
        benchmark::ClobberMemory();
    }
    ReportFramePairs(state);
}

void Compare_DblFft(benchmark::State& state)
{
    const std::array<int16_t, kN> window = GaussTable();
    RunDblFft(state, [&window](const int16_t* a, const int16_t* b, int32_t* re, int32_t* im) {
        analysis::DblFft(kLog2, 2, a, b, window.data(), re, im);
    });
}
BENCHMARK(Compare_DblFft);

void Compare_DblFftReference(benchmark::State& state)
{
    RunDblFft(state, [](const int16_t* a, const int16_t* b, int32_t* re, int32_t* im) {
        analysis::detail::DblFftReference(kLog2, 2, a, b, analysis::GaussWindow{}, re, im);
    });
}
BENCHMARK(Compare_DblFftReference);

// The yardstick's own window and power loops are built for the widest vectors the processor has,
// chosen at run time as the subject's fast paths are, so that the two sides differ in their
// transforms and not in the instructions their loops were compiled for.
#if TUNER_X86
#define YARDSTICK_LOOP __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define YARDSTICK_LOOP
#endif

YARDSTICK_LOOP void WindowFrame(const int16_t* frame, const float* window, float* out)
{
    for (int i = 0; i < kN; ++i)
        out[i] = static_cast<float>(frame[i]) * window[i];
}

YARDSTICK_LOOP void PowerOfBins(const float* complexBins, float* power)
{
    for (int k = 0; k < kBins; ++k)
        power[k] = complexBins[2 * k] * complexBins[2 * k] +
                   complexBins[2 * k + 1] * complexBins[2 * k + 1];
}

// FFTW's real transform, planned once for the whole run (FFTW_MEASURE picks among
// algorithms by timing them, so a plan per benchmark could differ from one to the next).
struct FftwTwoReal {
    std::vector<float> window = FloatWindow();
    float* in = fftwf_alloc_real(kN);
    fftwf_complex* out = fftwf_alloc_complex(kBins);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE);
    std::array<float, kBins> powerA{}, powerB{};

    void run(const Frame& a, const Frame& b)
    {
        for (int which = 0; which < 2; ++which) {
            const Frame& frame = which == 0 ? a : b;
            WindowFrame(frame.data(), window.data(), in);
            fftwf_execute(plan);
            // fftwf_complex is two floats, real then imaginary.
            PowerOfBins(&out[0][0], which == 0 ? powerA.data() : powerB.data());
        }
    }
};

FftwTwoReal& Fftw()
{
    static FftwTwoReal fftw;
    return fftw;
}

void Compare_FftwTwoReal(benchmark::State& state)
{
    const std::vector<Frame>& frames = Frames();
    FftwTwoReal& fftw = Fftw();
    int f = 0;
    for (auto _ : state) {
        fftw.run(frames[f], frames[f + 1]);
        f = (f + 2) % kFrames;
        benchmark::DoNotOptimize(fftw.powerA.data());
        benchmark::DoNotOptimize(fftw.powerB.data());
        benchmark::ClobberMemory();
    }
    ReportFramePairs(state);
}
BENCHMARK(Compare_FftwTwoReal);

void Compare_KissFftrTwoReal(benchmark::State& state)
{
    const std::vector<float> window = FloatWindow();
    const std::vector<Frame>& frames = Frames();
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kN, 0, nullptr, nullptr);
    std::vector<kiss_fft_scalar> in(kN);
    std::vector<kiss_fft_cpx> out(kBins);
    std::array<float, kBins> powerA{}, powerB{};
    int f = 0;
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which) {
            const Frame& frame = frames[f + which];
            WindowFrame(frame.data(), window.data(), in.data());
            kiss_fftr(cfg, in.data(), out.data());
            // kiss_fft_cpx is two floats, r then i.
            PowerOfBins(&out[0].r, which == 0 ? powerA.data() : powerB.data());
        }
        f = (f + 2) % kFrames;
        benchmark::DoNotOptimize(powerA.data());
        benchmark::DoNotOptimize(powerB.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free(cfg);
    ReportFramePairs(state);
}
BENCHMARK(Compare_KissFftrTwoReal);

// --- analyseFrame against aubio's yinfft -------------------------------------------------------

// A started engine on simulated devices; analyseFrame is then driven by hand, one frame per call,
// as the frame cycle does (trace, pairing, every second frame the FFT, the detector and the views).
void Compare_AnalyseFrame(benchmark::State& state)
{
    support::QuietEngineRig rig;
    if (rig.engine.start(gfx::kDrawingWidth, gfx::kWindowHeight) != 0) {
        state.SkipWithError("engine did not start");
        return;
    }
    const std::vector<Frame>& frames = Frames();
    int f = 0;
    for (auto _ : state) {
        rig.engine.analyseFrame(frames[f].data(), kN, app::FrameUse::Analyse);
        f = (f + 1) % kFrames;
        benchmark::ClobberMemory();
    }
    rig.engine.shutdown();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Compare_AnalyseFrame);

void Compare_AubioYinfft(benchmark::State& state)
{
    const std::vector<Frame>& frames = Frames();
    aubio_pitch_t* pitch = new_aubio_pitch("yinfft", kN, kN, kCaptureRate);
    fvec_t* in = new_fvec(kN);
    fvec_t* out = new_fvec(1);
    int f = 0;
    for (auto _ : state) {
        for (int i = 0; i < kN; ++i)
            in->data[i] = static_cast<smpl_t>(frames[f][i]) / 32768.0f;
        aubio_pitch_do(pitch, in, out);
        f = (f + 1) % kFrames;
        benchmark::DoNotOptimize(out->data[0]);
        benchmark::ClobberMemory();
    }
    del_fvec(out);
    del_fvec(in);
    del_aubio_pitch(pitch);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Compare_AubioYinfft);

// --- Fade and MergePaint against memcpy --------------------------------------------------------
// The engine's drawing area: 240 x 268 RGB565 pixels below the menu bar.

constexpr int kWidth = gfx::kDrawingWidth;
constexpr int kHeight = gfx::kDrawingHeight;
constexpr int kPixels = kWidth * kHeight;

std::vector<uint16_t> Picture(uint32_t seed, int seeThroughPercent)
{
    std::vector<uint16_t> pixels(kPixels);
    for (uint16_t& p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        p = static_cast<int>((seed >> 8) % 100) < seeThroughPercent
                ? 0
                : static_cast<uint16_t>(seed >> 16);
    }
    return pixels;
}

void ReportFrame(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}

void Compare_Fade(benchmark::State& state)
{
    std::vector<uint16_t> pixels = Picture(1, 0);
    gfx::PixelLayer layer;
    (void)layer.init(kWidth, kHeight, pixels.data());
    layer.fadeRate = 100; // a darkening step on every call
    // The picture darkens towards black over the calls; the step has no branch on the pixel
    // value, so its cost stays the same.
    for (auto _ : state) {
        layer.fade();
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    ReportFrame(state);
}
BENCHMARK(Compare_Fade);

// Two trace layers taken in turns under one static layer: every composition changes every pixel
// the static layer lets through, so MergePaint writes (and notes) every row, as after a frame
// that changed everywhere; most frames of a run change far less.
struct AlternatingFrames {
    std::vector<uint16_t> tracePixels[2] = {Picture(2, 0), Picture(4, 0)};
    std::vector<uint16_t> staticPixels = Picture(3, 80); // mostly see-through, as in a run
    gfx::PixelLayer trace[2], upper;
    int next = 0;
    AlternatingFrames()
    {
        (void)trace[0].init(kWidth, kHeight, tracePixels[0].data());
        (void)trace[1].init(kWidth, kHeight, tracePixels[1].data());
        (void)upper.init(kWidth, kHeight, staticPixels.data());
    }
    void compose(platform::MemoryBlitBuf& blit)
    {
        blit.MergePaint(trace[next], upper);
        next ^= 1;
        blit.presented.clear(); // keeps its capacity
    }
};

void Compare_MergePaint(benchmark::State& state)
{
    AlternatingFrames frames;
    platform::MemoryBlitBuf blit;
    if (blit.Init(kWidth, kHeight) != 0) {
        state.SkipWithError("no surface");
        return;
    }
    for (auto _ : state) {
        frames.compose(blit);
        benchmark::ClobberMemory();
    }
    ReportFrame(state);
}
BENCHMARK(Compare_MergePaint);

void Compare_MemcpyFrame(benchmark::State& state)
{
    const std::vector<uint16_t> from = Picture(2, 0);
    std::vector<uint16_t> to(kPixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kPixels * sizeof(uint16_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    ReportFrame(state);
}
BENCHMARK(Compare_MemcpyFrame);

// --- Synthesizer against real time -------------------------------------------------------------

void Compare_SynthSecond(benchmark::State& state)
{
    analysis::BuildTrigTables();
    std::vector<int16_t> buf(bench::kSynthRate);
    audio::Synth synth;
    for (auto _ : state) {
        bench::RenderEightVoiceSecond(synth, buf);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * bench::kSynthRate);
}
BENCHMARK(Compare_SynthSecond)->Unit(benchmark::kMillisecond);

// --- Side by side --------------------------------------------------------------------------------
// Subject and yardstick in turns in the same process, A, B, A, B ..., 31 rounds of `calls` calls
// each, so that a change in the machine's speed falls on both; the counters are the ratio of the
// two times per round (median and range) and each side's median time per call.

template <typename Subject, typename Yardstick>
void SideBySide(benchmark::State& state, int calls, Subject subject, Yardstick yardstick)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kRounds = 31;
    std::vector<double> ratios, subjectNs, yardstickNs;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const auto t0 = Clock::now();
            for (int i = 0; i < calls; ++i)
                subject();
            const auto t1 = Clock::now();
            for (int i = 0; i < calls; ++i)
                yardstick();
            const auto t2 = Clock::now();
            const double a = std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
            const double b = std::chrono::duration<double, std::nano>(t2 - t1).count() / calls;
            subjectNs.push_back(a);
            yardstickNs.push_back(b);
            ratios.push_back(a / b);
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["subject_ns"] = median(subjectNs);
    state.counters["yardstick_ns"] = median(yardstickNs);
}

void SideBySide_DblFftVsFftw(benchmark::State& state)
{
    analysis::BuildTrigTables();
    const std::vector<Frame>& frames = Frames();
    const std::array<int16_t, kN> window = GaussTable();
    std::array<int32_t, kN> re{}, im{};
    FftwTwoReal& fftw = Fftw();
    int f = 0, g = 0;
    SideBySide(
        state, 400,
        [&] {
            analysis::DblFft(kLog2, 2, frames[f].data(), frames[f + 1].data(), window.data(),
                             re.data(), im.data());
            f = (f + 2) % kFrames;
            benchmark::DoNotOptimize(re.data());
            benchmark::ClobberMemory();
        },
        [&] {
            fftw.run(frames[g], frames[g + 1]);
            g = (g + 2) % kFrames;
            benchmark::DoNotOptimize(fftw.powerB.data());
            benchmark::ClobberMemory();
        });
}
BENCHMARK(SideBySide_DblFftVsFftw)->Iterations(1);

// The pixel work set beside the memcpy of a frame.
enum class PixelWork { Fade, MergePaint };

void SideBySide_FadeAndMergePaintVsMemcpy(benchmark::State& state, PixelWork work)
{
    std::vector<uint16_t> pixels = Picture(1, 0);
    gfx::PixelLayer layer;
    (void)layer.init(kWidth, kHeight, pixels.data());
    layer.fadeRate = 100;
    AlternatingFrames frames;
    platform::MemoryBlitBuf blit;
    if (blit.Init(kWidth, kHeight) != 0) {
        state.SkipWithError("no surface");
        return;
    }
    const std::vector<uint16_t> from = Picture(2, 0);
    std::vector<uint16_t> to(kPixels);
    SideBySide(
        state, 400,
        [&] {
            if (work == PixelWork::MergePaint) {
                frames.compose(blit);
            } else {
                layer.fade();
                benchmark::DoNotOptimize(pixels.data());
            }
            benchmark::ClobberMemory();
        },
        [&] {
            std::memcpy(to.data(), from.data(), kPixels * sizeof(uint16_t));
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        });
}
BENCHMARK_CAPTURE(SideBySide_FadeAndMergePaintVsMemcpy, Fade, PixelWork::Fade)->Iterations(1);
BENCHMARK_CAPTURE(SideBySide_FadeAndMergePaintVsMemcpy, MergePaint, PixelWork::MergePaint)
    ->Iterations(1);

} // namespace
