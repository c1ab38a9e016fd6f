// The analyzer run over a scripted signal on the simulated clock, as zarvio-analyze runs it over a
// file: the capture ends once `samples` samples have been delivered. For the analyzer's own tests.
#pragma once

#include "app/Analyzer.h"
#include "platform/virtual/NullOutputDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "tests/support/ScriptedCaptureDevice.h"

#include <cstdint>
#include <functional>

namespace support {

// `out` is what RunAnalyzer writes to: a stream for its printed rows or an AnalyzerSink.
template <typename Out>
app::AnalyzerRunResult AnalyseSignal(const std::function<int16_t(uint64_t)>& signal,
                                     uint64_t samples, const app::AnalyzerOptions& options,
                                     Out& out)
{
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice capture;
    capture.pace(clock, signal);
    platform::NullOutputDevice output(clock);
    const std::function<bool()> ended = [&] {
        if (capture.deliveredSamples() < samples)
            return false;
        capture.stall(true);
        return true;
    };
    return app::RunAnalyzer(options, clock, capture, output, ended, out);
}

} // namespace support
