// A take's summary, as a teacher would read it: how many of its notes were in tune, how far off
// they were on average, whether the pitch drifted over the take, and which pitch classes tend
// sharp or flat. Made from the held notes (app/NoteReport); printed by zarvio-analyze
// --summary, shown in the report window and at the top of the picture. Standard library only;
// any thread.
#pragma once

#include "app/Analyzer.h"
#include "app/NoteReport.h"

#include <string>
#include <vector>

namespace app {

// Every note of one pitch class (C, C#, ..., B, whatever its octave).
struct PitchClassTendency {
    char name[3] = {}; // "C", "F#"
    int notes = 0;
    double meanCents = 0.0; // of the notes' median cents
};

struct TakeSummary {
    int notes = 0;
    int within5 = 0;                // notes whose median is within +-5 cents
    int within10 = 0;               // ... within +-10 cents
    double meanAbsoluteCents = 0.0; // the mean of the medians' distances from in tune
    // The least-squares line through the notes' medians against their middle times, from the
    // first note's middle to the last's: + the take went sharp. 0 with fewer than two notes.
    double driftCents = 0.0;
    double durationS = 0.0; // the recording's length
    // The most out of tune first; equal ones in scale order from C.
    std::vector<PitchClassTendency> pitchClasses;
};

TakeSummary SummariseTake(const std::vector<HeldNote>& notes, double durationS);

// "F# sharp by 12 cents on average over 9 notes", "E in tune on average over 1 note" (the
// mean rounded to whole cents).
std::string DescribeTendency(const PitchClassTendency& tendency);

// The summary as lines for a reader, each with its newline:
//   6 notes in 24.6 s
//   3 of 6 within 5 cents (50%), 4 within 10 cents (67%)
//   mean deviation 9.0 cents
//   drift over the take +3.2 cents
// then one DescribeTendency line per pitch class.
std::string FormatTakeSummary(const TakeSummary& summary);

// The picture's heading: title, then the summary's figures in a line, the (at most four) most
// out-of-tune pitch classes in another, and the key to the picture's marks.
std::vector<std::string> PlotHeading(const std::string& title, const TakeSummary& summary);

// The same as CSV: "measure,value,notes", then one line per figure, each after prefix (the
// file's column); heading: the heading line first.
std::string FormatTakeSummaryCsv(const TakeSummary& summary, const std::string& prefix,
                                 bool heading);

} // namespace app
