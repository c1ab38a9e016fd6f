// The engine's per-frame work and the offline analyzer's speed: analyseFrame on a harmonic tone
// (trace, FFT pairing, detector, views) with the null BlitBuf, and the analyzer over a generated
// minute of audio, reported as seconds of audio per second of wall time.
#include "app/Analyzer.h"
#include "app/TunerEngine.h"
#include "platform/virtual/NullOutputDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "services/AudioFormat.h"
#include "services/CommandIds.h"
#include "tests/support/EngineRig.h"
#include "tests/support/ScriptedCaptureDevice.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

using services::kCaptureRate;

namespace {

int16_t HarmonicTone(uint64_t i)
{
    // A 110 Hz tone with eight harmonics falling as 1/h.
    double s = 0;
    for (int h = 1; h <= 8; ++h)
        s += 3500.0 / h * std::sin(2.0 * std::numbers::pi * h * 110.0 * double(i) / kCaptureRate);
    return static_cast<int16_t>(s);
}

void BM_AnalyseFrame(benchmark::State& state)
{
    support::QuietEngineRig rig;
    app::TunerEngine& engine = rig.engine;
    if (engine.start(support::kWidth, support::kHeight) != 0) {
        state.SkipWithError("engine start failed");
        return;
    }
    engine.command(services::kCmdGeneral);
    // Two consecutive frames, so the pairing alternates between holding and transforming.
    std::vector<int16_t> frames(2 * 1024);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = HarmonicTone(i);
    int k = 0;
    for (auto _ : state) {
        engine.analyseFrame(frames.data() + 1024 * k, 1024, app::FrameUse::Analyse);
        k ^= 1;
    }
    benchmark::DoNotOptimize(engine.counters().totalFrames);
    state.SetItemsProcessed(state.iterations());
    engine.shutdown();
}
BENCHMARK(BM_AnalyseFrame);

void BM_AnalyzerMinuteOfAudio(benchmark::State& state)
{
    constexpr uint64_t kSamples = 60 * kCaptureRate;
    for (auto _ : state) {
        platform::SimulatedClock clock;
        support::ScriptedCaptureDevice capture;
        capture.pace(clock, HarmonicTone);
        platform::NullOutputDevice output(clock);
        const std::function<bool()> ended = [&] {
            if (capture.deliveredSamples() < kSamples)
                return false;
            capture.stall(true);
            return true;
        };
        std::ostringstream out;
        app::AnalyzerOptions options;
        const app::AnalyzerRunResult result =
            app::RunAnalyzer(options, clock, capture, output, ended, out);
        benchmark::DoNotOptimize(result.rows);
    }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyzerMinuteOfAudio)->Unit(benchmark::kMillisecond);

} // namespace
