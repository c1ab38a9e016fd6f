// The synthesizer's render: one second at 22050 Hz with all eight voices sounding, the load the
// Time test measures. "budget" is the time per second of sound, as a fraction of that second.
#include "analysis/Trig.h"
#include "audio/Synth.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr uint32_t kRate = 22050;

void BM_SynthRender(benchmark::State& state)
{
    analysis::BuildTrigTables();
    std::vector<int16_t> buf(kRate);
    audio::Synth synth;
    for (auto _ : state) {
        // Eight string tones from E2 up by fourths; every one sounds through the whole second.
        synth.init(kRate);
        for (int i = 0; i < audio::Synth::kVoiceCount; ++i) {
            const auto note = static_cast<int8_t>(40 + 5 * i);
            synth.playNote(27, audio::StringToneVolumeCode(note), note, 5000, 440.0f);
        }
        synth.render(buf.data(), static_cast<int>(buf.size()));
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRate);
    state.counters["budget"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SynthRender)->Unit(benchmark::kMillisecond);

} // namespace
