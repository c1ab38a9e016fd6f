// The report window over the demo recording: analysed off the window's thread with the
// analyzer's own code (the same notes as zarvio-analyze), then the picture, the summary and the
// numbered table of notes; a file that does not read says why.
#include "common/ErrorCodes.h"
#include "programs/zarvio/ReportWindow.h"
#include "tests/support/TempFolder.h"
#include "tuning/Mode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// The report window takes a callable that returns options rather than the options themselves, so
// the tests pass this wrapped in a lambda; the tempered test starts from it and changes two
// fields.
app::AnalyzerOptions Guitar()
{
    app::AnalyzerOptions options;
    options.mode = tuning::Mode::Guitar; // as the analyzer's --mode guitar
    return options;
}

// Keeps the event loop turning while the report works on its own thread, for at most 60000 ms. The
// result is false if the report is still busy then, so callers assert on it before they read notes
// or text.
bool WaitIdle(const zarvio::ReportWindow& report)
{
    QElapsedTimer clock;
    clock.start();
    while (report.busy() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return !report.busy();
}

TEST(ReportWindow, TheDemoRecordingsNotesSummaryAndPicture)
{
    zarvio::ReportWindow report([] { return Guitar(); });
    report.open(TUNER_DEMO_RECORDING);
    EXPECT_TRUE(report.isVisible());
    ASSERT_TRUE(WaitIdle(report));
    EXPECT_TRUE(report.errorText().isEmpty()) << report.errorText().toStdString();
    // Both counts are asserted, not just expected, because the loop below dereferences table
    // items, and item() returns null for a cell that does not exist.
    ASSERT_EQ(report.notes().size(), 6u);
    ASSERT_EQ(report.table()->rowCount(), 6);
    const char* names[] = {"E2", "A2", "D3", "G3", "B3", "E4"};
    const char* cents[] = {"+0.0", "-12.0", "+7.0", "+0.0", "-20.0", "+15.0"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(report.table()->item(i, 0)->text(), QString::number(i + 1));
        EXPECT_EQ(report.table()->item(i, 3)->text(), names[i]);
        EXPECT_EQ(report.table()->item(i, 4)->text(), cents[i]);
    }
    // The two strings within 5 cents are E2 and G3, both at +0.0; D3 at +7.0 is the nearest one
    // outside.
    EXPECT_TRUE(report.summaryText().startsWith("6 notes in 25.5 s\n2 of 6 within 5 cents"))
        << report.summaryText().toStdString();
    EXPECT_FALSE(report.picture()->pixmap().isNull());
    EXPECT_TRUE(report.windowTitle().endsWith("demo-guitar.wav"));
}

TEST(ReportWindow, SavesThePictureInEachFormatAndTheNotesWithTheSummaryAsCsv)
{
    support::TempFolder dir("report");
    ASSERT_FALSE(dir.path.empty());
    zarvio::ReportWindow report([] { return Guitar(); });
    std::string why;
    // Nothing has been opened yet, so saving must fail with a reason instead of writing an empty
    // table.
    EXPECT_EQ(report.saveNotes((dir.path / "early.csv").string(), why), common::kErrNotFound);
    EXPECT_EQ(why, "no report to save");
    report.open(TUNER_DEMO_RECORDING);
    ASSERT_TRUE(WaitIdle(report));
    struct Format {
        const char* name;
        const char* magic;
    };
    for (const Format& f :
         {Format{"take.png", "\x89PNG"}, Format{"take.svg", "<?xml"}, Format{"take.pdf", "%PDF"}}) {
        SCOPED_TRACE(f.name);
        const std::filesystem::path path = dir.path / f.name;
        EXPECT_EQ(report.savePicture(path.string(), why), common::kOk) << why;
        std::ifstream in(path, std::ios::binary);
        // The buffer is as long as the expected magic and starts as NULs, so a file that is
        // missing or too short fails the comparison below.
        std::string head(std::strlen(f.magic), '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, f.magic);
    }
    // A light picture for print: white around the lanes.
    const QImage png(QString::fromStdString((dir.path / "take.png").string()));
    EXPECT_EQ(png.pixel(2, png.height() - 2), qRgb(255, 255, 255));

    ASSERT_EQ(report.saveNotes((dir.path / "take.csv").string(), why), common::kOk) << why;
    std::ifstream csv(dir.path / "take.csv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(csv, line);)
        lines.push_back(line);
    // Ten lines are the header, six notes, a blank line, the second header and the first measure;
    // the assertion guards the indexing below.
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "start_s,end_s,note,cents,p10_cents,p90_cents,freq_hz,frames");
    // rfind with position 0 matches only at the start of the line, so the percentile, frequency
    // and frame columns after the cents are left open.
    EXPECT_EQ(lines[1].rfind("0.5658,3.8280,E2,+0.0,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], "measure,value,notes");
    EXPECT_EQ(lines[9], "duration_s,25.5,6");

    for (const char* path : {"/nonexistent/take.png", "/nonexistent/take.csv"}) {
        SCOPED_TRACE(path);
        // Cleared on each pass, so that a message left by an earlier save cannot satisfy the check
        // below.
        why.clear();
        const bool picture = std::string(path).ends_with(".png");
        EXPECT_EQ(picture ? report.savePicture(path, why) : report.saveNotes(path, why),
                  common::kErrFile);
        EXPECT_FALSE(why.empty());
    }
}

// Tempered and transposed as the window is: Werckmeister III on D for a B-flat instrument names
// the strings as written and counts the cents from the tempered strings; the summary says so.
TEST(ReportWindow, TheWindowsTemperamentAndTransposition)
{
    zarvio::ReportWindow report([] {
        app::AnalyzerOptions options = Guitar();
        // The 2 is the tonic, D, counted in semitones from C.
        options.temperament =
            analysis::BuiltInTemperament(analysis::TemperamentKind::WerckmeisterIII, 2);
        // Raises the written names by two semitones, E2 to F#2, without changing the cents.
        options.transposition = 2;
        return options;
    });
    report.open(TUNER_DEMO_RECORDING);
    ASSERT_TRUE(WaitIdle(report));
    ASSERT_EQ(report.table()->rowCount(), 6);
    const char* names[] = {"F#2", "B2", "E3", "A3", "C#4", "F#4"};
    // Each value is the equal-tempered reading less the string's offset in the temperament, with A
    // unmoved: E lies 3.9 cents low, so +0.0 becomes +3.9; D lies 3.9 high, so +7.0 becomes +3.1;
    // B lies 7.8 low, so -20.0 becomes -12.2.
    const char* cents[] = {"+3.9", "-12.0", "+3.1", "-2.0", "-12.2", "+18.9"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(report.table()->item(i, 3)->text(), names[i]);
        EXPECT_EQ(report.table()->item(i, 4)->text(), cents[i]);
    }
    EXPECT_TRUE(report.summaryText().startsWith(
        "Werckmeister III on D, names for B-flat\n6 notes in 25.5 s"))
        << report.summaryText().toStdString();
    support::TempFolder dir("report-tempered");
    ASSERT_FALSE(dir.path.empty());
    std::string why;
    ASSERT_EQ(report.saveNotes((dir.path / "take.csv").string(), why), common::kOk) << why;
    std::ifstream csv(dir.path / "take.csv");
    std::string first;
    std::getline(csv, first);
    // With a temperament or transposition set, this line comes ahead of the column header that
    // otherwise opens the file.
    EXPECT_EQ(first, "# Werckmeister III on D, names for B-flat");
}

TEST(ReportWindow, AFileThatDoesNotReadSaysWhyAndAnotherOpenReplacesARunningOne)
{
    zarvio::ReportWindow report([] { return Guitar(); });
    // The failure is read only once the report is idle, through errorText().
    report.open("/nonexistent/take.flac");
    ASSERT_TRUE(WaitIdle(report));
    EXPECT_FALSE(report.errorText().isEmpty());
    EXPECT_TRUE(report.notes().empty());
    report.open(TUNER_DEMO_RECORDING);
    report.open(TUNER_DEMO_RECORDING); // gives the first run up
    ASSERT_TRUE(WaitIdle(report));
    // Six, not twelve: the abandoned run adds no notes to those of the second.
    EXPECT_EQ(report.notes().size(), 6u);
}

} // namespace
