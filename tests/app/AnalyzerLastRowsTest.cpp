// The analyzer's last rows: a frame that ends on the recording's last sample has its row, and a
// frame that reaches one sample past it has none.
#include "app/Analyzer.h"
#include "app/TunerEngine.h"
#include "services/AudioFormat.h"
#include "tests/support/ScriptedAnalysis.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

using services::kCaptureRate;

namespace {

// The end sample of each row's frame (one past its last sample) for a recording of `samples`
// samples of a tone.
std::vector<uint64_t> FrameEnds(uint64_t samples)
{
    std::vector<app::AnalyzerRow> rows;
    app::AnalyzerSink sink;
    sink.rows = &rows;
    sink.inputSamples = [samples] { return samples; };
    const app::AnalyzerRunResult result = support::AnalyseSignal(
        [](uint64_t i) {
            return static_cast<int16_t>(std::lround(
                8000.0 * std::sin(2.0 * std::numbers::pi * 220.0 * double(i) / kCaptureRate)));
        },
        samples, app::AnalyzerOptions{}, sink);
    EXPECT_EQ(result.code, 0);
    std::vector<uint64_t> ends;
    for (const app::AnalyzerRow& row : rows)
        ends.push_back(static_cast<uint64_t>(std::llround(row.timeS * kCaptureRate)) + 1);
    return ends;
}

TEST(AnalyzerLastRows, AFrameEndingOnTheLastSampleHasItsRowOnePastItHasNone)
{
    // On the simulated clock a frame ends with each capture block; the recording's length falls
    // one sample short of a block's end, on it, and one sample past it.
    const uint64_t blockEnd = 111 * uint64_t{app::kCaptureBlockSamples};
    struct Case {
        uint64_t samples;
        uint64_t lastEnd;
    };
    const Case cases[] = {{blockEnd - 1, blockEnd - app::kCaptureBlockSamples},
                          {blockEnd, blockEnd},
                          {blockEnd + 1, blockEnd}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        const std::vector<uint64_t> ends = FrameEnds(c.samples);
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends.back(), c.lastEnd);
        EXPECT_EQ(ends.front(), app::kCaptureBlockSamples) << "the empty first analysis has no row";
    }
}

} // namespace
