// The JACK streams' rate conversion, per second of sound at a 48000 Hz server in its default
// 1024-frame periods: capture to 11025 Hz and tones from 22050 Hz, for each libsamplerate
// converter the streams could use (items: seconds of sound). A second of sound takes this long
// of the audio thread: the figure over one second is the share of a core.
#if TUNER_BENCH_JACK
#include "common/ErrorCodes.h"
#include "platform/jack/RateConverter.h"
#include "services/AudioFormat.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <string>
#include <vector>

using services::kCaptureRate;

namespace {

constexpr uint32_t kServerRate = 48000;
constexpr size_t kPeriod = 1024;

void CaptureSecond(benchmark::State& state)
{
    platform::RateConverter converter;
    std::string why;
    if (converter.open(kServerRate, kCaptureRate, static_cast<int>(state.range(0)), why) !=
        common::kOk) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<float> period(kPeriod);
    for (size_t i = 0; i < kPeriod; ++i)
        period[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / kServerRate));
    int64_t got = 0;
    for (auto _ : state) {
        for (size_t p = 0; p < kServerRate / kPeriod; ++p)
            converter.push(period.data(), kPeriod, [&](const int16_t* s, size_t n) {
                benchmark::DoNotOptimize(s);
                got += static_cast<int64_t>(n);
            });
    }
    benchmark::DoNotOptimize(got);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CaptureSecond)
    ->Arg(SRC_SINC_FASTEST)
    ->Arg(SRC_SINC_MEDIUM_QUALITY)
    ->Arg(SRC_SINC_BEST_QUALITY)
    ->Arg(SRC_LINEAR);

void PlaybackSecond(benchmark::State& state)
{
    platform::RateConverter converter;
    std::string why;
    if (converter.open(22050, kServerRate, static_cast<int>(state.range(0)), why) != common::kOk) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<float> period(kPeriod);
    uint32_t phase = 0;
    for (auto _ : state) {
        for (size_t p = 0; p < kServerRate / kPeriod; ++p)
            converter.pull(period.data(), kPeriod, [&](int16_t* s, size_t n) {
                for (size_t i = 0; i < n; ++i, phase += 97)
                    s[i] = static_cast<int16_t>((phase % 2000) * 16 - 16000);
            });
        benchmark::DoNotOptimize(period.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlaybackSecond)
    ->Arg(SRC_SINC_FASTEST)
    ->Arg(SRC_SINC_MEDIUM_QUALITY)
    ->Arg(SRC_SINC_BEST_QUALITY)
    ->Arg(SRC_LINEAR);

} // namespace
#endif
