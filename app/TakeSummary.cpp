// The take's summary and its text.
#include "app/TakeSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {

namespace {

// Indexed by PitchClassOf, so the order must start at C and rise by semitones. Each name is at
// most two characters, which with its terminator just fills PitchClassTendency::name.
constexpr const char* kPitchClassNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                              "F#", "G",  "G#", "A",  "A#", "B"};

// The remainder of a negative number is negative or zero in C++, so 12 is added and the remainder
// taken again: -1 gives -1, then 11 (B). The result stays within 0..11 and can index the
// 12-element arrays.
int PitchClassOf(int target)
{
    return ((target % 12) + 12) % 12;
}

// Rounded half away from zero, never -0.
long WholeCents(double cents)
{
    const long whole = std::lround(cents);
    return whole == 0 ? 0 : whole;
}

int Percent(int part, int whole)
{
    // The 100.0 makes the division a floating-point one: 4 of 6 is 66.67 and gives 67. A whole of
    // zero gives 0 instead of dividing by it.
    return whole > 0 ? static_cast<int>(std::lround(100.0 * part / whole)) : 0;
}

// One decimal with a sign, never "-0.0".
std::string SignedTenths(double value)
{
    double rounded = std::round(value * 10.0) / 10.0;
    // -0.04 rounds to -0.0, which equals 0.0 and is replaced by the positive zero, so it prints as
    // "+0.0". NaN and infinities print the same way.
    if (rounded == 0.0 || !std::isfinite(rounded))
        rounded = 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", rounded);
    return text;
}

} // namespace

// Expects the notes in time order, as GroupHeldNotes returns them, because the drift takes its
// span from the first and last one. An empty list leaves every figure but the duration at zero.
TakeSummary SummariseTake(const std::vector<HeldNote>& notes, double durationS)
{
    TakeSummary summary;
    summary.durationS = durationS;
    summary.notes = static_cast<int>(notes.size());
    double sums[12] = {};
    int counts[12] = {};
    double absolute = 0.0;
    for (const HeldNote& note : notes) {
        // The limits are inclusive and apply to the unrounded median: a note at 5.04 cents prints
        // as +5.0 but does not count as within 5.
        const double off = std::fabs(note.cents);
        summary.within5 += off <= 5.0 ? 1 : 0;
        summary.within10 += off <= 10.0 ? 1 : 0;
        absolute += off;
        const int pc = PitchClassOf(note.target);
        sums[pc] += note.cents;
        ++counts[pc];
    }
    if (!notes.empty())
        summary.meanAbsoluteCents = absolute / static_cast<double>(notes.size());

    // The drift: the slope of the least-squares line, over the span of the notes' middles.
    if (notes.size() >= 2) {
        // The means need a pass of their own, since the sums below are taken around them. Neither
        // sum is divided by the number of notes, as that would cancel in the slope.
        double meanT = 0.0;
        double meanC = 0.0;
        for (const HeldNote& note : notes) {
            meanT += (note.startS + note.endS) / 2.0;
            meanC += note.cents;
        }
        meanT /= static_cast<double>(notes.size());
        meanC /= static_cast<double>(notes.size());
        double covariance = 0.0;
        double variance = 0.0;
        for (const HeldNote& note : notes) {
            const double dt = (note.startS + note.endS) / 2.0 - meanT;
            covariance += dt * (note.cents - meanC);
            variance += dt * dt;
        }
        // Slope (cents per second) times this span (seconds) gives cents. Middles at 1, 3 and 5 s
        // with 0, 2 and 4 cents give covariance 8, variance 8, slope 1 and span 4: a drift of
        // +4.0.
        const double span = (notes.back().startS + notes.back().endS) / 2.0 -
                            (notes.front().startS + notes.front().endS) / 2.0;
        // The variance is zero when the notes' middles coincide; the drift then keeps its 0.
        if (variance > 0.0)
            summary.driftCents = covariance / variance * span;
    }

    for (int pc = 0; pc < 12; ++pc) {
        // Leaves out pitch classes that were not played, which also keeps the division below from
        // having a zero divisor.
        if (counts[pc] == 0)
            continue;
        PitchClassTendency t;
        std::snprintf(t.name, sizeof t.name, "%s", kPitchClassNames[pc]);
        t.notes = counts[pc];
        // A signed mean: notes at +10 and -10 cancel to 0 here, while they add 10 each to the
        // absolute deviation.
        t.meanCents = sums[pc] / counts[pc];
        summary.pitchClasses.push_back(t);
    }
    // Compares the whole cents that DescribeTendency prints, so 12.3 and -11.8 tie at 12. The
    // stable sort then keeps them in the scale order the loop above pushed them in.
    std::stable_sort(summary.pitchClasses.begin(), summary.pitchClasses.end(),
                     [](const PitchClassTendency& a, const PitchClassTendency& b) {
                         return std::labs(WholeCents(a.meanCents)) >
                                std::labs(WholeCents(b.meanCents));
                     });
    return summary;
}

std::string DescribeTendency(const PitchClassTendency& tendency)
{
    // Wording, sign and plural all follow the rounded value: a mean of 0.4 reads as in tune, -0.6
    // as flat by 1 cent.
    const long cents = WholeCents(tendency.meanCents);
    char text[96];
    const char* notes = tendency.notes == 1 ? "note" : "notes";
    if (cents == 0) {
        std::snprintf(text, sizeof text, "%s in tune on average over %d %s", tendency.name,
                      tendency.notes, notes);
    } else {
        std::snprintf(text, sizeof text, "%s %s by %ld cent%s on average over %d %s", tendency.name,
                      cents > 0 ? "sharp" : "flat", std::labs(cents),
                      std::labs(cents) == 1 ? "" : "s", tendency.notes, notes);
    }
    return text;
}

std::string FormatTakeSummary(const TakeSummary& s)
{
    char line[160];
    std::string text;
    std::snprintf(line, sizeof line, "%d %s in %.1f s\n", s.notes, s.notes == 1 ? "note" : "notes",
                  s.durationS);
    text += line;
    // Without notes the text is the first line alone.
    if (s.notes == 0)
        return text;
    std::snprintf(line, sizeof line, "%d of %d within 5 cents (%d%%), %d within 10 cents (%d%%)\n",
                  s.within5, s.notes, Percent(s.within5, s.notes), s.within10,
                  Percent(s.within10, s.notes));
    text += line;
    std::snprintf(line, sizeof line, "mean deviation %.1f cents\n", s.meanAbsoluteCents);
    text += line;
    text += "drift over the take " + SignedTenths(s.driftCents) + " cents\n";
    for (const PitchClassTendency& t : s.pitchClasses)
        text += DescribeTendency(t) + "\n";
    return text;
}

std::vector<std::string> PlotHeading(const std::string& title, const TakeSummary& s)
{
    std::vector<std::string> lines{title};
    char line[256];
    if (s.notes == 0) {
        std::snprintf(line, sizeof line, "no held notes in %.1f s", s.durationS);
        lines.emplace_back(line);
        return lines;
    }
    std::snprintf(line, sizeof line,
                  "%d %s in %.1f s: %d within 5 cents (%d%%), %d within 10 cents (%d%%); mean "
                  "deviation %.1f cents; drift over the take %s cents",
                  s.notes, s.notes == 1 ? "note" : "notes", s.durationS, s.within5,
                  Percent(s.within5, s.notes), s.within10, Percent(s.within10, s.notes),
                  s.meanAbsoluteCents, SignedTenths(s.driftCents).c_str());
    lines.emplace_back(line);
    std::string tendencies;
    // Relies on SummariseTake's sorting: the first four are the most out of tune. The ending added
    // below shows that more were left out.
    for (size_t i = 0; i < s.pitchClasses.size() && i < 4; ++i)
        tendencies += (i > 0 ? "; " : "") + DescribeTendency(s.pitchClasses[i]);
    if (s.pitchClasses.size() > 4)
        tendencies += "; ...";
    lines.push_back(tendencies);
    lines.emplace_back("dot: within 5 cents  ring: outside  bar: median  band: 10th-90th "
                       "percentile  label: number: cents");
    return lines;
}

std::string FormatTakeSummaryCsv(const TakeSummary& s, const std::string& prefix, bool heading)
{
    std::string text = heading ? "measure,value,notes\n" : "";
    char line[128];
    // The prefix goes before each figure's row but not before the heading, and it must bring its
    // own separator.
    const auto add = [&](const char* measure, const std::string& value, int notes) {
        std::snprintf(line, sizeof line, "%s,%s,%d\n", measure, value.c_str(), notes);
        text += prefix + line;
    };
    char value[32];
    std::snprintf(value, sizeof value, "%.1f", s.durationS);
    add("duration_s", value, s.notes);
    // A fraction rather than a percentage: 3 of 6 gives 0.500. The last column of the two share
    // rows holds the notes within the limit, not the take's total.
    std::snprintf(value, sizeof value, "%.3f", s.notes > 0 ? double(s.within5) / s.notes : 0.0);
    add("share_within_5_cents", value, s.within5);
    std::snprintf(value, sizeof value, "%.3f", s.notes > 0 ? double(s.within10) / s.notes : 0.0);
    add("share_within_10_cents", value, s.within10);
    std::snprintf(value, sizeof value, "%.1f", s.meanAbsoluteCents);
    add("mean_absolute_cents", value, s.notes);
    add("drift_cents", SignedTenths(s.driftCents), s.notes);
    for (const PitchClassTendency& t : s.pitchClasses) {
        const std::string measure = std::string("mean_cents_") + t.name;
        add(measure.c_str(), SignedTenths(t.meanCents), t.notes);
    }
    return text;
}

} // namespace app
