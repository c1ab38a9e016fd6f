// The Instrument menu's Temperament and Transpose submenus in the assembled window (offscreen
// platform, simulated clock, a paced scripted microphone): a choice moves the cents and the
// names at once and is kept in the desktop preferences; a scale file is read from disk, and a
// faulty one is refused with the line at fault and changes nothing.
#include "app/Analyzer.h"
#include "common/ErrorCodes.h"
#include "gfx/DrawingArea.h"
#include "platform/posix/DesktopPreferences.h"
#include "platform/virtual/MemorySettingsStore.h"
#include "platform/virtual/NullOutputDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "programs/zarvio/ShellProgram.h"
#include "programs/zarvio/TuningMenus.h"
#include "services/AudioFormat.h"
#include "services/CommandIds.h"
#include "tests/support/ReadStream.h"
#include "tests/support/ScriptedCaptureDevice.h"
#include "tests/support/TempFolder.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

using services::kCaptureRate;

namespace zarvio {
namespace {

class Reports final : public app::EngineObserver {
public:
    void frameAnalysed(const app::FrameReport& report) override
    {
        if (report.yields)
            last = report;
    }
    app::FrameReport last;
};

QAction* Entry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(text))
            return action;
    }
    return nullptr;
}

class ShellTuningMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        out = std::tmpfile();
        err = std::tmpfile();
        // The equal-tempered E4, with two harmonics.
        capture.pace(clock, [](uint64_t i) {
            const double p =
                2 * std::numbers::pi * 329.6276 * static_cast<double>(i) / kCaptureRate;
            return static_cast<int16_t>(std::lround(9000 * (std::sin(p) + 0.4 * std::sin(2 * p))));
        });
        platform::WindowConfig config;
        config.scale = 1;
        config.headless = true; // boxes are printed, so the test sees them without a click
        config.out = out;
        config.err = err;
        program = std::make_unique<ShellProgram>(config,
                                                 ProgramDevices{clock, capture, output, store, {}});
        menus = std::make_unique<TuningMenus>(program->window(), program->engine(), &preferences);
        program->window().show();
        ASSERT_EQ(program->engine().start(gfx::kDrawingWidth, gfx::kDrawingHeight), 0)
            << ReadAll(err);
        program->window().handleCommand(services::kCmdGeneral);
        program->engine().setObserver(&reports);
    }
    void TearDown() override
    {
        program->engine().setObserver(nullptr);
        program->engine().shutdown();
        menus.reset();
        program.reset();
        std::fclose(out);
        std::fclose(err);
    }
    // The last reading after a second more of the tone: its name and cents.
    app::AnalyzerRow reading()
    {
        const uint64_t until = capture.deliveredSamples() + kCaptureRate;
        while (capture.deliveredSamples() < until) {
            QCoreApplication::processEvents();
            program->engine().tick();
        }
        return app::RowOfReport(reports.last, kCaptureRate);
    }

    platform::SimulatedClock clock;
    support::ScriptedCaptureDevice capture;
    platform::NullOutputDevice output{clock};
    platform::MemorySettingsStore store;
    platform::DesktopPreferences preferences{store};
    Reports reports;
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    std::unique_ptr<ShellProgram> program;
    std::unique_ptr<TuningMenus> menus;
};

TEST_F(ShellTuningMenus, ChoicesMoveTheCentsAndNamesAndAreRemembered)
{
    EXPECT_EQ(std::string(reading().note), "E4");
    EXPECT_NEAR(reading().cents, 0.0, 0.3);
    ASSERT_TRUE(Entry(menus->temperamentMenu(), QStringLiteral("Equal"))->isChecked());

    // Werckmeister III on D, names for B-flat: the E reads as F#, 3.9 cents above its target.
    Entry(menus->temperamentMenu(), QStringLiteral("Werckmeister III"))->trigger();
    QMenu* tonic = menus->temperamentMenu()->findChild<QMenu*>(QStringLiteral("tonicMenu"));
    ASSERT_NE(tonic, nullptr);
    Entry(tonic, QStringLiteral("D"))->trigger();
    Entry(menus->transposeMenu(), QString::fromUtf8("B\u266D"))->trigger();
    const app::AnalyzerRow tempered = reading();
    EXPECT_EQ(std::string(tempered.note), "F#4");
    EXPECT_NEAR(tempered.cents, 3.9, 0.3);
    EXPECT_TRUE(Entry(menus->temperamentMenu(), QStringLiteral("Werckmeister III"))->isChecked());
    EXPECT_FALSE(Entry(menus->temperamentMenu(), QStringLiteral("Equal"))->isChecked());

    platform::DesktopPreferences again(store);
    ASSERT_EQ(again.load(), 0);
    EXPECT_EQ(again.text(platform::kPrefTemperament), "werckmeister3");
    EXPECT_EQ(again.integer(platform::kPrefTonic, 0, 11), 2);
    EXPECT_EQ(again.text(platform::kPrefTransposition), "bb");
    const TuningChoice read = ReadTuningChoice(again);
    EXPECT_EQ(read.kind, analysis::TemperamentKind::WerckmeisterIII);
    EXPECT_EQ(read.tonic, 2);
    EXPECT_EQ(read.transposition, 2);

    // Back to equal at concert pitch: the defaults are not written, and the reading is as before.
    Entry(menus->temperamentMenu(), QStringLiteral("Equal"))->trigger();
    Entry(menus->transposeMenu(), QStringLiteral("Concert"))->trigger();
    EXPECT_EQ(std::string(reading().note), "E4");
    platform::DesktopPreferences third(store);
    ASSERT_EQ(third.load(), 0);
    EXPECT_FALSE(third.text(platform::kPrefTemperament));
    EXPECT_FALSE(third.text(platform::kPrefTransposition));
}

TEST_F(ShellTuningMenus, ScaleFilesAreReadAndAFaultyOneChangesNothing)
{
    support::TempFolder folder("tuning-menus");
    ASSERT_FALSE(folder.path.empty());
    const std::string good = (folder.path / "pythagorean.scl").string();
    std::ofstream(good) << "! pythagorean.scl\nPythagorean\n12\n2187/2048\n9/8\n32/27\n81/64\n"
                           "4/3\n729/512\n3/2\n6561/4096\n27/16\n16/9\n243/128\n2/1\n";
    const std::string bad = (folder.path / "bad.scl").string();
    std::ofstream(bad) << "Bad\n12\n100.0\n200.0\nthree hundred\n";

    ASSERT_EQ(menus->loadScalaFile(good), common::kOk);
    // Pythagorean on C with A at the reference: E is 1.96 cents sharp of equal temperament.
    EXPECT_NEAR(reading().cents, -1.96, 0.3);
    QAction* entry = Entry(menus->temperamentMenu(), QStringLiteral("Scala: pythagorean.scl"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible() && entry->isChecked());

    EXPECT_EQ(menus->loadScalaFile(bad), common::kErrBadContent);
    EXPECT_EQ(menus->lastError(), "line 5: \"three\" is not a ratio such as 3/2 or cents such as "
                                  "701.955");
    EXPECT_EQ(menus->choice().scalaPath, good);
    EXPECT_NEAR(reading().cents, -1.96, 0.3);
    EXPECT_NE(ReadAll(err).find("line 5: "), std::string::npos); // a failure: the error stream
    EXPECT_EQ(menus->loadScalaFile((folder.path / "missing.scl").string()), common::kErrFile);
    EXPECT_EQ(menus->lastError(), "cannot open: No such file or directory");
    EXPECT_EQ(menus->choice().scalaPath, good);
    platform::DesktopPreferences again(store);
    ASSERT_EQ(again.load(), 0);
    EXPECT_EQ(again.text(platform::kPrefScalaFile), good);
    EXPECT_EQ(again.text(platform::kPrefTemperament), "scala");
}

} // namespace
} // namespace zarvio
