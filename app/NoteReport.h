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
    // ... and its cents move by at most this much from one shown frame to the next: a leap of
    // a semitone or more that keeps the same target string starts a new note. Vibrato of +-40
    // cents moves up to about 55 cents between frames and stays one note.
    float jumpCents = 100.0f;
    // A note played again at another pitch: the cents hold steady for stepFrames frames (all
    // within steadyCents of each other), move for at most transitionFrames frames (the tracker
    // takes a few to follow), and hold steady for stepFrames frames again, with the medians of
    // the two steady stretches more than stepCents apart. The new note begins where the move
    // does. Vibrato never holds steady that long, so it stays one note.
    int stepFrames = 8;
    int transitionFrames = 12;
    float stepCents = 15.0f;
    float steadyCents = 10.0f;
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
//    within jumpCents of its cents, form a run; any other shown frame ends it. A dip in level
//    (AnalyzerRow::levelDips) after a frame without one ends it too: the note was played again,
//    and the next frame without a dip begins the next run. Dip frames between the two belong to
//    neither; those at a run's start (the attack) or its end (the release) belong to it.
// 2. A run is cut where its pitch steps, as NoteGrouping's step fields say.
// 3. Runs of fewer than minFrames frames are dropped.
// 4. A run that follows the one before it with the same note, within gapS of its last frame
//    and within jumpCents of its last cents, is the same note: they are joined, unless a dip or
//    a step began it.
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
