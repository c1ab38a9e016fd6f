// One sound file through the analyzer.
#include "programs/analyze/FileAnalysis.h"

#include "app/TunerEngine.h"
#include "platform/sndfile/FileCaptureDevice.h"
#include "platform/sndfile/SoundFileReader.h"
#include "platform/virtual/NullOutputDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "services/AudioFormat.h"

namespace analyze {

// Runs in three stages: an optional probe for the length, the analyzer's run over devices made for
// this call, then either an error without rows or the rows with a duration. Another thread may
// watch or cancel the run through progress.
FileAnalysis AnalyseFile(const std::string& path, const app::AnalyzerOptions& options,
                         const FileAnalysisOutput& output, FileProgress* progress)
{
    FileProgress unused;
    FileProgress& p = progress ? *progress : unused;
    // Standard input is left out, since a probe would use up bytes the device still has to read.
    if (output.measure && path != "-") {
        // Only to measure the progress: the length in capture samples, as the device converts.
        platform::SoundFileReader probe;
        if (probe.open(path, services::kCaptureRate) == 0 && probe.fileRate() > 0 &&
            probe.fileFrames() > 0) {
            // Multiplying before dividing keeps the precision: 88200 frames at 44100 Hz come to
            // twice kCaptureRate.
            p.expected.store(static_cast<uint64_t>(probe.fileFrames()) * services::kCaptureRate /
                             static_cast<uint64_t>(probe.fileRate()));
        }
    }
    FileAnalysis analysis;
    platform::SimulatedClock clock;
    platform::FileCaptureDevice input(clock, path);
    platform::NullOutputDevice output_(clock);
    app::AnalyzerSink sink;
    sink.out = output.frameRows;
    sink.heading = output.heading;
    sink.rowPrefix = output.rowPrefix;
    sink.rows = output.keepRows ? &analysis.rows : nullptr;
    sink.inputSamples = [&input] { return input.deliveredSamples(); };
    bool cancelled = false;
    // Publishes the position and latches the cancel flag: once seen, a cancel holds even if the
    // flag is cleared again.
    const auto ended = [&] {
        p.delivered.store(input.deliveredSamples(), std::memory_order_relaxed);
        cancelled = cancelled || p.cancel.load(std::memory_order_relaxed);
        return cancelled || input.endOfFile();
    };
    const app::AnalyzerRunResult result =
        app::RunAnalyzer(options, clock, input, output_, ended, sink);
    p.delivered.store(input.deliveredSamples());
    if (result.code != 0 || cancelled) {
        // The device's own text goes before the analyzer's, which fills in only when that is
        // empty.
        std::string reason = cancelled ? std::string("stopped") : input.errorText();
        if (reason.empty())
            reason = result.error;
        if (reason.rfind(path + ": ", 0) == 0)
            reason.erase(0, path.size() + 2); // the file is named once, by the caller
        analysis.error = reason;
        // Rows gathered before the failure are dropped, unlike those of a file that ended early.
        analysis.rows.clear();
        return analysis;
    }
    // Counted from the samples played, so a file that ended early gets its shorter length.
    analysis.durationS = static_cast<double>(input.deliveredSamples()) / services::kCaptureRate;
    if (input.endedEarly()) {
        analysis.endedEarly = input.errorText();
        if (analysis.endedEarly.rfind(path + ": ", 0) == 0)
            analysis.endedEarly.erase(0, path.size() + 2);
    }
    return analysis;
}

} // namespace analyze
