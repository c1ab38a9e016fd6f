// The capture path per block: a completed 367-sample block processed into the ring by the
// capture turn, and read out again as 1024-sample frames (with the history), on the simulated
// clock so that no real waiting is timed.
#include "audio/SoundIn.h"
#include "platform/virtual/SimulatedClock.h"
#include "services/AudioFormat.h"
#include "tests/support/ScriptedCaptureDevice.h"

#include <benchmark/benchmark.h>
#include <vector>

using services::kCaptureRate;

namespace {

void CaptureBlockToFrames(benchmark::State& state)
{
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice dev;
    audio::SoundIn in(clock, dev);
    if (in.open(kCaptureRate, 367, 30) != 0) {
        state.SkipWithError("capture did not open");
        return;
    }
    std::vector<int16_t> block(367);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(i * 37);
    std::vector<int16_t> frame(1024);
    for (auto _ : state) {
        dev.complete(block.data(), 367);
        clock.sleep(5); // one capture turn: the block into its ring slot
        while (in.readFrame(frame.data(), 1024))
            benchmark::DoNotOptimize(frame.data());
    }
    in.shutdown();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 734);
}
BENCHMARK(CaptureBlockToFrames);

// The same without the capture turn and ring: the scripted device and the clock alone, as the
// baseline the figure above is read against.
void CaptureDeviceAndClockOnly(benchmark::State& state)
{
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice dev;
    if (dev.open(0, services::MonoPcm16(kCaptureRate)) != 0) {
        state.SkipWithError("device did not open");
        return;
    }
    dev.start();
    services::CaptureBlock header;
    std::vector<uint8_t> data(734);
    std::vector<int16_t> block(367, 1);
    for (auto _ : state) {
        header.data = data.data();
        header.bufferLength = 734;
        dev.queue(header);
        dev.complete(block.data(), 367);
        clock.sleep(5);
        benchmark::DoNotOptimize(dev.takeCompleted());
    }
    dev.close();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CaptureDeviceAndClockOnly);

} // namespace
