// The analyzer's notes: grouping of the frame rows, the notes' figures and their rows.
#include "app/NoteReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace app {

namespace {

// A run of shown frames: the indices of its rows, in time order.
struct Run {
    std::vector<size_t> rows;
};

bool SameNote(const AnalyzerRow& a, const AnalyzerRow& b)
{
    // Bounded by the array, so a name filling all four bytes needs no terminator.
    return std::strncmp(a.note, b.note, sizeof a.note) == 0;
}

// Whether `next` goes on from `last`: same note, soon enough, no jump.
bool Continues(const AnalyzerRow& last, const AnalyzerRow& next, const NoteGrouping& g)
{
    // Both limits are inclusive. Only shown frames get here, so frames without a pitch in between
    // count just through the time they take up.
    return SameNote(last, next) && next.timeS - last.timeS <= g.gapS &&
           std::fabs(next.cents - last.cents) <= g.jumpCents;
}

// The run must not be empty: its first and last rows are read unchecked. GroupHeldNotes puts a row
// into each run as it opens it.
HeldNote Summarise(const std::vector<AnalyzerRow>& rows, const Run& run)
{
    const AnalyzerRow& first = rows[run.rows.front()];
    HeldNote note;
    note.startS = first.timeS;
    note.endS = rows[run.rows.back()].timeS;
    std::memcpy(note.note, first.note, sizeof note.note);
    note.target = first.target;
    note.frames = static_cast<int>(run.rows.size());
    std::vector<double> values;
    values.reserve(run.rows.size());
    for (size_t i : run.rows)
        values.push_back(rows[i].cents);
    // Percentile sorts values in place, which does no harm to the two calls after it.
    note.cents = Percentile(values, 0.5);
    note.p10Cents = Percentile(values, 0.1);
    note.p90Cents = Percentile(values, 0.9);
    values.clear();
    for (size_t i : run.rows)
        values.push_back(rows[i].freqHz);
    note.freqHz = Percentile(values, 0.5);
    return note;
}

// Rounded to one decimal as printed, never -0.0 (a note 0.04 cent flat prints +0.0).
double Tenths(double cents)
{
    const double rounded = std::round(cents * 10.0) / 10.0;
    // Negative zero compares equal to 0.0 and so leaves as plain zero; NaN and infinity become
    // zero too.
    return rounded == 0.0 || !std::isfinite(rounded) ? 0.0 : rounded;
}

} // namespace

double Percentile(std::vector<double>& values, double p)
{
    // Without this, size() - 1 below would wrap around.
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // For 10, 20, 30, 40 and p = 0.9 the position is 2.7, giving 30 + 10 * 0.7 = 37. A p outside
    // 0..1 would index outside the values.
    const double position = p * static_cast<double>(values.size() - 1);
    const auto below = static_cast<size_t>(std::floor(position));
    // At p = 1 below is already the last index, so above must stay on it.
    const size_t above = std::min(below + 1, values.size() - 1);
    const double fraction = position - static_cast<double>(below);
    return values[below] + (values[above] - values[below]) * fraction;
}

std::vector<HeldNote> GroupHeldNotes(const std::vector<AnalyzerRow>& rows,
                                     const NoteGrouping& grouping)
{
    // 1. Runs of shown frames.
    std::vector<Run> runs;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].yields)
            continue;
        // Compares with the newest run only, so one stray frame of another note splits a held note
        // in two here; the second pass can rejoin the halves.
        if (runs.empty() || !Continues(rows[runs.back().rows.back()], rows[i], grouping))
            runs.emplace_back();
        runs.back().rows.push_back(i);
    }
    // 2. and 3. Short runs out; a run that goes on from the kept one before it joins it.
    std::vector<Run> kept;
    for (Run& run : runs) {
        // Dropped before any joining, so a short fragment adds no frames even to a note it
        // matches.
        if (static_cast<int>(run.rows.size()) < grouping.minFrames)
            continue;
        // With the default limits, an E2 run ending at 1.00 s and another starting at 1.20 s join
        // across a dropped two-frame A2 if their cents are close enough.
        if (!kept.empty() &&
            Continues(rows[kept.back().rows.back()], rows[run.rows.front()], grouping)) {
            // Appending keeps the indices in time order, so back() is still the note's latest
            // frame for the next comparison.
            kept.back().rows.insert(kept.back().rows.end(), run.rows.begin(), run.rows.end());
        } else {
            kept.push_back(std::move(run));
        }
    }
    std::vector<HeldNote> notes;
    notes.reserve(kept.size());
    for (const Run& run : kept)
        notes.push_back(Summarise(rows, run));
    return notes;
}

std::string HeldNoteHeader(AnalyzerFormat format)
{
    if (format == AnalyzerFormat::Csv)
        return "start_s,end_s,note,cents,p10_cents,p90_cents,freq_hz,frames\n";
    char line[128];
    std::snprintf(line, sizeof line, "%10s %10s %-4s %7s %9s %9s %9s %6s\n", "start_s", "end_s",
                  "note", "cents", "p10_cents", "p90_cents", "freq_hz", "frames");
    return line;
}

std::string FormatHeldNote(const HeldNote& note, AnalyzerFormat format)
{
    char line[192];
    // The text widths repeat those in HeldNoteHeader; change both together or the columns drift
    // apart.
    const char* layout = format == AnalyzerFormat::Csv
                             ? "%.4f,%.4f,%s,%+.1f,%+.1f,%+.1f,%.2f,%d\n"
                             : "%10.4f %10.4f %-4s %+7.1f %+9.1f %+9.1f %9.2f %6d\n";
    const int n = std::snprintf(line, sizeof line, layout, note.startS, note.endS, note.note,
                                Tenths(note.cents), Tenths(note.p10Cents), Tenths(note.p90Cents),
                                note.freqHz, note.frames);
    // snprintf returns the length it wanted, which may exceed the buffer, so it is capped; an
    // encoding error yields an empty string.
    return std::string(line, n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof line - 1));
}

} // namespace app
