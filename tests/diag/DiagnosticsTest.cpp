/*
 * Runs the diagnostics commands against a started engine on a simulated clock and checks the boxes
 * they show. The fixture connects the diagnostics to the engine and starts it; most tests then
 * send a command through the engine and read the caption and text pairs collected in the rig's
 * shell. Two tests call the diagnostics directly for timing and for declined commands, and one
 * formats hand-filled counters without the engine. Several tests also check what a command leaves
 * behind: a sounding or idle synth, counted frames, presented pictures or the tuner's settings.
 */
#include "diag/Diagnostics.h"

#include "common/ErrorCodes.h"
#include "services/AudioFormat.h"
#include "services/CommandIds.h"
#include "tests/support/EngineRig.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using services::kCaptureRate;

namespace diag {
namespace {

// A started engine on the simulated clock with the diagnostics connected.
class DiagnosticsTest : public ::testing::Test {
protected:
    DiagnosticsTest()
    {
        // Connected before the start, so the engine has its diagnostics from the first command on.
        // Clearing the notices afterwards means that each test counts only the boxes it caused
        // itself.
        rig.engine.setDiagnostics(&diagnostics);
        EXPECT_EQ(rig.engine.start(support::kWidth, support::kHeight), 0);
        rig.shell.notices.clear();
    }

    std::vector<std::string> captions() const
    {
        std::vector<std::string> result;
        for (const auto& notice : rig.shell.notices) {
            result.push_back(notice.first);
        }
        return result;
    }
    // The text of box i up to its time figure.
    std::string label(size_t i) const
    {
        // at() throws when there is no box i, which fails the test instead of reading past the
        // end. Without a "Time = " in the text, find gives npos and the whole text is returned.
        const std::string& text = rig.shell.notices.at(i).second;
        return text.substr(0, text.find("Time = "));
    }

    support::EngineRig rig;
    Diagnostics diagnostics;
};

TEST_F(DiagnosticsTest, TimeShowsFiveTimingsInOrder)
{
    EXPECT_TRUE(rig.engine.command(services::kCmdTime));
    ASSERT_EQ(rig.shell.notices.size(), 5u);
    for (const std::string& caption : captions()) {
        EXPECT_EQ(caption, "Time Stat");
    }
    EXPECT_EQ(label(0), "1024pt dbl FFT\n\n");
    EXPECT_EQ(label(1), "BlitBuf.MergePaint() \n\n");
    EXPECT_EQ(label(2), "fade() \n\n");
    EXPECT_EQ(label(3), "Synth 8 channels:\n 22050 samples\n\n");
    EXPECT_EQ(label(4), "SndProc\n\n");
    EXPECT_FALSE(rig.engine.synth().isIdle()); // the last test tone goes on sounding
}

TEST_F(DiagnosticsTest, TimeStatShowsMillisecondsPerIteration)
{
    // The first call only sets the starting point and shows no box, hence the single notice below.
    // The second reports the 2500 ms slept since then over 100 iterations: 2500 / 100 = 25 ms.
    diagnostics.timeStat(rig.engine, "", 100);
    rig.clock.sleep(2500);
    diagnostics.timeStat(rig.engine, "SndProc", 100);
    ASSERT_EQ(rig.shell.notices.size(), 1u);
    EXPECT_EQ(rig.shell.notices[0].first, "Time Stat");
    EXPECT_EQ(rig.shell.notices[0].second, "SndProc\n\nTime = 25.000000 ms");
}

TEST_F(DiagnosticsTest, StatisticsRightAfterStartUp)
{
    EXPECT_TRUE(rig.engine.command(services::kCmdStatistics));
    ASSERT_EQ(rig.shell.notices.size(), 3u);
    EXPECT_EQ(captions(),
              (std::vector<std::string>{"timing and FPS stat", "Sound Out Stat", "Sound In Stat"}));
    // With no tuner time yet, both rates must still read 0.0 rather than the result of a division
    // by zero.
    EXPECT_EQ(rig.shell.notices[0].second,
              "(Release Build)\nTunerTime = 0\ntotal Frames = 0\nTuner Frame Per Sec =  0.0\n"
              "Blit per Sec =  0.0\nnSndinRestart = 0\nnSndinDrop = 0");
    // rfind from position 0 can match only at the start, so this is a prefix test: the underflow
    // figure itself is left open.
    EXPECT_EQ(rig.shell.notices[1].second.rfind("nSndoutUnderflow = ", 0), 0u);
    EXPECT_EQ(rig.shell.notices[2].second.rfind("nSndinOverflow = 0\ntotalSndin = 0", 0), 0u);
    const std::string& in = rig.shell.notices[2].second;
    EXPECT_EQ(in.substr(in.find("\n\npeak")), "\n\npeak = silent\ngain = 0 dB");
}

TEST_F(DiagnosticsTest, StatisticsShowTheInputPeakAtItsSensitivity)
{
    // A 2000-sample-peak sine (-24.3 dBFS) at +6 dB: -18.3 dBFS as the tuner hears it.
    ASSERT_EQ(rig.soundIn.setGainDb(6), common::kOk);
    rig.deliverBlocks(6, [](uint64_t i) {
        return static_cast<int16_t>(
            std::lround(2000 * std::sin(2 * M_PI * 220 * i / kCaptureRate)));
    });
    rig.engine.tick();
    EXPECT_TRUE(rig.engine.command(services::kCmdStatistics));
    ASSERT_EQ(rig.shell.notices.size(), 3u);
    const std::string& in = rig.shell.notices[2].second;
    EXPECT_EQ(in.substr(in.find("\n\npeak")), "\n\npeak = -18.3 dBFS\ngain = 6 dB") << in;
}

TEST_F(DiagnosticsTest, StatisticsRatesPerSecondOfTunerTime)
{
    // 4000 ms count as 4 s: 43 / 4 = 10.75 prints as 10.8, and 20 / 4 as 5.0, padded to four
    // characters.
    app::TunerEngine::Counters counters;
    counters.tunerTimeMs = 4000;
    counters.totalFrames = 43;
    counters.blitCount = 20;
    char box[200];
    Diagnostics::FormatTimingStats(counters, box, sizeof box);
    const std::string text = box;
    EXPECT_NE(text.find("TunerTime = 4\ntotal Frames = 43\nTuner Frame Per Sec = 10.8\n"
                        "Blit per Sec =  5.0\n"),
              std::string::npos);
}

TEST_F(DiagnosticsTest, TestShowsOneBoxAndLeavesTheToneSounding)
{
    // The command's 100 frames are measured as a difference, so frames counted earlier don't
    // matter.
    const uint32_t framesBefore = rig.engine.counters().totalFrames;
    EXPECT_TRUE(rig.engine.command(services::kCmdTest));
    ASSERT_EQ(rig.shell.notices.size(), 1u);
    EXPECT_EQ(label(0), "SndProc\n\n");
    EXPECT_EQ(rig.engine.counters().totalFrames, framesBefore + 100);
    EXPECT_FALSE(rig.engine.synth().isIdle());
}

TEST_F(DiagnosticsTest, SynthAndApiTestsShowNothing)
{
    EXPECT_TRUE(rig.engine.command(services::kCmdTestSynth));
    EXPECT_TRUE(rig.engine.synth().isIdle());
    // The API test shows no box, so a growing number of presented pictures is the evidence that it
    // ran.
    const size_t presentedBefore = rig.blit.presented.size();
    EXPECT_TRUE(rig.engine.command(services::kCmdTestApi));
    EXPECT_TRUE(rig.shell.notices.empty());
    EXPECT_GT(rig.blit.presented.size(), presentedBefore);
}

TEST_F(DiagnosticsTest, TestAllRunsTheSelfTestsAfterTheTestBox)
{
    EXPECT_TRUE(rig.engine.command(services::kCmdTestAll));
    ASSERT_EQ(rig.shell.notices.size(), 1u);
    const tuning::TunerController& controller = rig.engine.controller();
    EXPECT_EQ(controller.a4Hz(), 440.0f);
    EXPECT_FALSE(controller.tracker.stringMode);
    EXPECT_EQ(controller.spiral.centreX, 120);
    EXPECT_EQ(controller.spiral.centreY, 130);
    EXPECT_EQ(controller.meter.x, 0);
    EXPECT_EQ(controller.meter.y, 0);
    EXPECT_EQ(rig.engine.staticLayer().getPixel(10, 10), 0); // the last self-test mark
    EXPECT_EQ(rig.engine.staticLayer().getPixel(9, 10), gfx::palette::kWhite);
}

TEST_F(DiagnosticsTest, OtherCommandsAreNotTheirs)
{
    // Asked directly rather than through the engine, so false is the diagnostics' own answer.
    EXPECT_FALSE(diagnostics.command(rig.engine, services::kCmdAbout));
    EXPECT_FALSE(diagnostics.command(rig.engine, services::kCmdGuitar));
}

} // namespace
} // namespace diag
