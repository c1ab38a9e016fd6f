// zarvio-analyze [--mode MODE] [--a4 HZ] [--gain DB|auto] [--format csv|text] [--notes] [--summary]
// [--plot OUT] FILE... Plays each FILE (or a WAV on standard input for "-") through the tuner
// engine on a simulated clock, with no screen, no sound output and no settings, and prints one
// row per analysed frame, or per held note, or the take's summary. Several files are analysed at
// once, one worker per processor, and reported in the order given; a file that cannot be read is
// reported and the others go on.
//
// Sections:
//   ---- one file's run
//   ---- workers and the progress bar
//   ---- main
#include "app/Analyzer.h"
#include "app/NoteReport.h"
#include "app/TakeSummary.h"
#include "common/ErrorCodes.h"
#include "common/PrintableText.h"
#include "platform/posix/WholeFile.h"
#include "programs/analyze/AnalyzerArgs.h"
#include "programs/analyze/FileAnalysis.h"
#include "programs/analyze/NotePlot.h"
#include "services/AudioFormat.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------- one file's run

// One FILE: its progress while it runs, then its report.
struct Job {
    std::string path;
    std::string prefix; // the file column, when several files are analysed
    analyze::FileProgress progress;
    std::atomic<bool> done{false};
    std::string output; // its rows (or notes), when not written straight out
    std::string error;  // why it failed, "" when it did not
    std::vector<app::AnalyzerRow> rows;
    double durationS = 0.0;
};

std::string Shown(const std::string& path)
{
    return path == "-" ? std::string("standard input") : common::PrintableText(path);
}

// A CSV field as written: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string Padded(const std::string& text, size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// Analyses job's file; its rows go to direct if given, else into job.output. measured: its
// length is read first, for the progress bar.
void Analyse(Job& job, const app::AnalyzerOptions& options, std::ostream* direct, bool measured)
{
    std::ostringstream buffer;
    std::ostream& out = direct ? *direct : buffer;
    analyze::FileAnalysisOutput output;
    output.frameRows = options.notes || options.summary ? nullptr : &out;
    output.heading = job.prefix.empty(); // several files share one heading, written before them
    output.rowPrefix = job.prefix;
    output.keepRows = options.notes || options.summary || !options.plotPath.empty();
    output.measure = measured;
    analyze::FileAnalysis analysis = analyze::AnalyseFile(job.path, options, output, &job.progress);
    if (!analysis.error.empty()) {
        job.error = analysis.error;
        return;
    }
    job.rows = std::move(analysis.rows);
    job.durationS = analysis.durationS;
    if (options.notes || options.summary) {
        const std::vector<app::HeldNote> notes = app::GroupHeldNotes(job.rows);
        // One line first says what the notes are tuned to, when it is not equal temperament
        // at concert pitch.
        if (job.prefix.empty())
            out << app::AnalyzerPreamble(options);
        if (options.notes) {
            if (job.prefix.empty())
                out << app::HeldNoteHeader(options.format);
            for (const app::HeldNote& note : notes)
                out << job.prefix << app::FormatHeldNote(note, options.format);
        }
        if (options.summary) {
            if (options.notes)
                out << '\n';
            const app::TakeSummary summary = app::SummariseTake(notes, job.durationS);
            if (options.format == app::AnalyzerFormat::Csv) {
                out << app::FormatTakeSummaryCsv(summary, job.prefix, job.prefix.empty());
            } else {
                std::istringstream lines(app::FormatTakeSummary(summary));
                for (std::string line; std::getline(lines, line);)
                    out << job.prefix << line << '\n';
            }
        }
        if (options.plotPath.empty())
            std::vector<app::AnalyzerRow>().swap(job.rows); // only the picture needs them now
    }
    out.flush();
    if (!direct)
        job.output = buffer.str();
    // The rows up to the cut stand, and the file is reported as failed.
    job.error = analysis.endedEarly;
}

// ---------------------------------------------------------------- workers and the progress bar

unsigned Workers(size_t files)
{
    cpu_set_t set;
    unsigned cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    if (cores == 0)
        cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<size_t>(cores, files));
}

// The progress bar on standard error: drawn only there is a terminal and only once the work has
// taken a second; cleared before anything else is written and at the end.
class ProgressBar {
public:
    explicit ProgressBar(const std::vector<Job>& jobs)
        : jobs_(jobs), enabled_(isatty(STDERR_FILENO) == 1),
          start_(std::chrono::steady_clock::now())
    {
    }
    void draw()
    {
        if (!enabled_ || std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1))
            return;
        double sum = 0.0;
        size_t done = 0;
        uint64_t delivered = 0;
        for (const Job& job : jobs_) {
            delivered += job.progress.delivered.load();
            if (job.done.load()) {
                sum += 1.0;
                ++done;
            } else if (const uint64_t expected = job.progress.expected.load(); expected > 0) {
                sum += std::min(1.0, static_cast<double>(job.progress.delivered.load()) /
                                         static_cast<double>(expected));
            }
        }
        // Each file weighs the same; one of unknown length (a pipe) counts when it is done,
        // and the seconds of sound played so far show that it moves.
        const double fraction = sum / static_cast<double>(jobs_.size());
        constexpr int kCells = 30;
        const int filled = static_cast<int>(fraction * kCells);
        std::string bar = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kCells - filled), '.') + "] ";
        char figures[96];
        std::snprintf(figures, sizeof figures, "%3d%%  %zu/%zu files  %.0f s of sound",
                      static_cast<int>(fraction * 100.0), done, jobs_.size(),
                      static_cast<double>(delivered) / services::kCaptureRate);
        bar += figures;
        if (shown_ && bar == last_)
            return;
        std::fputs(bar.c_str(), stderr);
        std::fflush(stderr);
        last_ = bar;
        shown_ = true;
    }
    void clear()
    {
        if (shown_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            shown_ = false;
        }
    }

private:
    const std::vector<Job>& jobs_;
    bool enabled_;
    bool shown_ = false;
    std::string last_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace

// ---------------------------------------------------------------- main

int main(int argc, char** argv)
{
    // A reader of the results that goes away makes the writes fail (reported below), like any
    // other failed write, rather than ending the program unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    const analyze::AnalyzerArgs args = analyze::ParseAnalyzerArgs(argc - 1, argv + 1);
    if (args.code != common::kOk) {
        std::fprintf(stderr, "zarvio-analyze: %s\n%s\n", common::PrintableText(args.error).c_str(),
                     analyze::kAnalyzerUsage);
        return 2;
    }
    app::AnalyzerOptions options = args.options;
    if (options.help) {
        std::cout << analyze::AnalyzerHelp();
        return 0;
    }
    if (options.version) {
        std::cout << analyze::kAnalyzerVersion << '\n';
        return 0;
    }

    // 1. A scale file, read whole and bounded before anything else: a fault in it ends the run.
    if (!options.scalaPath.empty()) {
        std::string text;
        std::string why;
        if (platform::ReadBoundedFile(options.scalaPath, analysis::kMaxScalaBytes, text, why) !=
                0 ||
            app::UseScalaScale(options, text, why) != common::kOk) {
            std::fprintf(stderr, "zarvio-analyze: %s: %s\n", Shown(options.scalaPath).c_str(),
                         common::PrintableText(why).c_str());
            return 1;
        }
    }

    // 2. The jobs and their file column; one heading for several.
    std::vector<Job> jobs(options.files.size());
    const bool several = jobs.size() > 1;
    const bool csv = options.format == app::AnalyzerFormat::Csv;
    size_t nameWidth = 4; // "file"
    for (const std::string& path : options.files)
        nameWidth = std::max(nameWidth, path.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].path = options.files[i];
        if (several)
            jobs[i].prefix =
                csv ? CsvField(jobs[i].path) + "," : Padded(jobs[i].path, nameWidth) + " ";
    }
    // One file's heading comes with its rows, as none comes when it cannot be read.
    if (several)
        std::cout << app::AnalyzerPreamble(options);
    if (several && options.summary) {
        if (csv)
            std::cout << "file,measure,value,notes\n"; // a text summary has no heading
    } else if (several) {
        std::cout << (csv ? std::string("file,") : Padded("file", nameWidth) + " ")
                  << (options.notes ? app::HeldNoteHeader(options.format)
                                    : app::AnalyzerHeader(options.format));
    }

    // 3. The analysis: one file straight to the output; several side by side, each reported in
    //    its turn as soon as it and all before it are done.
    int status = 0;
    ProgressBar progress(jobs);
    const auto report = [&](Job& job) {
        progress.clear();
        std::cout << job.output; // a file that ended early has rows up to its end
        std::cout.flush();
        if (!job.error.empty()) {
            std::fprintf(stderr, "zarvio-analyze: %s: %s\n", Shown(job.path).c_str(),
                         common::PrintableText(job.error).c_str());
            status = 1;
        }
        job.output.clear();
        job.output.shrink_to_fit();
    };
    // One file with no bar to cross its rows streams them as they come.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    std::ostream* direct = !several && !terminal ? &std::cout : nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            Analyse(jobs[i], options, direct, terminal);
            std::lock_guard<std::mutex> hold(mutex);
            jobs[i].done.store(true);
            changed.notify_one();
        }
    };
    std::vector<std::thread> workers;
    const unsigned count = Workers(jobs.size());
    for (unsigned w = 0; w < count; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the workers there are take every file between them
        }
    }
    if (workers.empty())
        work(); // no thread to be had: this one analyses the files
    size_t reported = 0;
    while (reported < jobs.size()) {
        {
            std::unique_lock<std::mutex> hold(mutex);
            changed.wait_for(hold, std::chrono::milliseconds(100),
                             [&] { return jobs[reported].done.load(); });
        }
        while (reported < jobs.size() && jobs[reported].done.load())
            report(jobs[reported++]);
        if (reported < jobs.size())
            progress.draw();
    }
    for (std::thread& worker : workers)
        worker.join();
    progress.clear();

    // 4. The picture (one file).
    if (!options.plotPath.empty() && jobs[0].error.empty()) {
        const Job& job = jobs[0];
        const std::vector<app::HeldNote> notes = app::GroupHeldNotes(job.rows);
        const std::vector<std::string> heading =
            app::PlotHeading(app::AnalyzerPlotTitle(Shown(job.path), options),
                             app::SummariseTake(notes, job.durationS));
        std::string why;
        if (analyze::WriteNotePlot(options.plotPath, job.rows, notes, job.durationS, heading,
                                   options.theme == app::AnalyzerTheme::Dark
                                       ? analyze::PlotTheme::Dark
                                       : analyze::PlotTheme::Light,
                                   why) != common::kOk) {
            std::fprintf(stderr, "zarvio-analyze: %s: %s\n",
                         common::PrintableText(options.plotPath).c_str(), why.c_str());
            status = 1;
        }
    }
    if (!std::cout) {
        std::fprintf(stderr, "zarvio-analyze: cannot write the results\n");
        return 1;
    }
    return status;
}
