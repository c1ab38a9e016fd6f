// The input sensitivity and level meter in the assembled window (offscreen platform, simulated
// clock, a paced scripted microphone): a tone under the detector's floor shows nothing until the
// sensitivity chosen in the meter's menu lifts it, the meter reads its peak, the choice is kept
// in the desktop preferences, and a headless run prints the level and the hint.
#include "common/ErrorCodes.h"
#include "gfx/DrawingArea.h"
#include "platform/posix/DesktopPreferences.h"
#include "platform/virtual/MemorySettingsStore.h"
#include "platform/virtual/NullOutputDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "programs/zarvio/ShellProgram.h"
#include "services/AudioFormat.h"
#include "services/CommandIds.h"
#include "tests/support/ReadStream.h"
#include "tests/support/ScriptedCaptureDevice.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

using services::kCaptureRate;

namespace zarvio {
namespace {

class Reports final : public app::EngineObserver {
public:
    void frameAnalysed(const app::FrameReport& report) override { all.push_back(report); }
    std::vector<app::FrameReport> all;
};

// The second half of the frames all read the tone: A3 at +12 cents.
void ExpectSettledOnTheTone(const Reports& reports)
{
    int settled = 0;
    for (size_t i = reports.all.size() / 2; i < reports.all.size(); ++i) {
        const app::FrameReport& r = reports.all[i];
        ASSERT_TRUE(r.yields) << r.frameEndSample;
        EXPECT_EQ(r.target, 57) << "A3";
        EXPECT_NEAR(r.cents, 12.0, 1.0);
        ++settled;
    }
    EXPECT_GT(settled, 8);
}

class ShellLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        out = std::tmpfile();
        err = std::tmpfile();
        // A harmonic A3 12 cents sharp, its peak at peakDbfs.
        capture.pace(clock, [this](uint64_t i) {
            const double p = 2 * std::numbers::pi * kToneHz * static_cast<double>(i) / kCaptureRate;
            const double v = std::sin(p) + 0.45 * std::sin(2 * p) + 0.2 * std::sin(3 * p);
            return static_cast<int16_t>(std::lround(amplitude * v));
        });
        double shapePeak = 0;
        for (uint32_t i = 0; i < kCaptureRate; ++i) {
            const double p = 2 * std::numbers::pi * kToneHz * i / kCaptureRate;
            shapePeak = std::max(
                shapePeak, std::abs(std::sin(p) + 0.45 * std::sin(2 * p) + 0.2 * std::sin(3 * p)));
        }
        amplitude = 32768.0 * std::pow(10.0, kPeakDbfs / 20) / shapePeak;
    }
    void TearDown() override
    {
        program.reset();
        std::fclose(out);
        std::fclose(err);
    }
    void make(bool headless)
    {
        platform::WindowConfig config;
        config.scale = 1;
        config.headless = headless;
        config.out = out;
        config.err = err;
        program = std::make_unique<ShellProgram>(config,
                                                 ProgramDevices{clock, capture, output, store, {}});
        program->window().show();
        ASSERT_EQ(program->engine().start(gfx::kDrawingWidth, gfx::kDrawingHeight), 0)
            << ReadAll(err);
        program->window().handleCommand(services::kCmdGeneral); // the nearest semitone
    }
    // Runs the cycle until `seconds` more of audio have been captured.
    void runFor(double seconds)
    {
        const uint64_t until =
            capture.deliveredSamples() + static_cast<uint64_t>(seconds * kCaptureRate);
        while (capture.deliveredSamples() < until) {
            QCoreApplication::processEvents();
            program->engine().tick();
        }
        program->levelMeter()->refresh();
    }
    QAction* step(int db)
    {
        for (QAction* action : program->levelMeter()->sensitivityMenu()->actions()) {
            if (action->isCheckable() && action->data().toInt() == db) {
                return action;
            }
        }
        return nullptr;
    }

    static constexpr double kToneHz = 220.0 * 1.0069555500567189; // 2^(12/1200)
    static constexpr double kPeakDbfs = -45.0;
    double amplitude = 0;
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice capture;
    platform::NullOutputDevice output{clock};
    platform::MemorySettingsStore store;
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    std::unique_ptr<ShellProgram> program;
};

TEST_F(ShellLevel, AQuietToneShowsItsNoteOnlyOnceTheSensitivityIsRaisedInTheMenu)
{
    make(/*headless=*/false);
    Reports reports;
    program->engine().setObserver(&reports);
    platform::DesktopPreferences preferences(store);
    program->rememberSensitivityIn(&preferences);
    LevelMeter& meter = *program->levelMeter();
    ASSERT_EQ(meter.sensitivityMenu()->actions().size(), 2 + 1 + 11)
        << "a title, a line, Auto, 11 steps";
    ASSERT_NE(step(0), nullptr);
    EXPECT_TRUE(step(0)->isChecked());

    // As captured: the meter reads the tone's peak, nothing is found, and after a few seconds
    // the meter says to raise the sensitivity.
    runFor(3.6);
    EXPECT_NEAR(meter.shownDbfs(), kPeakDbfs, 1.0);
    EXPECT_EQ(meter.shownHint(), audio::InputLevel::Hint::RaiseSensitivity);
    EXPECT_NE(meter.toolTip().indexOf(QStringLiteral("raise the sensitivity")), -1)
        << meter.toolTip().toStdString();
    ASSERT_GT(reports.all.size(), 30u);
    for (const app::FrameReport& r : reports.all) {
        EXPECT_FALSE(r.yields) << r.frameEndSample;
    }

    // +18 dB from the menu: the note and its cents, the meter 18 dB higher, no hint, and the
    // choice kept in the preferences.
    ASSERT_NE(step(18), nullptr);
    step(18)->trigger();
    EXPECT_TRUE(step(18)->isChecked());
    EXPECT_FALSE(step(0)->isChecked());
    EXPECT_EQ(program->soundIn().gainDb(), 18);
    reports.all.clear();
    runFor(2.0);
    EXPECT_NEAR(meter.shownDbfs(), kPeakDbfs + 18, 1.0);
    EXPECT_EQ(meter.shownHint(), audio::InputLevel::Hint::None);
    ExpectSettledOnTheTone(reports);
    EXPECT_EQ(preferences.integer(platform::kPrefInputGain, 0, 30), 18);
    platform::DesktopPreferences again(store);
    ASSERT_EQ(again.load(), 0);
    EXPECT_EQ(again.integer(platform::kPrefInputGain, 0, 30), 18);
    program->engine().shutdown();
}

TEST_F(ShellLevel, AutoReadsTheQuietToneByItselfAndTheMeterShowsTheGain)
{
    make(/*headless=*/false);
    Reports reports;
    program->engine().setObserver(&reports);
    platform::DesktopPreferences preferences(store);
    program->rememberSensitivityIn(&preferences);
    LevelMeter& meter = *program->levelMeter();
    meter.autoAction()->trigger();
    EXPECT_TRUE(meter.autoAction()->isChecked());
    EXPECT_FALSE(step(0)->isChecked());
    runFor(4.0);
    // The tone's -45 dBFS peak raised to 1 dB below full scale, as far as Auto goes for it.
    EXPECT_EQ(program->soundIn().gainDb(), 30);
    EXPECT_NEAR(meter.shownDbfs(), kPeakDbfs + 30, 1.0);
    EXPECT_EQ(meter.shownHint(), audio::InputLevel::Hint::None);
    EXPECT_NE(meter.toolTip().indexOf(QStringLiteral("sensitivity Auto (+30 dB now)")), -1)
        << meter.toolTip().toStdString();
    ExpectSettledOnTheTone(reports);
    // Kept as the word, and read back as Auto; a fixed step read back as that step.
    EXPECT_EQ(preferences.text(platform::kPrefInputGain),
              std::string(platform::kPrefInputGainAuto));
    platform::DesktopPreferences again(store);
    ASSERT_EQ(again.load(), 0);
    EXPECT_EQ(ShellProgram::SavedSensitivity(again).mode, audio::SoundIn::GainMode::Auto);
    again.setInteger(platform::kPrefInputGain, 12);
    EXPECT_EQ(ShellProgram::SavedSensitivity(again),
              (audio::SoundIn::Sensitivity{audio::SoundIn::GainMode::Fixed, 12}));
    again.setText(platform::kPrefInputGain, "loud");
    EXPECT_EQ(ShellProgram::SavedSensitivity(again).mode, audio::SoundIn::GainMode::Auto);
    program->engine().shutdown();
}

TEST_F(ShellLevel, HeadlessRunPrintsThePeakAndTheHint)
{
    make(/*headless=*/true);
    ASSERT_EQ(program->setSensitivity({audio::SoundIn::GainMode::Fixed, 0}), common::kOk);
    runFor(3.6);
    program->engine().shutdown();
    const std::string printed = ReadAll(out);
    EXPECT_NE(printed.find("input peak -45."), std::string::npos) << printed;
    // Once a second from the first frame on: at 0, 1, 2 and 3 s of the 3.6.
    size_t levelLines = 0;
    for (size_t at = printed.find("input peak"); at != std::string::npos;
         at = printed.find("input peak", at + 1))
        ++levelLines;
    EXPECT_EQ(levelLines, 4u) << printed;
    EXPECT_NE(printed.find("input too quiet (peak -4"), std::string::npos) << printed;
    EXPECT_NE(printed.find("raise the sensitivity (--gain)"), std::string::npos) << printed;
    EXPECT_EQ(printed.find(" A3 "), std::string::npos) << printed;
    EXPECT_EQ(ReadAll(err), "");
}

TEST(ShellLevelText, HintsInWordsAtEachEnd)
{
    using audio::InputLevel;
    EXPECT_EQ(ReadoutPrinter::FormatLevel(-23.44f), "input peak -23.4 dBFS");
    EXPECT_EQ(ReadoutPrinter::FormatLevel(InputLevel::kSilentDbfs), "input silent");
    EXPECT_EQ(ReadoutPrinter::FormatHint(InputLevel::Hint::LowerSensitivity, -0.1f, 0),
              "input clips: lower the input volume in the sound settings");
    EXPECT_EQ(ReadoutPrinter::FormatHint(InputLevel::Hint::LowerSensitivity, -0.1f, 12),
              "input clips: lower the sensitivity (--gain)");
    EXPECT_NE(ReadoutPrinter::FormatHint(InputLevel::Hint::RaiseSensitivity, -50, 30)
                  .find("even at --gain 30"),
              std::string::npos);
    EXPECT_EQ(ReadoutPrinter::FormatHint(InputLevel::Hint::None, -20, 0), "");
    // With Auto held back by the room, raising by hand is not the answer.
    EXPECT_NE(ReadoutPrinter::FormatHint(InputLevel::Hint::RaiseSensitivity, -50, 12,
                                         audio::SoundIn::GainMode::Auto)
                  .find("room's noise keeps the automatic sensitivity at +12 dB"),
              std::string::npos);
    EXPECT_NE(LevelMeter::HintText(InputLevel::Hint::RaiseSensitivity, -50, 12,
                                   audio::SoundIn::GainMode::Auto)
                  .indexOf(QStringLiteral("move closer")),
              -1);
    EXPECT_NE(LevelMeter::HintText(InputLevel::Hint::LowerSensitivity, -0.1f, 0)
                  .indexOf(QStringLiteral("system's sound settings")),
              -1);
}

} // namespace
} // namespace zarvio
