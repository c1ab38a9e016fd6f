// The report window: its parts, the analysis on its own thread, and what it shows.
#include "programs/zarvio/ReportWindow.h"

#include "app/TakeSummary.h"
#include "common/ErrorCodes.h"
#include "common/PrintableText.h"
#include "platform/posix/WholeFile.h"
#include "programs/analyze/NotePlot.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <system_error>

namespace zarvio {

namespace {

// Ten looks a second at the worker: this is both the pace of the progress bar and the longest
// usual wait between the end of the analysis and the report.
constexpr int kPollMs = 100;

QString Number(double value, const char* format)
{
    return QString::asprintf(format, value);
}

// One decimal with a sign, never "-0.0", as the analyzer prints cents.
QString Cents(double cents)
{
    // Rounding comes before the zero test so that small negatives are caught: -0.04 rounds to
    // -0.0, which equals 0.0, is replaced by plain zero and prints as "+0.0". Without this, printf
    // would keep the minus sign. 3.26 prints as "+3.3".
    double rounded = std::round(cents * 10.0) / 10.0;
    if (rounded == 0.0)
        rounded = 0.0;
    return QString::asprintf("%+.1f", rounded);
}

} // namespace

// options is a function and not a set of values: open() calls it for each take, so a new analysis
// uses the settings of that moment. It must be callable for as long as the window exists.
ReportWindow::ReportWindow(std::function<app::AnalyzerOptions()> options, QWidget* parent)
    : QWidget(parent, Qt::Window), options_(std::move(options))
{
    setObjectName(QStringLiteral("reportWindow"));
    setWindowTitle(QStringLiteral("Zarvio \u2014 Report"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    openButton_ = new QPushButton(QStringLiteral("&Open take\u2026"), this);
    openButton_->setObjectName(QStringLiteral("openTake"));
    openButton_->setToolTip(QStringLiteral("Report an earlier take or another sound file"));
    connect(openButton_, &QPushButton::clicked, this, [this] { chooseAndOpen(); });
    top->addWidget(openButton_);
    savePictureButton_ = new QPushButton(QStringLiteral("Save &picture\u2026"), this);
    savePictureButton_->setObjectName(QStringLiteral("savePicture"));
    savePictureButton_->setToolTip(QStringLiteral("Save the picture as PNG, SVG or PDF"));
    // Both save buttons start disabled; finish() enables them once a report is shown, and open()
    // disables them again.
    savePictureButton_->setEnabled(false);
    connect(savePictureButton_, &QPushButton::clicked, this, [this] { chooseAndSave(true); });
    top->addWidget(savePictureButton_);
    saveNotesButton_ = new QPushButton(QStringLiteral("Save &notes\u2026"), this);
    saveNotesButton_->setObjectName(QStringLiteral("saveNotes"));
    saveNotesButton_->setToolTip(QStringLiteral("Save the notes and the summary as CSV"));
    saveNotesButton_->setEnabled(false);
    connect(saveNotesButton_, &QPushButton::clicked, this, [this] { chooseAndSave(false); });
    top->addWidget(saveNotesButton_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("reportStatus"));
    top->addWidget(status_, 1);
    progress_ = new QProgressBar(this);
    // The bar counts in thousandths, the unit that poll() computes.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(200);
    progress_->hide();
    top->addWidget(progress_);
    layout->addLayout(top);

    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("reportPicture"));
    picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(picture_);
    // The label keeps its own size inside the scroll area, so a long take's picture is scrolled
    // and not squeezed. finish() therefore has to resize the label itself.
    scroll->setWidgetResizable(false);
    scroll->setMinimumHeight(320);
    layout->addWidget(scroll, 3);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("reportSummary"));
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(summary_);

    // The nine columns are fixed in three places that must agree: here, in the header labels, and
    // in the cells array and its loop in finish().
    table_ = new QTableWidget(0, 9, this);
    table_->setObjectName(QStringLiteral("reportNotes"));
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("#"), QStringLiteral("start s"), QStringLiteral("end s"),
         QStringLiteral("note"), QStringLiteral("cents"), QStringLiteral("p10"),
         QStringLiteral("p90"), QStringLiteral("Hz"), QStringLiteral("frames")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(table_, 2);

    timer_ = new QTimer(this);
    timer_->setInterval(kPollMs);
    connect(timer_, &QTimer::timeout, this, [this] { poll(); });
    resize(1000, 760);
}

ReportWindow::~ReportWindow()
{
    // Has to come before the members go: the worker writes to result_ and done_, and destroying a
    // std::thread that is still joinable ends the program.
    stopWorker();
}

// Ends a running analysis and drops its outcome; finish() is not called. Without a worker it does
// nothing, so it may be called at any time on the window's thread.
void ReportWindow::stopWorker()
{
    if (!worker_.joinable())
        return;
    // The flag asks the analysis to give up, and the join then waits until it has returned. The
    // window does not respond in between, so the wait is as long as the analysis takes to notice.
    runProgress_->cancel.store(true);
    worker_.join();
    // A later tick would find done_ set and join a thread already joined, which throws.
    timer_->stop();
}

void ReportWindow::chooseAndOpen()
{
    const QString start =
        path_.empty() ? QString() : QFileInfo(QString::fromStdString(path_)).absolutePath();
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open take"), start,
        QStringLiteral(
            "Sound files (*.flac *.wav *.ogg *.opus *.mp3 *.aiff *.aif);;All files (*)"));
    if (!file.isEmpty())
        open(file.toLocal8Bit().toStdString());
}

void ReportWindow::open(const std::string& path)
{
    // First of all, because the running worker holds plain pointers to the progress and result
    // objects that are replaced below. Opening a second take during an analysis thus abandons the
    // first.
    stopWorker();
    path_ = path;
    // The old report is cleared before the new analysis starts, so notes of one take are not shown
    // under the name of another.
    notes_.clear();
    savePictureButton_->setEnabled(false);
    saveNotesButton_->setEnabled(false);
    table_->setRowCount(0);
    summary_->clear();
    picture_->clear();
    const QString name = QFileInfo(QString::fromLocal8Bit(path.c_str())).fileName();
    setWindowTitle(QStringLiteral("Zarvio \u2014 Report \u2014 %1").arg(name));
    status_->setText(QStringLiteral("Analysing %1\u2026").arg(name));
    progress_->setValue(0);
    progress_->show();
    show();
    raise();

    // The worker has the options, the path and the result to itself until done_ says so.
    runProgress_ = std::make_unique<analyze::FileProgress>();
    result_ = std::make_unique<analyze::FileAnalysis>();
    // Still true from the previous take, if there was one; left so, the first poll() would take
    // the new analysis for finished. It is reset before the thread starts, so the worker's own
    // store cannot be overwritten.
    done_.store(false);
    analyze::FileAnalysisOutput output;
    // The held notes, the summary and the pictures are all built later from the rows that the
    // analysis returns, not by the worker.
    output.measure = true;
    try {
        // options_() is called here, on the window's thread, while the lambda is being built; the
        // worker gets its own copies of the options and the path. The progress and result stay
        // owned by the window, which joins the thread before it frees them.
        worker_ = std::thread([this, path, options = options_(), output,
                               progress = runProgress_.get(), result = result_.get()] {
            *result = analyze::AnalyseFile(path, options, output, progress);
            // Stored last, with release order: once poll() reads true with acquire order,
            // everything written to the result is visible to it.
            done_.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // With no thread there is nothing to poll, so the failure is put in the result and takes
        // the same way to the screen as an error of the analysis. The timer is not started.
        result_->error = "no thread to analyse it";
        finish();
        return;
    }
    timer_->start();
}

void ReportWindow::poll()
{
    if (done_.load(std::memory_order_acquire)) {
        // The worker's last act was to set done_, so this join returns almost at once. It also
        // makes worker_ not joinable, which lets the next open() pass stopWorker() without
        // waiting.
        worker_.join();
        timer_->stop();
        finish();
        return;
    }
    const uint64_t expected = runProgress_->expected.load();
    // Until the expected amount is known it is 0; the bar then stays where it is, and the division
    // is avoided.
    if (expected > 0) {
        // For example, 250000 delivered of 1000000 expected gives 250, a quarter of the bar. More
        // delivered than expected is held at 1000.
        progress_->setValue(static_cast<int>(
            std::min<uint64_t>(1000, runProgress_->delivered.load() * 1000 / expected)));
    }
}

// Runs on the window's thread when no worker is active, so it may read result_ freely. An error
// leaves the table empty and the save buttons disabled, as open() set them.
void ReportWindow::finish()
{
    progress_->hide();
    const QString name = QFileInfo(QString::fromLocal8Bit(path_.c_str())).fileName();
    if (!result_->error.empty()) {
        status_->setText(
            QStringLiteral("Cannot analyse %1: %2")
                .arg(name, QString::fromStdString(common::PrintableText(result_->error))));
        return;
    }
    // Kept in a member, because the heading and both ways of saving use the same notes later.
    notes_ = app::GroupHeldNotes(result_->rows);
    const app::TakeSummary summary = app::SummariseTake(notes_, result_->durationS);
    picture_->setPixmap(QPixmap::fromImage(analyze::RenderNotePlot(
        result_->rows, notes_, result_->durationS, heading(), analyze::PlotTheme::Dark)));
    // The scroll area does not resize the label, so it has to take the size of the new pixmap
    // here, or the picture would be cut to the old size.
    picture_->adjustSize();
    const std::string tuning = app::TuningDescription(options_());
    // The tuning line is put first when there is one; trimming then removes the line end after the
    // last line, which would show as an empty row.
    summary_->setText(QString::fromStdString((tuning.empty() ? "" : tuning + "\n") +
                                             app::FormatTakeSummary(summary))
                          .trimmed());
    table_->setRowCount(static_cast<int>(notes_.size()));
    for (size_t i = 0; i < notes_.size(); ++i) {
        const app::HeldNote& n = notes_[i];
        // The order of the cells follows the header labels, with notes numbered from 1. Column 3,
        // the note name, is aligned left and the numbers right.
        const QString cells[] = {
            QString::number(i + 1),      Number(n.startS, "%.2f"), Number(n.endS, "%.2f"),
            QString::fromLatin1(n.note), Cents(n.cents),           Cents(n.p10Cents),
            Cents(n.p90Cents),           Number(n.freqHz, "%.2f"), QString::number(n.frames)};
        for (int c = 0; c < 9; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(c == 3 ? Qt::AlignLeft | Qt::AlignVCenter
                                          : Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item, so it is not deleted here; setRowCount(0) in
            // open() frees the items.
            table_->setItem(static_cast<int>(i), c, item);
        }
    }
    status_->setText(name);
    savePictureButton_->setEnabled(true);
    saveNotesButton_->setEnabled(true);
}

std::vector<std::string> ReportWindow::heading() const
{
    const QString name = QFileInfo(QString::fromLocal8Bit(path_.c_str())).fileName();
    return app::PlotHeading(
        app::AnalyzerPlotTitle(common::PrintableText(name.toStdString()), options_()),
        app::SummariseTake(notes_, result_->durationS));
}

int ReportWindow::savePicture(const std::string& path, std::string& why) const
{
    if (!result_ || !result_->error.empty() || busy()) {
        why = "no report to save";
        return common::kErrNotFound;
    }
    // Drawn anew from the rows and notes in the light theme, not copied from the dark picture on
    // screen.
    return analyze::WriteNotePlot(path, result_->rows, notes_, result_->durationS, heading(),
                                  analyze::PlotTheme::Light, why);
}

int ReportWindow::saveNotes(const std::string& path, std::string& why) const
{
    if (!result_ || !result_->error.empty() || busy()) {
        why = "no report to save";
        return common::kErrNotFound;
    }
    std::string csv =
        app::AnalyzerPreamble(options_()) + app::HeldNoteHeader(app::AnalyzerFormat::Csv);
    for (const app::HeldNote& note : notes_)
        csv += app::FormatHeldNote(note, app::AnalyzerFormat::Csv);
    // The notes and the summary are two tables with different columns in one file; the extra
    // newline sets them apart.
    csv += '\n';
    csv += app::FormatTakeSummaryCsv(app::SummariseTake(notes_, result_->durationS), "", true);
    // Every failure to write becomes kErrFile; the particular reason is in why, which
    // chooseAndSave shows.
    if (platform::WriteWholeFile(path, std::span<const char>(csv.data(), csv.size()), why) != 0)
        return common::kErrFile;
    return common::kOk;
}

void ReportWindow::chooseAndSave(bool picture)
{
    const QFileInfo take(QString::fromLocal8Bit(path_.c_str()));
    QString selected;
    // Suggests a name beside the take with its last suffix replaced: "/music/a.b.flac" gives
    // "/music/a.b.png" for the picture and "/music/a.b.csv" for the notes.
    const QString suggested =
        take.absolutePath() + "/" + take.completeBaseName() + (picture ? ".png" : ".csv");
    QString file = QFileDialog::getSaveFileName(
        this, picture ? QStringLiteral("Save picture") : QStringLiteral("Save notes"), suggested,
        picture ? QStringLiteral("PNG picture (*.png);;SVG picture (*.svg);;PDF document (*.pdf)")
                : QStringLiteral("CSV table (*.csv)"),
        &selected);
    if (file.isEmpty())
        return;
    // Lower case, so that a name ending in ".PNG" counts as having its suffix.
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (picture && suffix != "png" && suffix != "svg" && suffix != "pdf")
        file += selected.contains("svg") ? ".svg" : selected.contains("pdf") ? ".pdf" : ".png";
    const std::string target = file.toLocal8Bit().toStdString();
    std::string why;
    // Both ways of saving return kOk or a code with why filled in, so one message serves them; a
    // success is noted in the status label without a box.
    if ((picture ? savePicture(target, why) : saveNotes(target, why)) != common::kOk) {
        QMessageBox::warning(this, QStringLiteral("Zarvio"),
                             QStringLiteral("Cannot save %1: %2")
                                 .arg(QString::fromStdString(common::PrintableText(target)),
                                      QString::fromStdString(why)));
    } else {
        status_->setText(QStringLiteral("Saved %1").arg(QFileInfo(file).fileName()));
    }
}

QString ReportWindow::summaryText() const
{
    return summary_->text();
}

QString ReportWindow::errorText() const
{
    return result_ && !result_->error.empty() ? QString::fromStdString(result_->error) : QString();
}

} // namespace zarvio
