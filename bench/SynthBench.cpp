// The synthesizer's render: one second at 22050 Hz with all eight voices sounding, the load the
// Time test measures. "budget" is the time per second of sound, as a fraction of that second.
#include "analysis/Trig.h"
#include "audio/Synth.h"
#include "bench/SynthSecond.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

void BM_SynthRender(benchmark::State& state)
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
    state.counters["budget"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SynthRender)->Unit(benchmark::kMillisecond);

} // namespace
