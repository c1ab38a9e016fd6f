// The report window over the demo recording: analysed off the window's thread with the
// analyzer's own code (the same notes as zarvio-analyze), then the picture, the summary and the
// numbered table of notes; a file that does not read says why.
#include "platform/CommandIds.h"
#include "programs/zarvio/ReportWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

app::AnalyzerOptions Guitar()
{
    app::AnalyzerOptions options;
    options.instrumentCommand = platform::kCmdGuitar; // as the analyzer's --mode guitar
    return options;
}

bool WaitIdle(const platform::ReportWindow& report)
{
    QElapsedTimer clock;
    clock.start();
    while (report.busy() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return !report.busy();
}

TEST(ReportWindow, TheDemoRecordingsNotesSummaryAndPicture)
{
    platform::ReportWindow report([] { return Guitar(); });
    report.open(TUNER_DEMO_RECORDING);
    EXPECT_TRUE(report.isVisible());
    ASSERT_TRUE(WaitIdle(report));
    EXPECT_TRUE(report.errorText().isEmpty()) << report.errorText().toStdString();
    ASSERT_EQ(report.notes().size(), 6u);
    ASSERT_EQ(report.table()->rowCount(), 6);
    const char* names[] = {"E2", "A2", "D3", "G3", "B3", "E4"};
    const char* cents[] = {"+0.0", "-12.0", "+7.0", "+0.0", "-20.0", "+15.0"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(report.table()->item(i, 0)->text(), QString::number(i + 1));
        EXPECT_EQ(report.table()->item(i, 3)->text(), names[i]);
        EXPECT_EQ(report.table()->item(i, 4)->text(), cents[i]);
    }
    EXPECT_TRUE(report.summaryText().startsWith("6 notes in 25.5 s\n2 of 6 within 5 cents"))
        << report.summaryText().toStdString();
    EXPECT_FALSE(report.picture()->pixmap().isNull());
    EXPECT_TRUE(report.windowTitle().endsWith("demo-guitar.wav"));
}

TEST(ReportWindow, AFileThatDoesNotReadSaysWhyAndAnotherOpenReplacesARunningOne)
{
    platform::ReportWindow report([] { return Guitar(); });
    report.open("/nonexistent/take.flac");
    ASSERT_TRUE(WaitIdle(report));
    EXPECT_FALSE(report.errorText().isEmpty());
    EXPECT_TRUE(report.notes().empty());
    report.open(TUNER_DEMO_RECORDING);
    report.open(TUNER_DEMO_RECORDING); // gives the first run up
    ASSERT_TRUE(WaitIdle(report));
    EXPECT_EQ(report.notes().size(), 6u);
}

} // namespace
