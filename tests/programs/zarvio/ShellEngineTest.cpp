// The assembled program (window, engine, diagnostics) on the offscreen platform with a
// simulated clock, a paced scripted microphone and fake outputs: the pause button and taps,
// tones through the output, Ctrl+Q during a tone, the hidden Test commands and the headless
// readout lines.
//
// Sections:
//   ---- the fixture
//   ---- pause, taps and tones
//   ---- exit, Test commands, headless
//   ---- the readout line
#include "gfx/DrawingArea.h"
#include "platform/virtual/MemorySettingsStore.h"
#include "platform/virtual/PacedOutputDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "programs/zarvio/ShellProgram.h"
#include "services/AudioFormat.h"
#include "services/CommandIds.h"
#include "tests/support/ReadStream.h"
#include "tests/support/ScriptedCaptureDevice.h"
#include "tuning/TunerSettings.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

using services::kCaptureRate;

namespace zarvio {
namespace {

// ---------------------------------------------------------------- the fixture

// An output that keeps what it played and logs the calls the engine makes on it.
class LoggingOutputDevice final : public platform::PacedOutputDevice {
public:
    using platform::PacedOutputDevice::PacedOutputDevice;
    int pause() override
    {
        log("pause");
        return platform::PacedOutputDevice::pause();
    }
    int restart() override
    {
        log("restart");
        return platform::PacedOutputDevice::restart();
    }
    int close() override
    {
        log("close");
        return platform::PacedOutputDevice::close();
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        return calls_;
    }
    size_t nonZeroSamples() const
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        return nonZero_;
    }

protected:
    void played(const int16_t* data, size_t count) override
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        for (size_t i = 0; i < count; ++i) {
            nonZero_ += data[i] != 0;
        }
    }

private:
    void log(const char* call)
    {
        std::lock_guard<std::mutex> lock(logMutex_);
        calls_.emplace_back(call);
    }
    mutable std::mutex logMutex_;
    std::vector<std::string> calls_;
    size_t nonZero_ = 0;
};

class ShellRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        out = std::tmpfile();
        err = std::tmpfile();
        capture.pace(clock, [this](uint64_t i) {
            const double t = static_cast<double>(i) / kCaptureRate;
            return static_cast<int16_t>(toneHz > 0 ? 8000.0 * std::sin(2 * M_PI * toneHz * t) : 0);
        });
    }
    void TearDown() override
    {
        program.reset();
        std::fclose(out);
        std::fclose(err);
    }
    void make(bool diagnostics = false)
    {
        platform::WindowConfig config;
        config.scale = 1;
        config.headless = true;
        config.diagnostics = diagnostics;
        config.out = out;
        config.err = err;
        program = std::make_unique<ShellProgram>(config,
                                                 ProgramDevices{clock, capture, output, store, {}});
    }
    // Starts the engine as run() would, with the window shown.
    void start()
    {
        program->window().show();
        ASSERT_EQ(program->engine().start(gfx::kDrawingWidth, gfx::kDrawingHeight), 0)
            << ReadAll(err);
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            QCoreApplication::processEvents();
            program->engine().tick();
        }
    }
    // The window position of spiral slot i (the notes base + i).
    QPoint slot(int i) const
    {
        const views::SpiralView& spiral = program->engine().controller().spiral;
        const views::Point p = spiral.notePoint(static_cast<float>(spiral.base + i), 0);
        return QPoint(static_cast<int>(p.x), static_cast<int>(p.y));
    }

    double toneHz = 0.0;
    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice capture;
    LoggingOutputDevice output{clock};
    platform::MemorySettingsStore store;
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    std::unique_ptr<ShellProgram> program;
};

// ---------------------------------------------------------------- pause, taps and tones

TEST_F(ShellRun, PauseButtonFreezesAndAHittingTapReleases)
{
    make();
    start();
    ticks(3);
    QToolButton* pause = program->window().pauseButton();
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_TRUE(program->engine().frozen());
    EXPECT_TRUE(pause->isChecked());
    // A tap on nothing (the black corner below the spiral's left) keeps it frozen.
    QTest::mouseClick(program->window().canvas(), Qt::LeftButton, {}, QPoint(2, 262));
    EXPECT_TRUE(program->engine().frozen());
    EXPECT_TRUE(pause->isChecked());
    // A tap on a spiral note releases it and unchecks the button.
    QTest::mouseClick(program->window().canvas(), Qt::LeftButton, {}, slot(12));
    EXPECT_FALSE(program->engine().frozen());
    EXPECT_FALSE(pause->isChecked());
    // Clicking twice freezes and releases.
    QTest::mouseClick(pause, Qt::LeftButton);
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_FALSE(program->engine().frozen());
    EXPECT_FALSE(pause->isChecked());
    program->engine().shutdown();
}

TEST_F(ShellRun, TapOnASpiralNoteStartsItsTone)
{
    make();
    start();
    ticks(2);
    ASSERT_TRUE(program->engine().synth().isIdle());
    QTest::mouseClick(program->window().canvas(), Qt::LeftButton, {}, slot(7));
    EXPECT_FALSE(program->engine().synth().isIdle());
    ticks(6); // the tone path: a 4410-sample block per tick, submitted to the output
    EXPECT_GT(output.nonZeroSamples(), 4410u);
    program->engine().shutdown();
}

TEST_F(ShellRun, CtrlQDuringAToneFirstPausesTheOutputAndShutdownStoresTheSettings)
{
    make();
    program->window().show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&program->window()));
    // Once the loop runs: Cello, then a tone, then (a turn later) Ctrl+Q while it sounds.
    bool soundingAtQuit = false;
    std::vector<std::string> callsAtQuit;
    QTimer::singleShot(0, &program->window(), [&] {
        program->window().sendCommand(services::kCmdCello);
        QTest::mouseClick(program->window().canvas(), Qt::LeftButton, {}, slot(10));
        QTimer::singleShot(0, &program->window(), [&] {
            soundingAtQuit = !program->engine().synth().isIdle();
            QTest::keyClick(&program->window(), Qt::Key_Q, Qt::ControlModifier);
            callsAtQuit = output.calls();
            EXPECT_TRUE(program->engine().paused());
            EXPECT_EQ(store.writeCount, 0); // not before shutdown
        });
    });
    EXPECT_EQ(program->run(), 0);
    EXPECT_TRUE(soundingAtQuit);
    ASSERT_FALSE(callsAtQuit.empty());
    EXPECT_EQ(callsAtQuit.back(), "pause");
    // Shutdown closes the stream (which pauses the device once more before closing it).
    const std::vector<std::string> calls = output.calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"pause", "pause", "close"}));

    ASSERT_EQ(store.writeCount, 1);
    const std::vector<std::byte> value = store.value("SOFTWARE\\Ovik", "257");
    ASSERT_EQ(value.size(), static_cast<size_t>(tuning::kSettingsBytes));
    tuning::TunerSettings settings{};
    std::memcpy(&settings, value.data(), sizeof settings);
    EXPECT_EQ(tuning::ModeOfCode(settings.modeCode), tuning::Mode::Cello);
    EXPECT_FALSE(program->window().isVisible());
}

// ---------------------------------------------------------------- exit, Test commands, headless

TEST_F(ShellRun, ExitButtonEndsTheRunAndTheSnapshotIsSaved)
{
    make();
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    QTimer::singleShot(0, &program->window(),
                       [&] { QTest::mouseClick(program->window().exitButton(), Qt::LeftButton); });
    EXPECT_EQ(program->run(0, shot), 0);
    EXPECT_FALSE(program->engine().running());
    EXPECT_EQ(store.writeCount, 1);
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(gfx::kDrawingWidth, gfx::kWindowHeight));
    // An unwritable snapshot is reported and makes the exit status 1.
    make();
    EXPECT_EQ(program->run(1, dir.filePath(QStringLiteral("no/such/folder/shot.png"))), 1);
    EXPECT_NE(ReadAll(err).find("cannot write the snapshot"), std::string::npos);
}

TEST_F(ShellRun, HiddenTestCommandsStillReachTheEngine)
{
    make(/*diagnostics=*/false);
    start();
    ticks(2);
    EXPECT_FALSE(program->window().menuButton(platform::MainWindow::MenuId::Test)->isVisible());
    program->window().sendCommand(services::kCmdStatistics);
    const std::string printed = ReadAll(out);
    EXPECT_NE(printed.find("timing and FPS stat: (Release Build)"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Sound Out Stat: "), std::string::npos);
    EXPECT_NE(printed.find("Sound In Stat: nSndinOverflow = "), std::string::npos);
    program->engine().shutdown();
}

TEST_F(ShellRun, HeadlessRunPrintsTheReadoutsItHears)
{
    toneHz = 110.0; // A2
    make();
    start();
    ticks(40);
    program->engine().shutdown();
    const std::string printed = ReadAll(out);
    // The last line reads the pure 110 Hz tone as A2 within a cent.
    const size_t lastLine = printed.rfind('\n', printed.size() - 2) + 1;
    const std::string last = printed.substr(lastLine);
    ASSERT_NE(last.find(" A2 "), std::string::npos) << printed;
    const double cents = std::stod(last.substr(last.find(" A2 ") + 4));
    EXPECT_LT(std::abs(cents), 1.0) << last;
    EXPECT_NE(last.find(" Hz\n"), std::string::npos) << printed;
    EXPECT_GT(program->readouts()->linesPrinted(), 5u);
    EXPECT_EQ(ReadAll(err), "");
}

// A capture that delivers nothing keeps the engine waiting and restarting it; the loop still
// takes a turn (window events, the control commands) every few tens of milliseconds.
TEST_F(ShellRun, DeadInputHoldsUpNeitherTheLoopNorItsTurns)
{
    make();
    capture.stall(true);
    std::vector<uint64_t> turns;
    program->window().setTurnHook([&] {
        turns.push_back(clock.nowMs());
        if (clock.nowMs() >= 3000) {
            program->window().quit();
        }
    });
    EXPECT_EQ(program->run(), 0);
    EXPECT_GE(program->engine().counters().nSndinRestart, 2u);
    ASSERT_GT(turns.size(), 20u);
    // The capture restart's own 500 ms pause turns the window's events, not the loop.
    uint64_t longest = 0;
    for (size_t i = 1; i < turns.size(); ++i) {
        longest = std::max(longest, turns[i] - turns[i - 1]);
    }
    EXPECT_LE(longest, 560u);
    size_t quick = 0;
    for (size_t i = 1; i < turns.size(); ++i) {
        quick += turns[i] - turns[i - 1] <= 60;
    }
    EXPECT_GT(quick, turns.size() / 2);
}

// ---------------------------------------------------------------- the readout line

TEST(ShellReadout, FormatsTimeNoteCentsAndHertz)
{
    app::FrameReport report;
    report.hasFrame = true;
    report.yields = true;
    report.frameEndSample = 11026;
    report.freqHz = 82.26f;
    report.target = 40;
    report.cents = -3.2f;
    EXPECT_EQ(ReadoutPrinter::FormatReadout(report, kCaptureRate),
              "1.0000 s  E2    -3.2 cents  82.26 Hz");
    report.target = 70;
    report.cents = 12.0f;
    EXPECT_EQ(ReadoutPrinter::FormatReadout(report, kCaptureRate).substr(10, 14), "A#4  +12.0 cen");
    // Whatever rounds to zero reads +0.0, from either side; a hair further is a tenth.
    const std::pair<float, const char*> nearZero[] = {{-0.04f, "A#4   +0.0 cen"},
                                                      {-0.049f, "A#4   +0.0 cen"},
                                                      {0.049f, "A#4   +0.0 cen"},
                                                      {-0.051f, "A#4   -0.1 cen"},
                                                      {0.051f, "A#4   +0.1 cen"}};
    for (const auto& [cents, printed] : nearZero) {
        report.cents = cents;
        EXPECT_EQ(ReadoutPrinter::FormatReadout(report, kCaptureRate).substr(10, 14), printed)
            << cents;
    }
    report.yields = false;
    EXPECT_EQ(ReadoutPrinter::FormatReadout(report, kCaptureRate), "");
}

} // namespace
} // namespace zarvio
