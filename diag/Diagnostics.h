// The Test menu: timings of the per-frame operations, the synthesizer and drawing self-tests,
// and the statistics boxes. Each result is shown in its own notice box, one after another, each
// waiting to be dismissed before the next step runs. The commands work on the running engine's
// buffers, layers, synthesizer and counters, and change its state as those operations do.
// Engine (window) thread only.
#pragma once

#include "app/TunerEngine.h"

#include <cstddef>
#include <cstdint>

namespace diag {

class Diagnostics final : public app::DiagnosticsHandler {
public:
    // Handles the Test menu's commands: Test, Test All, Test Synth, Time, Statistics and Test API.
    bool command(app::TunerEngine& engine, int commandId) override;

    void diagTest(app::TunerEngine& engine);
    void diagTestSynth(app::TunerEngine& engine);
    void diagTestApi(app::TunerEngine& engine);
    void diagTestAll(app::TunerEngine& engine);
    void diagTime(app::TunerEngine& engine);
    void diagStatistics(app::TunerEngine& engine);

    // An empty label starts a timing; a label ends it and shows "Time Stat" with the time per
    // iteration in milliseconds.
    void timeStat(app::TunerEngine& engine, const char* label, int iterations);

    // The "timing and FPS stat" box's text for counters, NUL-terminated in size bytes.
    static void FormatTimingStats(const app::TunerEngine::Counters& counters, char* text,
                                  std::size_t size);

private:
    // timeStat around iterations runs of run.
    template <typename Run>
    void timeRuns(app::TunerEngine& engine, const char* label, int iterations, Run run);
    // A test tone's first frame, analysed 100 times under "SndProc"; the tone goes on sounding.
    void timeToneAnalysis(app::TunerEngine& engine);

    uint32_t timeStamp = 0; // ms, the engine clock's tick count
};

} // namespace diag
