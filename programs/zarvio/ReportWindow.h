// ReportWindow: the report of a take, in a window of its own beside the tuner: the picture of
// its notes, the summary a teacher reads first, and the table of notes, numbered as the
// picture numbers them. It opens when a take stops; "Open take..." reports any earlier take or
// another sound file. The analysis is zarvio-analyze's own (programs/analyze/FileAnalysis),
// run on a thread of its own while a progress bar moves, so the tuner goes on meanwhile. GUI
// thread only.
#pragma once

#include "app/Analyzer.h"
#include "app/NoteReport.h"
#include "programs/analyze/FileAnalysis.h"

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace zarvio {

class ReportWindow final : public QWidget {
public:
    // options: how to analyse (the tuner's mode and A4 when the report is asked for); called at
    // each analysis.
    explicit ReportWindow(std::function<app::AnalyzerOptions()> options, QWidget* parent = nullptr);
    ~ReportWindow() override;

    // Shows the window and analyses path; an analysis under way is given up for it.
    void open(const std::string& path);
    // Asks for a file and opens it.
    void chooseAndOpen();

    // The picture (PNG, SVG or PDF by path's suffix, in the light theme, for print) and the notes
    // with the summary (CSV: the notes' table, a blank line, the summary's) of the last report,
    // each written whole. 0 when written, else why not in why, with common::kErrNotFound when
    // there is no report (yet) and common::kErrFile when the file cannot be written.
    [[nodiscard]] int savePicture(const std::string& path, std::string& why) const;
    [[nodiscard]] int saveNotes(const std::string& path, std::string& why) const;

    // For tests and the caller: the state of the last analysis.
    bool busy() const { return worker_.joinable(); }
    const std::vector<app::HeldNote>& notes() const { return notes_; }
    QString summaryText() const;
    QTableWidget* table() const { return table_; }
    QLabel* picture() const { return picture_; }
    QString errorText() const;

private:
    void finish();
    void chooseAndSave(bool picture);
    std::vector<std::string> heading() const;
    void poll();
    void stopWorker();

    std::function<app::AnalyzerOptions()> options_;
    QPushButton* openButton_ = nullptr;
    QPushButton* savePictureButton_ = nullptr;
    QPushButton* saveNotesButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableWidget* table_ = nullptr;
    QTimer* timer_ = nullptr;

    std::string path_;
    std::thread worker_;
    std::unique_ptr<analyze::FileProgress> runProgress_;
    std::unique_ptr<analyze::FileAnalysis> result_; // written by the worker, read once it is done
    std::atomic<bool> done_{false};
    std::vector<app::HeldNote> notes_;
};

} // namespace zarvio
