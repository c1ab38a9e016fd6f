// The analyzer's rows do not depend on the picture it skips: the demo recording through the file
// device, analysed once with the live picture drawn frame by frame (into nothing) and once without,
// gives the same text byte for byte in every mode and format.
#include "app/Analyzer.h"
#include "platform/sndfile/FileCaptureDevice.h"
#include "platform/virtual/NullOutputDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "tuning/Mode.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

std::string AnalyseDemo(app::AnalyzerOptions options)
{
    options.file = TUNER_DEMO_RECORDING;
    platform::SimulatedClock clock;
    platform::FileCaptureDevice input(clock, options.file);
    platform::NullOutputDevice output(clock);
    std::ostringstream out;
    const app::AnalyzerRunResult result = app::RunAnalyzer(
        options, clock, input, output, [&input] { return input.endOfFile(); }, out);
    EXPECT_EQ(result.code, 0) << result.error << input.errorText();
    return out.str();
}

TEST(AnalyzerPicture, RowsAreTheSameWithAndWithoutThePicture)
{
    struct Case {
        tuning::Mode mode;
        float a4Hz;
        app::AnalyzerFormat format;
    };
    const Case cases[] = {
        {tuning::Mode::Guitar, 440.0f, app::AnalyzerFormat::Csv},
        {tuning::Mode::General, 440.0f, app::AnalyzerFormat::Csv}, // the window follows the pitch
        {tuning::Mode::Singing, 445.5f, app::AnalyzerFormat::Text},
        {tuning::Mode::Cello, 432.0f, app::AnalyzerFormat::Csv}, // strings off the recording's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        app::AnalyzerOptions options;
        options.mode = c.mode;
        options.a4Hz = c.a4Hz;
        options.format = c.format;
        options.drawPicture = true;
        const std::string drawn = AnalyseDemo(options);
        options.drawPicture = false;
        const std::string skipped = AnalyseDemo(options);
        // About 30 frames a second over the recording's twenty-odd seconds, most with a pitch.
        std::istringstream drawnLines(drawn), skippedLines(skipped);
        std::string a, b;
        int lines = 0, pitched = 0;
        while (std::getline(drawnLines, a)) {
            ++lines;
            pitched += a.size() > 16; // a row with a pitch, in either format
            ASSERT_TRUE(std::getline(skippedLines, b)) << "the rows end early at line " << lines;
            ASSERT_EQ(a, b) << "line " << lines;
        }
        EXPECT_FALSE(std::getline(skippedLines, b)) << "more rows without the picture";
        EXPECT_GT(lines, 500);
        EXPECT_GT(pitched, lines / 2);
    }
}

} // namespace
