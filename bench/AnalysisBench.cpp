// Per-frame cost of the pitch analysis: the double FFT of two 1024-sample frames, the harmonic
// analysis and the whole detector, on a harmonic-rich tone and on noise.
#include "analysis/DblFft.h"
#include "analysis/FrameAnalyser.h"
#include "analysis/PitchDetector.h"
#include "analysis/Trig.h"
#include "common/ErrorCodes.h"
#include "services/AudioFormat.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <random>

using services::kCaptureRate;

namespace {

using namespace analysis;

constexpr int kLog2 = 10;
constexpr int kN = 1 << kLog2;
constexpr float kBinWidth = static_cast<float>(kCaptureRate) / 1024.0f;

using Frame = std::array<int16_t, kN>;
using Spectrum = std::array<float, kN>;

Frame HarmonicFrame(long firstSample)
{
    Frame f{};
    for (int n = 0; n < kN; ++n) {
        double s = 0;
        for (int h = 1; h <= 8; ++h)
            s += 3500.0 / h * std::sin(2 * M_PI * h * 110.0 * (firstSample + n) / kCaptureRate);
        f[n] = static_cast<int16_t>(s);
    }
    return f;
}

Frame NoiseFrame(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(-8000, 8000);
    Frame f{};
    for (int16_t& s : f)
        s = static_cast<int16_t>(dist(rng));
    return f;
}

// The engine's frame pipeline: the power spectrum of a as floats, a paired after b.
Spectrum SpectrumOf(const Frame& a, const Frame& b)
{
    PitchDetector unused;
    FrameAnalyser analyser(unused, kLog2);
    Spectrum s{};
    if (analyser.init() != common::kOk)
        return s;
    analyser.nextSpectrum(b.data(), kN);
    analyser.nextSpectrum(a.data(), kN);
    const float* floats = analyser.nextSpectrum(a.data(), kN);
    std::copy_n(floats, kN, s.begin());
    return s;
}

// The transform as the engine's pipeline runs it, with the window's table made once.
void BM_DblFft(benchmark::State& state)
{
    BuildTrigTables();
    const Frame a = HarmonicFrame(0);
    const Frame b = HarmonicFrame(kN);
    std::array<int16_t, kN> window{};
    WindowCoefficients(GaussWindow{}, kLog2, window.data());
    std::array<int32_t, kN> re{}, im{};
    for (auto _ : state) {
        DblFft(kLog2, 2, a.data(), b.data(), window.data(), re.data(), im.data());
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2); // frames
}
BENCHMARK(BM_DblFft);

// What the detector is given: a harmonic tone's spectrum, or noise's.
enum class Input { Harmonic, Noise };

Spectrum SpectrumFor(Input input)
{
    return input == Input::Noise ? SpectrumOf(NoiseFrame(1), NoiseFrame(2))
                                 : SpectrumOf(HarmonicFrame(0), HarmonicFrame(kN));
}

// Analysis only zeroes bins 0 and 1, so the same spectrum serves every iteration.
void BM_AnalyzeHarmonics(benchmark::State& state, Input input)
{
    Spectrum s = SpectrumFor(input);
    PitchDetector detector;
    for (auto _ : state) {
        HarmonicResult r = detector.analyzeHarmonics(s.data(), kN / 2, kBinWidth);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["candidates"] = detector.candidateCount();
}
BENCHMARK_CAPTURE(BM_AnalyzeHarmonics, harmonic, Input::Harmonic);
BENCHMARK_CAPTURE(BM_AnalyzeHarmonics, noise, Input::Noise);

void BM_DetectPitch(benchmark::State& state, Input input)
{
    Spectrum s = SpectrumFor(input);
    PitchDetector detector;
    for (auto _ : state) {
        PitchResult r = detector.detectPitch(false, s.data(), kN, kBinWidth);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_DetectPitch, harmonic, Input::Harmonic);
BENCHMARK_CAPTURE(BM_DetectPitch, noise, Input::Noise);

} // namespace
