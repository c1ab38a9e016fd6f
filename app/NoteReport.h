// The analyzer's notes: a recording's frame rows grouped into the notes a musician held, each with
// its median cents, its spread and its median frequency, and the rows that report them. Standard
// library only; any thread.
#pragma once

#include "app/Analyzer.h"

#include <string>
#include <vector>

namespace app {

// How frames become notes. The manual states the rule with these numbers; change both together.
struct NoteGrouping {
    // A note goes on while its next shown frame comes at most this long after the one before:
    // a low string that flickers out of the detector's reach for a moment stays one note.
    double gapS = 0.25;
    // ... and its cents move by at most this much from one shown frame to the next: a slur to
    // the next semitone that keeps the same target string starts a new note, vibrato does not.
    float jumpCents = 50.0f;
    // Runs of fewer frames are not notes (an attack, a slide, a stray frame) and do not split
    // the note around them.
    int minFrames = 3;
};

struct HeldNote {
    double startS = 0.0; // the time of its first frame
    double endS = 0.0;   // the time of its last frame
    char note[4] = {};   // "E2", "A#4"
    int target = 0;      // the target NoteNumber
    double cents = 0.0;  // the median of its frames' cents
    double p10Cents = 0.0;
    double p90Cents = 0.0;
    double freqHz = 0.0; // the median frequency
    int frames = 0;
};

// The held notes of rows (a run's rows, in time order), in time order:
// 1. Shown frames in a row that name the same note, each within gapS of the one before and
//    within jumpCents of its cents, form a run; any other shown frame ends it.
// 2. Runs of fewer than minFrames frames are dropped.
// 3. A run that follows the one before it with the same note, within gapS of its last frame
//    and within jumpCents of its last cents, is the same note: they are joined.
// Medians and percentiles interpolate linearly between the sorted values.
std::vector<HeldNote> GroupHeldNotes(const std::vector<AnalyzerRow>& rows,
                                     const NoteGrouping& grouping = {});

// The value at fraction p (0..1) of values, linearly interpolated between the sorted values;
// values is reordered. 0 for none.
double Percentile(std::vector<double>& values, double p);

// "start_s,end_s,note,cents,p10_cents,p90_cents,freq_hz,frames" or the aligned heading, with a
// newline.
std::string HeldNoteHeader(AnalyzerFormat format);
// One note with its newline: times with 4 decimals, cents 1 with a sign, frequency 2.
std::string FormatHeldNote(const HeldNote& note, AnalyzerFormat format);

} // namespace app
