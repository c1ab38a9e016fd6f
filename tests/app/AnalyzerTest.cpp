// The offline analyzer's library: the held notes made of its rows, and whole runs
// over scripted recordings on the simulated clock.
//
// Sections:
//   ---- held notes
//   ---- runs
#include "app/Analyzer.h"

#include "app/NoteReport.h"
#include "app/TakeSummary.h"
#include "services/AudioFormat.h"
#include "services/CommandIds.h"
#include "tests/support/AnalyzerCsv.h"
#include "tests/support/ScriptedAnalysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using services::kCaptureRate;

namespace {

TEST(AnalyzerRows, FormatsBothWays)
{
    // Only the time is set, so this relies on a new row having no pitch. 1.23456 rounds to 1.2346,
    // and the three empty fields keep their commas so that the column count stays the same.
    app::AnalyzerRow row;
    row.timeS = 1.23456;
    EXPECT_EQ(app::FormatAnalyzerRow(row, app::AnalyzerFormat::Csv), "1.2346,,,\n");
    row.yields = true;
    row.freqHz = 440.004f;
    std::snprintf(row.note, sizeof row.note, "A#4");
    row.cents = -0.04f; // rounds to zero: no minus sign
    EXPECT_EQ(app::FormatAnalyzerRow(row, app::AnalyzerFormat::Csv), "1.2346,440.00,A#4,+0.0\n");
    row.cents = -12.34f;
    EXPECT_EQ(app::FormatAnalyzerRow(row, app::AnalyzerFormat::Csv), "1.2346,440.00,A#4,-12.3\n");
    EXPECT_EQ(app::FormatAnalyzerRow(row, app::AnalyzerFormat::Text),
              "    1.2346    440.00 A#4    -12.3\n");
    EXPECT_EQ(app::AnalyzerHeader(app::AnalyzerFormat::Csv), "time_s,freq_hz,note,cents\n");
    EXPECT_EQ(app::AnalyzerHeader(app::AnalyzerFormat::Text),
              "    time_s   freq_hz note   cents\n");
}

// The rows as printf wrote them before the analyzer got a formatter of its own.
std::string PrintfRow(const app::AnalyzerRow& row, app::AnalyzerFormat format)
{
    // Rounds to tenths before printing, with halves going away from zero: -0.25 becomes -0.3,
    // where printf rounding ties to even would write -0.2. A formatter that rounds the cents in
    // another way fails the comparison.
    double cents = std::round(static_cast<double>(row.cents) * 10.0) / 10.0;
    // -0.04 has become -0.0 by now, which compares equal to 0.0 and is replaced, so it prints as
    // +0.0. NaN and infinite cents print as +0.0 too.
    if (cents == 0.0 || !std::isfinite(cents))
        cents = 0.0;
    // A time of 1e300 needs over 300 digits, so snprintf cuts such a line at 95 characters and its
    // newline is lost. The formatter is compared with the cut text and has to match that as well.
    char line[96];
    if (format == app::AnalyzerFormat::Csv) {
        if (row.yields)
            std::snprintf(line, sizeof line, "%.4f,%.2f,%s,%+.1f\n", row.timeS,
                          static_cast<double>(row.freqHz), row.note, cents);
        else
            std::snprintf(line, sizeof line, "%.4f,,,\n", row.timeS);
    } else {
        if (row.yields)
            std::snprintf(line, sizeof line, "%10.4f %9.2f %-4s %+7.1f\n", row.timeS,
                          static_cast<double>(row.freqHz), row.note, cents);
        else
            std::snprintf(line, sizeof line, "%10.4f\n", row.timeS);
    }
    return line;
}

// Values on and beside the places where rounding to `decimals` changes its mind: the exact
// binary ties (odd multiples of 2^-decimals / 2 ... that are dyadic), the doubles nearest
// k + 0.5 units, and their neighbours.
std::vector<double> RoundingEdges(int decimals)
{
    // The value of one step in the last printed digit, 0.0001 for four decimals.
    const double unit = std::pow(10.0, -decimals);
    std::vector<double> values;
    // Adds four values for each v: v itself, the nearest double on either side of it, and its
    // negation. The neighbours are what shows a formatter that rounds an almost-tie as if it were
    // a tie.
    const auto around = [&values](double v) {
        values.push_back(v);
        values.push_back(std::nextafter(v, 0.0));
        values.push_back(std::nextafter(v, 1e300));
        values.push_back(-v);
    };
    for (double whole : {0.0, 1.0, 7.0, 99.0, 1234.0, 65535.0, 9999999.0, 123456789.0}) {
        // With two decimals and a whole part of 7 this gives 7.005, 7.015 and so on up to 7.395,
        // each halfway between two printable values as closely as a double can hold it.
        for (int k = 0; k < 40; ++k)
            around(whole + (k + 0.5) * unit);
        for (int odd = 1; odd < 64; odd += 2) // odd / 64: exact ties for every decimals <= 4
            around(whole + odd / 64.0);
        // For four decimals and a whole part of 99 this is about 99.99995, where rounding up has
        // to carry through all the nines and lengthen the number by a digit.
        around(whole + 1.0 - unit / 2); // rounds up into the next whole number
    }
    return values;
}

TEST(AnalyzerRows, FormatterWritesExactlyWhatPrintfWrote)
{
    std::mt19937_64 random(20260601);
    std::vector<double> times = RoundingEdges(4);
    for (uint64_t sample : {1ull, 1024ull, 6615000ull, 4294967296ull, 1ull << 40, 1ull << 52})
        times.push_back(static_cast<double>(sample - 1) / kCaptureRate);
    for (int i = 0; i < 20000; ++i)
        times.push_back(static_cast<double>(random() % 400000000) / kCaptureRate); // a run's times
    for (int i = 0; i < 2000; ++i)
        times.push_back(std::bit_cast<double>(random())); // every magnitude, NaN and infinities
    for (double v : {0.0, -0.0, 0x1p-60, 0x1p-61, 1e-310, 9.99999e14, 1e15, 1e300,
                     std::numeric_limits<double>::infinity()})
        times.push_back(v);

    std::vector<float> freqs;
    for (double v : RoundingEdges(2))
        freqs.push_back(static_cast<float>(v));
    for (int i = 0; i < 5000; ++i)
        freqs.push_back(std::uniform_real_distribution<float>(20.0f, 5600.0f)(random));
    for (float v :
         {0.0f, 0.005f, 0.015f, 1e-30f, 3e38f, -440.0f, std::numeric_limits<float>::quiet_NaN()})
        freqs.push_back(v);

    std::vector<float> cents;
    for (double v : RoundingEdges(1))
        cents.push_back(static_cast<float>(v / 1000.0)); // near 0, where +0.0 must win
    for (double v : RoundingEdges(1))
        cents.push_back(static_cast<float>(v));
    for (int i = 0; i < 5000; ++i)
        cents.push_back(std::uniform_real_distribution<float>(-60.0f, 60.0f)(random));
    for (float v :
         {-0.05f, 0.05f, -0.04999f, 49.95f, -49.95f, 1e20f, -1e30f,
          std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        cents.push_back(v);

    const char* notes[] = {"E2", "A#4", "C8", ""};
    int checked = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        app::AnalyzerRow row;
        row.timeS = times[i];
        row.yields = i % 7 != 0;
        row.freqHz = freqs[i % freqs.size()];
        row.cents = cents[(i * 31) % cents.size()];
        std::snprintf(row.note, sizeof row.note, "%s", notes[i % 4]);
        for (app::AnalyzerFormat format : {app::AnalyzerFormat::Csv, app::AnalyzerFormat::Text}) {
            ASSERT_EQ(app::FormatAnalyzerRow(row, format), PrintfRow(row, format))
                << std::hexfloat << row.timeS << " " << row.freqHz << " " << row.cents;
            ++checked;
        }
    }
    // Every frequency and every cents value in a row of its own too.
    for (size_t i = 0; i < std::max(freqs.size(), cents.size()); ++i) {
        app::AnalyzerRow row;
        row.timeS = times[i % times.size()];
        row.yields = true;
        row.freqHz = freqs[i % freqs.size()];
        row.cents = cents[i % cents.size()];
        std::snprintf(row.note, sizeof row.note, "%s", notes[i % 4]);
        for (app::AnalyzerFormat format : {app::AnalyzerFormat::Csv, app::AnalyzerFormat::Text}) {
            ASSERT_EQ(app::FormatAnalyzerRow(row, format), PrintfRow(row, format))
                << std::hexfloat << row.timeS << " " << row.freqHz << " " << row.cents;
            ++checked;
        }
    }
    EXPECT_GT(checked, 50000);
}

// ---------------------------------------------------------------- held notes

// Frame rows 1/30 s apart from a script: one entry per frame, "" for a frame showing nothing.
struct ScriptFrame {
    const char* note;
    float cents;
    bool dips = false;
    bool quiet = false; // a tenth of full scale, 14 dB below the others
};
std::vector<app::AnalyzerRow> Frames(const std::vector<ScriptFrame>& script)
{
    std::vector<app::AnalyzerRow> rows;
    for (size_t i = 0; i < script.size(); ++i) {
        app::AnalyzerRow row;
        row.timeS = static_cast<double>(i) / 30.0;
        if (*script[i].note) {
            row.yields = true;
            std::snprintf(row.note, sizeof row.note, "%s", script[i].note);
            row.target = script[i].note[0]; // any number that tells the notes apart
            row.cents = script[i].cents;
            row.freqHz = 100.0f + script[i].cents;
        }
        row.levelDips = script[i].dips;
        row.level = script[i].quiet ? 0.1f : 0.5f;
        rows.push_back(row);
    }
    return rows;
}

enum class Level { Full, Dip, QuietTail };
std::vector<ScriptFrame> Repeat(const char* note, float cents, int count, Level level = Level::Full)
{
    return std::vector<ScriptFrame>(
        static_cast<size_t>(count),
        ScriptFrame{note, cents, level == Level::Dip, level == Level::QuietTail});
}

// cents around centre, swinging by +-width at rateHz, sampled at 30 frames a second.
std::vector<ScriptFrame> Vibrato(const char* note, float centre, float width, double rateHz,
                                 int count)
{
    std::vector<ScriptFrame> frames;
    for (int i = 0; i < count; ++i) {
        const double phase = 2.0 * std::numbers::pi * rateHz * i / 30.0;
        frames.push_back({note, centre + width * static_cast<float>(std::sin(phase))});
    }
    return frames;
}

std::vector<ScriptFrame> operator+(std::vector<ScriptFrame> a, const std::vector<ScriptFrame>& b)
{
    // The left side was taken by value, so appending to it leaves the caller's script alone and
    // lets several pieces be chained in reading order.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct GroupingCase {
    const char* what;
    std::vector<ScriptFrame> script;
    std::vector<std::pair<std::string, int>> notes; // name and frame count of each note
};

TEST(HeldNotes, SplitOnAJumpAStepADipOrALongGapNotOnAShortOneAStrayFrameOrVibrato)
{
    const GroupingCase cases[] = {
        {"two notes", Repeat("A4", 3, 10) + Repeat("B4", -4, 8), {{"A4", 10}, {"B4", 8}}},
        // 7 blank frames after the 10th: the next shown frame is 8/30 s = 0.267 s later.
        {"long gap",
         Repeat("A4", 3, 10) + Repeat("", 0, 7) + Repeat("A4", 3, 5),
         {{"A4", 10}, {"A4", 5}}},
        {"short gap", Repeat("A4", 3, 10) + Repeat("", 0, 6) + Repeat("A4", 3, 5), {{"A4", 15}}},
        // The same target a semitone higher and back (a string mode): more than 100 cents from
        // one frame to the next is a new note, even with no steady stretch around it.
        {"jump", Repeat("A2", 0, 3) + Repeat("A2", 101, 3), {{"A2", 3}, {"A2", 3}}},
        {"no jump", Repeat("A2", 0, 3) + Repeat("A2", 100, 3), {{"A2", 6}}},
        // Between steady levels, more than 15 cents is a note played again; 15 is not.
        {"step up", Repeat("A4", 0, 10) + Repeat("A4", 15.5f, 10), {{"A4", 10}, {"A4", 10}}},
        {"step down", Repeat("A4", 10, 10) + Repeat("A4", -20, 10), {{"A4", 10}, {"A4", 10}}},
        {"small step", Repeat("A4", 0, 10) + Repeat("A4", 15, 10), {{"A4", 20}}},
        // A frame between the levels goes with the side it is nearer.
        {"step through a frame",
         Repeat("A4", 0, 10) + Repeat("A4", 25, 1) + Repeat("A4", 30, 9),
         {{"A4", 10}, {"A4", 10}}},
        {"steps too close together",
         Repeat("A4", 0, 10) + Repeat("A4", 20, 2) + Repeat("A4", 0, 10),
         {{"A4", 22}}},
        {"slow glide",
         Repeat("A4", 0, 5) +
             [] {
                 std::vector<ScriptFrame> glide;
                 for (int i = 1; i <= 20; ++i)
                     glide.push_back({"A4", 2.0f * static_cast<float>(i)});
                 return glide;
             }(),
         {{"A4", 25}}},
        {"vibrato +-40 at 5.5 Hz", Vibrato("A4", 0, 40, 5.5, 60), {{"A4", 60}}},
        {"vibrato +-40 at 4 Hz", Vibrato("A4", 5, 40, 4.0, 60), {{"A4", 60}}},
        {"vibrato +-20 at 7 Hz", Vibrato("A4", -5, 20, 7.0, 60), {{"A4", 60}}},
        // Played again after a dip in level: the dip frames belong to neither sounding, but a
        // note's attack and release keep theirs.
        {"dip",
         Repeat("A4", 0, 3, Level::Dip) + Repeat("A4", 0, 10) + Repeat("A4", 5, 3, Level::Dip) +
             Repeat("A4", 10, 10) + Repeat("A4", 10, 2, Level::Dip),
         {{"A4", 13}, {"A4", 12}}},
        {"dip, a short silence, and again",
         Repeat("A4", 0, 10) + Repeat("A4", 0, 2, Level::Dip) + Repeat("", 0, 3) +
             Repeat("A4", 0, 1, Level::Dip) + Repeat("A4", 0, 10),
         {{"A4", 10}, {"A4", 10}}},
        {"dip and a quiet tail",
         Repeat("A4", 0, 10) + Repeat("A4", 0, 1, Level::Dip) +
             Repeat("A4", 0, 3, Level::QuietTail),
         {{"A4", 14}}},
        {"dip into another note",
         Repeat("A4", 0, 10) + Repeat("A4", 0, 2, Level::Dip) + Repeat("B4", 0, 10),
         {{"A4", 12}, {"B4", 10}}},
        {"stray frame",
         Repeat("A4", 3, 10) + Repeat("E5", 0, 2) + Repeat("A4", 3, 10),
         {{"A4", 20}}},
        {"short runs only", Repeat("A4", 3, 2) + Repeat("", 0, 3) + Repeat("E5", 0, 1), {}},
        {"silence", Repeat("", 0, 30), {}},
        {"a short note between",
         Repeat("A4", 3, 10) + Repeat("E5", 0, 3) + Repeat("A4", 3, 10),
         {{"A4", 10}, {"E5", 3}, {"A4", 10}}},
    };
    for (const GroupingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<app::HeldNote> notes = app::GroupHeldNotes(Frames(c.script));
        ASSERT_EQ(notes.size(), c.notes.size());
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].note, c.notes[i].first) << i;
            EXPECT_EQ(notes[i].frames, c.notes[i].second) << i;
        }
    }
}

TEST(HeldNotes, FiguresAreMediansAndPercentilesOfTheFrames)
{
    // Cents 0, 1, ..., 20 shuffled, with blank frames between: median 10, 10th percentile 2,
    // 90th 18, median frequency 110; the times of the first and last shown frames.
    std::vector<ScriptFrame> script = Repeat("", 0, 2);
    // No step between neighbours exceeds 20 cents, well within the 50 that still count as one
    // note, and the blanks come singly, so everything lands in a single note.
    for (int k : {7, 3, 20, 0, 12, 5, 18, 1, 9, 14, 10, 2, 16, 4, 19, 8, 11, 6, 15, 13, 17}) {
        script.push_back({"C4", static_cast<float>(k)});
        if (k % 5 == 0)
            script.push_back({"", 0});
    }
    const std::vector<app::HeldNote> notes = app::GroupHeldNotes(Frames(script));
    ASSERT_EQ(notes.size(), 1u);
    const app::HeldNote& n = notes[0];
    // With 21 sorted values the position is the fraction times 20, which hits a value exactly: 0.5
    // gives position 10, 0.1 gives 2 and 0.9 gives 18. Since the values are 0 to 20, each equals
    // its position.
    EXPECT_DOUBLE_EQ(n.cents, 10.0);
    EXPECT_DOUBLE_EQ(n.p10Cents, 2.0);
    EXPECT_DOUBLE_EQ(n.p90Cents, 18.0);
    EXPECT_DOUBLE_EQ(n.freqHz, 110.0);
    EXPECT_EQ(n.frames, 21);
    EXPECT_DOUBLE_EQ(n.startS, 2.0 / 30);
    // The script has 2 leading blanks, 21 shown frames and 5 blanks after the multiples of five,
    // 28 in all. The last one is shown, so the note ends at 27/30 = 0.9 s.
    EXPECT_DOUBLE_EQ(n.endS, (script.size() - 1) / 30.0);

    // Four values have positions 0 to 3: the median sits at 1.5, halfway between 2 and 3, and the
    // 10th percentile at 0.3, giving 1 + 0.3 = 1.3.
    std::vector<double> four = {4, 1, 3, 2}; // between the sorted values
    EXPECT_DOUBLE_EQ(app::Percentile(four, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(app::Percentile(four, 0.1), 1.3);
    // An empty list gives 0 rather than reading a value that is not there.
    std::vector<double> none;
    EXPECT_DOUBLE_EQ(app::Percentile(none, 0.5), 0.0);
}

TEST(HeldNotes, RowsInBothFormats)
{
    app::HeldNote n;
    n.startS = 0.56581;
    n.endS = 3.828;
    std::snprintf(n.note, sizeof n.note, "A#4");
    n.cents = -0.04; // rounds to zero: no minus sign
    n.p10Cents = -1.26;
    n.p90Cents = 12.34;
    n.freqHz = 466.1638;
    n.frames = 99;
    EXPECT_EQ(app::HeldNoteHeader(app::AnalyzerFormat::Csv),
              "start_s,end_s,note,cents,p10_cents,p90_cents,freq_hz,frames\n");
    EXPECT_EQ(app::FormatHeldNote(n, app::AnalyzerFormat::Csv),
              "0.5658,3.8280,A#4,+0.0,-1.3,+12.3,466.16,99\n");
    EXPECT_EQ(app::HeldNoteHeader(app::AnalyzerFormat::Text),
              "   start_s      end_s note   cents p10_cents p90_cents   freq_hz frames\n");
    EXPECT_EQ(app::FormatHeldNote(n, app::AnalyzerFormat::Text),
              "    0.5658     3.8280 A#4     +0.0      -1.3     +12.3    466.16     99\n");
}

// ---------------------------------------------------------------- runs

using ParsedRow = support::AnalyzerCsvRow;

// A scripted signal of `samples` samples at 11025 Hz through the analyzer.
std::vector<ParsedRow> Analyse(const std::function<int16_t(uint64_t)>& signal, uint64_t samples,
                               app::AnalyzerOptions options = {})
{
    std::ostringstream out;
    const app::AnalyzerRunResult result = support::AnalyseSignal(signal, samples, options, out);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.frames, result.rows + 1); // every analysis but the empty first one
    return support::ParseAnalyzerCsv(out.str());
}

TEST(AnalyzerRun, SteadySineIsA4WithinHalfACent)
{
    const auto sine = [](uint64_t i) {
        return static_cast<int16_t>(std::lround(
            10000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / kCaptureRate)));
    };
    const std::vector<ParsedRow> rows = Analyse(sine, 3 * kCaptureRate);
    ASSERT_GT(rows.size(), 80u); // a frame about every 33 ms, as the live cycle takes them
    int yielded = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(rows[i].time, rows[i - 1].time);
        }
        if (i < 8 || !rows[i].yields)
            continue;
        ++yielded;
        EXPECT_EQ(rows[i].note, "A4") << rows[i].time;
        EXPECT_LT(std::fabs(rows[i].cents), 0.5) << rows[i].time;
        EXPECT_NEAR(rows[i].freq, 440.0, 0.2);
    }
    EXPECT_GT(yielded, 70);
    EXPECT_LE(rows.back().time, 3.0 + 1024.0 / kCaptureRate);
}

TEST(AnalyzerRun, SilenceYieldsNoPitch)
{
    const std::vector<ParsedRow> rows = Analyse([](uint64_t) { return int16_t{0}; }, kCaptureRate);
    ASSERT_GT(rows.size(), 20u);
    for (const ParsedRow& r : rows)
        EXPECT_FALSE(r.yields) << r.time;
}

// Deterministic noise, white or brown (white through a leaky integrator), scaled to rmsDbfs.
std::vector<int16_t> NoiseOf(bool brown, double rmsDbfs, uint64_t samples)
{
    std::vector<double> v(samples);
    uint32_t x = 2027;
    double walk = 0;
    for (double& s : v) {
        x = x * 1664525u + 1013904223u;
        const double white = static_cast<double>(x >> 8) / 8388608.0 - 1.0;
        walk = 0.98 * walk + white;
        s = brown ? walk : white;
    }
    double sum = 0;
    for (const double s : v)
        sum += s * s;
    const double scale = 32768.0 * std::pow(10.0, rmsDbfs / 20) / std::sqrt(sum / samples);
    std::vector<int16_t> out(samples);
    for (size_t i = 0; i < samples; ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(v[i] * scale), -32768L, 32767L));
    return out;
}

int PitchFrames(const std::vector<ParsedRow>& rows)
{
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [](const ParsedRow& r) { return r.yields; }));
}

TEST(AnalyzerRun, AutoShowsNoNoteInNoiseOrSilenceThatZeroDbDoesNotShow)
{
    struct NoiseCase {
        bool brown;
        double rmsDbfs;
    };
    const uint64_t n = 8 * kCaptureRate;
    app::AnalyzerOptions automatic;
    automatic.gainMode = audio::SoundIn::GainMode::Auto;
    EXPECT_EQ(PitchFrames(Analyse([](uint64_t) { return int16_t{0}; }, n, automatic)), 0);
    for (const NoiseCase c : {NoiseCase{false, -25}, NoiseCase{false, -45}, NoiseCase{false, -65},
                              NoiseCase{true, -35}, NoiseCase{true, -50}, NoiseCase{true, -65}}) {
        SCOPED_TRACE(testing::Message() << (c.brown ? "brown " : "white ") << c.rmsDbfs);
        const std::vector<int16_t> noise = NoiseOf(c.brown, c.rmsDbfs, n);
        const auto signal = [&](uint64_t i) { return noise[i % n]; };
        const int asCaptured = PitchFrames(Analyse(signal, n));
        EXPECT_LE(PitchFrames(Analyse(signal, n, automatic)), asCaptured);
    }
}

TEST(AnalyzerRun, AutoHoldsADecayingNoteUntilItNearsTheBackground)
{
    // A harmonic G3 from -20 dBFS peak, falling 12 dB a second for 5 s, over white noise at
    // -70 dBFS RMS.
    const uint64_t n = 6 * kCaptureRate;
    const std::vector<int16_t> room = NoiseOf(false, -70, n);
    const double hz = 196.0;
    const auto pluck = [&](uint64_t i) {
        const double t = static_cast<double>(i) / kCaptureRate - 0.5;
        double v = 0;
        if (t >= 0) {
            const double p = 2 * std::numbers::pi * hz * t;
            v = 32768.0 * std::pow(10.0, (-20.0 - 12.0 * t) / 20) / 1.7 *
                (std::sin(p) + 0.5 * std::sin(2 * p) + 0.3 * std::sin(3 * p));
        }
        return static_cast<int16_t>(std::clamp(std::lround(v) + room[i % n], -32768L, 32767L));
    };
    const auto lastG3 = [](const std::vector<ParsedRow>& rows) {
        double last = 0;
        for (const ParsedRow& r : rows)
            if (r.yields && r.note == "G3")
                last = r.time;
        return last;
    };
    app::AnalyzerOptions automatic;
    automatic.gainMode = audio::SoundIn::GainMode::Auto;
    const double asCaptured = lastG3(Analyse(pluck, n));
    const double held = lastG3(Analyse(pluck, n, automatic));
    // As captured the reading ends below about -33 dBFS peak, a second into the note; the note's
    // RMS (6.4 dB under its peak) stands 10 dB above the room until 2.8 s into it.
    EXPECT_LT(asCaptured, 0.5 + 1.5);
    EXPECT_GT(held, 0.5 + 2.6);
}

TEST(AnalyzerRun, ReferenceMovesTheCents)
{
    // 440 Hz against A4 = 445: 1200 * log2(440 / 445) = -19.6 cents off A4.
    const auto sine = [](uint64_t i) {
        return static_cast<int16_t>(std::lround(
            10000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / kCaptureRate)));
    };
    app::AnalyzerOptions options;
    options.a4Hz = 445.0f;
    const std::vector<ParsedRow> rows = Analyse(sine, 2 * kCaptureRate, options);
    ASSERT_TRUE(rows.back().yields);
    EXPECT_EQ(rows.back().note, "A4");
    EXPECT_NEAR(rows.back().cents, 1200.0 * std::log2(440.0 / 445.0), 0.5);
}

// A played line through the whole analyzer: each piece a pitch (cents off A4 = 440 Hz, swinging
// by vibratoCents at 5.5 Hz) for some seconds, or a silence for a pitch of NaN. The phase runs on
// across pieces, as a bow or the voice slurs.
struct Piece {
    double centsOffA4;
    double seconds;
    double vibratoCents = 0.0;
};
std::vector<app::HeldNote> PlayedNotes(const std::vector<Piece>& pieces)
{
    std::vector<double> hzOfSample;
    for (const Piece& p : pieces) {
        const auto n = static_cast<size_t>(p.seconds * kCaptureRate);
        for (size_t i = 0; i < n; ++i) {
            const double swing =
                p.vibratoCents * std::sin(2.0 * std::numbers::pi * 5.5 * double(i) / kCaptureRate);
            hzOfSample.push_back(440.0 * std::exp2((p.centsOffA4 + swing) / 1200.0));
        }
    }
    std::vector<int16_t> samples;
    double phase = 0.0;
    for (double hz : hzOfSample) {
        samples.push_back(std::isnan(hz)
                              ? int16_t{0}
                              : static_cast<int16_t>(std::lround(8000.0 * std::sin(phase))));
        if (!std::isnan(hz))
            phase = std::fmod(phase + 2.0 * std::numbers::pi * hz / kCaptureRate,
                              2.0 * std::numbers::pi);
    }
    std::vector<app::AnalyzerRow> rows;
    app::AnalyzerSink sink;
    sink.rows = &rows;
    const app::AnalyzerRunResult result = support::AnalyseSignal(
        [&](uint64_t i) { return i < samples.size() ? samples[i] : int16_t{0}; }, samples.size(),
        app::AnalyzerOptions{}, sink);
    EXPECT_EQ(result.code, 0);
    return app::GroupHeldNotes(rows);
}

TEST(HeldNotesOfAPlayedLine, CountedAsAMusicianWould)
{
    const double kRest = std::nan("");
    struct LineCase {
        const char* what;
        std::vector<Piece> line;
        std::vector<std::pair<std::string, double>> notes; // name and median cents
    };
    const LineCase cases[] = {
        {"A4 at 0, +10 and -20 with 50 ms between",
         {{0, 0.8}, {kRest, 0.05}, {10, 0.8}, {kRest, 0.05}, {-20, 0.8}},
         {{"A4", 0}, {"A4", 10}, {"A4", -20}}},
        {"A4 moved by 25 cents with no break", {{0, 0.8}, {25, 0.8}}, {{"A4", 0}, {"A4", 25}}},
        {"slur up and down", {{0, 0.6}, {200, 0.6}, {0, 0.6}}, {{"A4", 0}, {"B4", 0}, {"A4", 0}}},
        {"vibrato of +-40 cents", {{0, 0.5}, {0, 2.0, 40.0}}, {{"A4", 0}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<app::HeldNote> notes = PlayedNotes(c.line);
        ASSERT_EQ(notes.size(), c.notes.size());
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].note, c.notes[i].first) << i;
            EXPECT_NEAR(notes[i].cents, c.notes[i].second, 3.0) << i;
        }
    }
}

TEST(TakeSummary, OfARenderedScaleWithKnownDetunes)
{
    // C major up from C4 and down again, each note 0.6 s with 50 ms between: the Fs 12 cents
    // sharp, the Bs 8 flat, the rest in tune but the last C, 20 flat.
    const double kRest = std::nan("");
    const int degrees[] = {0, 2, 4, 5, 7, 9, 11, 12, 11, 9, 7, 5, 4, 2, 0};
    std::vector<Piece> line;
    for (size_t i = 0; i < std::size(degrees); ++i) {
        const int d = degrees[i];
        const double detune = d == 5                        ? 12.0
                              : d == 11                     ? -8.0
                              : i + 1 == std::size(degrees) ? -20
                                                            : 0;
        line.push_back({(d - 9) * 100.0 + detune, 0.6});
        line.push_back({kRest, 0.05});
    }
    const std::vector<app::HeldNote> notes = PlayedNotes(line);
    ASSERT_EQ(notes.size(), std::size(degrees));
    const app::TakeSummary s = app::SummariseTake(notes, 9.75);
    EXPECT_EQ(s.notes, 15);
    EXPECT_EQ(s.within5, 10);  // all but the two Fs, the two Bs and the last C
    EXPECT_EQ(s.within10, 12); // and the Bs
    EXPECT_NEAR(s.meanAbsoluteCents, (2 * 12 + 2 * 8 + 20) / 15.0, 0.5);
    EXPECT_LT(s.driftCents, -1.0); // the flat C at the end pulls the line down
    ASSERT_EQ(s.pitchClasses.size(), 7u);
    EXPECT_EQ(app::DescribeTendency(s.pitchClasses[0]),
              "F sharp by 12 cents on average over 2 notes");
    EXPECT_EQ(app::DescribeTendency(s.pitchClasses[1]),
              "B flat by 8 cents on average over 2 notes");
    EXPECT_EQ(app::DescribeTendency(s.pitchClasses[2]),
              "C flat by 7 cents on average over 3 notes");
    EXPECT_EQ(app::DescribeTendency(s.pitchClasses[3]), "D in tune on average over 2 notes");
}

TEST(TakeSummary, FiguresAndTextFromNotes)
{
    struct N {
        int target;
        double cents, start;
    };
    // A4 +4 at 0 s, A4 +6 at 10 s, C#5 -10 at 20 s, C#4 -2 at 30 s, each 1 s long.
    std::vector<app::HeldNote> notes;
    for (const N& n : {N{69, 4, 0}, N{69, 6, 10}, N{73, -10, 20}, N{61, -2, 30}}) {
        app::HeldNote h;
        h.target = n.target;
        h.cents = n.cents;
        h.startS = n.start;
        h.endS = n.start + 1;
        notes.push_back(h);
    }
    const app::TakeSummary s = app::SummariseTake(notes, 31.0);
    // The line through (0.5, 4), (10.5, 6), (20.5, -10), (30.5, -2): slope -0.34 a second,
    // over the 30 s between the first and last middles.
    EXPECT_NEAR(s.driftCents, -0.34 * 30.0, 1e-9);
    EXPECT_EQ(app::FormatTakeSummary(s), "4 notes in 31.0 s\n"
                                         "2 of 4 within 5 cents (50%), 4 within 10 cents (100%)\n"
                                         "mean deviation 5.5 cents\n"
                                         "drift over the take -10.2 cents\n"
                                         "C# flat by 6 cents on average over 2 notes\n"
                                         "A sharp by 5 cents on average over 2 notes\n");
    EXPECT_EQ(app::FormatTakeSummaryCsv(s, "take.wav,", true),
              "measure,value,notes\n"
              "take.wav,duration_s,31.0,4\n"
              "take.wav,share_within_5_cents,0.500,2\n"
              "take.wav,share_within_10_cents,1.000,4\n"
              "take.wav,mean_absolute_cents,5.5,4\n"
              "take.wav,drift_cents,-10.2,4\n"
              "take.wav,mean_cents_C#,-6.0,2\n"
              "take.wav,mean_cents_A,+5.0,2\n");
    // Nothing played, and one note: no drift, no division by zero.
    EXPECT_EQ(app::FormatTakeSummary(app::SummariseTake({}, 5.0)), "0 notes in 5.0 s\n");
    EXPECT_EQ(app::SummariseTake({notes[0]}, 5.0).driftCents, 0.0);
}

// The analyzer's rows in a temperament and under a transposition: a pure fifth over A4 (660 Hz)
// reads 0 cents in Pythagorean tuning and +2 in equal temperament; a B-flat instrument's concert
// B-flat is named C. The heading says which tuning the rows are of.
TEST(AnalyzerRun, TemperamentAndTranspositionMoveTheCentsAndTheNames)
{
    struct Case {
        float hz;
        analysis::TemperamentKind kind;
        int transposition;
        const char* note;
        double cents;
    };
    const Case cases[] = {
        {660.0f, analysis::TemperamentKind::Pythagorean, 0, "E5", 0.0},
        {660.0f, analysis::TemperamentKind::Equal, 0, "E5", 1.955},
        {466.1638f, analysis::TemperamentKind::Equal, 2, "C5", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        const auto sine = [&c](uint64_t i) {
            return static_cast<int16_t>(std::lround(
                10000.0 * std::sin(2.0 * std::numbers::pi * c.hz * double(i) / kCaptureRate)));
        };
        app::AnalyzerOptions options;
        options.temperament = analysis::BuiltInTemperament(c.kind, 0);
        options.transposition = c.transposition;
        std::ostringstream out;
        ASSERT_EQ(support::AnalyseSignal(sine, 2 * kCaptureRate, options, out).code, 0);
        std::string text = out.str();
        const std::string preamble = app::AnalyzerPreamble(options);
        ASSERT_EQ(text.substr(0, preamble.size()), preamble);
        EXPECT_EQ(preamble.empty(),
                  c.kind == analysis::TemperamentKind::Equal && c.transposition == 0);
        const std::vector<ParsedRow> rows = support::ParseAnalyzerCsv(text.substr(preamble.size()));
        ASSERT_TRUE(rows.back().yields);
        EXPECT_EQ(rows.back().note, c.note);
        EXPECT_NEAR(rows.back().cents, c.cents, 0.15);
    }
}

} // namespace
