// The analyzer's notes: grouping of the frame rows, the notes' figures and their rows.
#include "app/NoteReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace app {

namespace {

// A frame sounds again when its level comes back within 12 dB of the note's loudest, as
// analysis::MeasureFrameLevel sees a dip.
constexpr float kDipAmplitudeRatio = 4.0f;

// A run of shown frames: the indices of its rows, in time order.
struct Run {
    std::vector<size_t> rows;
    bool playedAgain = false; // a dip or a step began it: never joined to the one before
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

// The median and spread (largest less smallest) of the cents of rows[run[from..from+n-1]].
struct Window {
    double median = 0.0;
    double spread = 0.0;
};
Window CentsWindow(const std::vector<AnalyzerRow>& rows, const std::vector<size_t>& run,
                   size_t from, size_t n, std::vector<double>& scratch)
{
    scratch.clear();
    for (size_t k = from; k < from + n; ++k)
        scratch.push_back(rows[run[k]].cents);
    Window w;
    w.median = Percentile(scratch, 0.5); // sorts scratch
    w.spread = scratch.back() - scratch.front();
    return w;
}

// The step at frame t of run: how far the cents moved from the steady stretch that ends before
// t to one that begins at most transitionFrames later, when they did so through the frames
// between; 0 when there is no such step.
double StepAt(const std::vector<AnalyzerRow>& rows, const std::vector<size_t>& run, size_t t,
              const NoteGrouping& g, std::vector<double>& scratch)
{
    const auto k = static_cast<size_t>(std::max(g.stepFrames, 1));
    const Window before = CentsWindow(rows, run, t - k, k, scratch);
    if (before.spread > g.steadyCents)
        return 0.0;
    double best = 0.0;
    for (size_t gap = 0;
         gap <= static_cast<size_t>(std::max(g.transitionFrames, 0)) && t + gap + k <= run.size();
         ++gap) {
        const Window after = CentsWindow(rows, run, t + gap, k, scratch);
        const double step = std::fabs(after.median - before.median);
        if (after.spread > g.steadyCents || step <= g.stepCents)
            continue;
        // The move stays between the two levels: a swing out and back is no step.
        const double low = std::min(before.median, after.median) - g.steadyCents;
        const double high = std::max(before.median, after.median) + g.steadyCents;
        bool between = true;
        for (size_t m = t; m < t + gap; ++m)
            between = between && rows[run[m]].cents >= low && rows[run[m]].cents <= high;
        if (between)
            best = std::max(best, step);
    }
    return best;
}

// Cuts run where its pitch steps, into out. Of neighbouring frames that qualify, the largest
// step wins, and of equal ones the last (the stretch before holds longest); each piece keeps
// at least stepFrames frames.
void SplitAtSteps(const std::vector<AnalyzerRow>& rows, Run run, const NoteGrouping& g,
                  std::vector<Run>& out)
{
    const auto k = static_cast<size_t>(std::max(g.stepFrames, 1));
    std::vector<double> scratch;
    std::vector<size_t> cuts;
    for (size_t t = k; t + k <= run.rows.size(); ++t) {
        double step = StepAt(rows, run.rows, t, g, scratch);
        if (step == 0.0)
            continue;
        for (double next; t + 1 + k <= run.rows.size() &&
                          (next = StepAt(rows, run.rows, t + 1, g, scratch)) >= step;) {
            step = next;
            ++t;
        }
        cuts.push_back(t);
        t += k - 1;
    }
    size_t from = 0;
    for (size_t c : cuts) {
        Run piece;
        piece.playedAgain = from == 0 ? run.playedAgain : true;
        piece.rows.assign(run.rows.begin() + static_cast<std::ptrdiff_t>(from),
                          run.rows.begin() + static_cast<std::ptrdiff_t>(c));
        out.push_back(std::move(piece));
        from = c;
    }
    if (from > 0) {
        run.rows.erase(run.rows.begin(), run.rows.begin() + static_cast<std::ptrdiff_t>(from));
        run.playedAgain = true;
    }
    out.push_back(std::move(run));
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
    // 1. Runs of shown frames, cut after a dip.
    std::vector<Run> runs;
    std::vector<size_t> dips; // dip frames (and the quiet ones after them) since the last sounding
    bool sounded = false;     // the run holds a frame without a dip
    float loudest = 0.0f;     // the loudest of them
    const auto endRun = [&] {
        if (!runs.empty())
            runs.back().rows.insert(runs.back().rows.end(), dips.begin(), dips.end());
        dips.clear();
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].yields)
            continue;
        const AnalyzerRow& row = rows[i];
        const size_t last = !dips.empty()  ? dips.back()
                            : runs.empty() ? 0
                                           : runs.back().rows.back();
        // Sounding again: no dip, and nearly as loud as the note was (a quiet tail is not).
        const bool soundsAgain = !row.levelDips && row.level * kDipAmplitudeRatio >= loudest;
        if (runs.empty() || !Continues(rows[last], row, grouping)) {
            endRun();
            runs.emplace_back();
            sounded = false;
        } else if (!dips.empty() && soundsAgain) {
            dips.clear(); // between two soundings of the note: neither's
            runs.emplace_back();
            runs.back().playedAgain = true;
            sounded = false;
        }
        if (sounded && (!dips.empty() || row.levelDips)) {
            dips.push_back(i);
            continue;
        }
        runs.back().rows.push_back(i);
        if (!row.levelDips) {
            loudest = sounded ? std::max(loudest, row.level) : row.level;
            sounded = true;
        }
    }
    endRun();

    // 2. Steps in pitch.
    std::vector<Run> cut;
    for (Run& run : runs)
        SplitAtSteps(rows, std::move(run), grouping, cut);

    // 3. and 4. Short runs out; a run that goes on from the kept one before it joins it.
    std::vector<Run> kept;
    for (Run& run : cut) {
        if (static_cast<int>(run.rows.size()) < grouping.minFrames)
            continue;
        if (!kept.empty() && !run.playedAgain &&
            Continues(rows[kept.back().rows.back()], rows[run.rows.front()], grouping)) {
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
