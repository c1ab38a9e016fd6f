// One sound file through the analyzer: the tuner engine's frame cycle over the file played on a
// simulated clock, as zarvio-analyze runs it for each FILE and the window's report of a take
// does, so that both report the same rows. Any thread; each call uses its own devices and clock.
#pragma once

#include "app/Analyzer.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace analyze {

// How far a run has got, for a progress bar on another thread.
struct FileProgress {
    std::atomic<uint64_t> delivered{0}; // capture samples played so far
    std::atomic<uint64_t> expected{0};  // the samples the file holds, 0 while unknown
    // Set by the reader to end the run early (the result then says "stopped").
    std::atomic<bool> cancel{false};
};

struct FileAnalysis {
    std::string error; // why the file could not be analysed, without its name; "" when it was
    // The file ended before its header's length (truncated, or while it was read): why, without
    // its name. The rows up to there stand; the caller reports it as a failure.
    std::string endedEarly;
    std::vector<app::AnalyzerRow> rows; // every frame's row, when asked to keep them
    double durationS = 0.0;             // the recording's length
};

struct FileAnalysisOutput {
    std::ostream* frameRows = nullptr; // each frame's row as it comes (null: none)
    bool heading = true;               // ... after the heading
    std::string rowPrefix;             // ... each after this
    bool keepRows = true;              // the rows also kept in the result
    bool measure = false;              // the file's length read first, for progress.expected
};

// path: a file libsndfile reads, or "-" for a WAV on standard input. progress may be null.
FileAnalysis AnalyseFile(const std::string& path, const app::AnalyzerOptions& options,
                         const FileAnalysisOutput& output, FileProgress* progress = nullptr);

} // namespace analyze
