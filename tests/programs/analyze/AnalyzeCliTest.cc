// The zarvio-analyze executable end to end: files written here (a small WAV writer), the demo
// recording with its manifest, standard input, held notes, the picture read back pixel by pixel,
// several files at once, exit codes and messages.
//
// Sections:
//   ---- the fixture
//   ---- the demo recording
//   ---- modes
//   ---- sensitivity
//   ---- rates and channels
//   ---- rows only for the file
//   ---- held notes
//   ---- the picture
//   ---- many files
//   ---- failures
#include "programs/analyze/NotePlotLayout.h"
#include "services/AudioFormat.h"
#include "tests/support/AnalyzerCsv.h"
#include "tests/support/TempFolder.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using services::kCaptureRate;

namespace {

// ---------------------------------------------------------------- the fixture

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class AnalyzeCli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    // Runs the analyzer with args (already quoted as needed), stdin from a file if given.
    Result Run(const std::string& args, const std::string& stdinFile = "")
    {
        const std::string out = dir + "/stdout", err = dir + "/stderr";
        std::string command =
            std::string("'") + ZARVIO_ANALYZE + "' " + args + " >'" + out + "' 2>'" + err + "'";
        if (!stdinFile.empty())
            command += " <'" + stdinFile + "'";
        const int status = std::system(command.c_str());
        Result r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadFile(out);
        r.err = ReadFile(err);
        return r;
    }

    // 16-bit PCM WAV of frames x channels samples from signal(frame, channel).
    std::string WriteWav(const std::string& name, uint32_t rate, uint16_t channels, uint32_t frames,
                         const std::function<double(uint32_t, int)>& signal)
    {
        const std::string path = dir + "/" + name;
        std::ofstream f(path, std::ios::binary);
        const auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        const auto u16 = [&](uint32_t v) {
            f.put(static_cast<char>(v & 0xFF));
            f.put(static_cast<char>((v >> 8) & 0xFF));
        };
        const uint32_t dataBytes = frames * channels * 2;
        f.write("RIFF", 4);
        u32(36 + dataBytes);
        f.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(channels);
        u32(rate);
        u32(rate * channels * 2);
        u16(channels * 2);
        u16(16);
        f.write("data", 4);
        u32(dataBytes);
        for (uint32_t i = 0; i < frames; ++i) {
            for (int c = 0; c < channels; ++c) {
                const long v = std::lround(signal(i, c));
                u16(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768L, 32767L))));
            }
        }
        return path;
    }

    const support::TempFolder folder{"zarvio-analyze-test"};
    const std::string dir = folder.path.string();
};

using Row = support::AnalyzerCsvRow;
using support::ParseAnalyzerCsv;

int Lines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// ---------------------------------------------------------------- the demo recording

struct Sounding {
    double start, end;
    std::string note;
    double cents;
};

std::vector<Sounding> Manifest()
{
    std::vector<Sounding> strings;
    std::istringstream in(ReadFile(TUNER_DEMO_MANIFEST));
    std::string line;
    std::getline(in, line); // start_s,end_s,note,cents
    while (std::getline(in, line)) {
        Sounding s{};
        char note[8] = {};
        if (std::sscanf(line.c_str(), "%lf,%lf,%7[^,],%lf", &s.start, &s.end, note, &s.cents) ==
            4) {
            s.note = note;
            strings.push_back(s);
        }
    }
    return strings;
}

TEST_F(AnalyzeCli, DemoRecordingShowsEachStringWithItsCents)
{
    const std::vector<Sounding> strings = Manifest();
    ASSERT_EQ(strings.size(), 6u);
    for (const char* mode : {"guitar", "general"}) {
        SCOPED_TRACE(mode);
        const Result r = Run(std::string("--mode ") + mode + " '" + TUNER_DEMO_RECORDING + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<Row> rows = ParseAnalyzerCsv(r.out);
        for (const Sounding& s : strings) {
            SCOPED_TRACE(s.note);
            int seen = 0;
            for (const Row& row : rows) {
                // Settled: past the attack, before the string stops. A low string fades out of
                // the detector's reach before its end, so not every frame yields.
                if (row.time < s.start + 0.3 || row.time > s.end - 0.1 || !row.yields)
                    continue;
                EXPECT_EQ(row.note, s.note) << row.time;
                EXPECT_NEAR(row.cents, s.cents, 1.0) << row.time;
                ++seen;
            }
            EXPECT_GT(seen, 60);
        }
    }
}

TEST_F(AnalyzeCli, StandardInputAndTextFormat)
{
    const Result file = Run(std::string("--mode guitar '") + TUNER_DEMO_RECORDING + "'");
    const Result piped = Run("--mode guitar -", TUNER_DEMO_RECORDING);
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out, file.out);

    const Result text = Run(std::string("--format text '") + TUNER_DEMO_RECORDING + "'");
    ASSERT_EQ(text.code, 0);
    EXPECT_EQ(Lines(text.out), Lines(file.out));
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "    time_s   freq_hz note   cents");
    EXPECT_NE(text.out.find(" E2 "), std::string::npos);
}

// ---------------------------------------------------------------- modes

struct ModeCase {
    const char* mode;
    double note; // the tone, as a fractional NoteNumber
    const char* shown;
    double cents;
};

TEST_F(AnalyzeCli, EachModeComparesWithItsOwnTargets)
{
    // Each tone lies well off its nearest string, where the nearest semitone would be another
    // note: only a target from the instrument's strings gives these rows. The free modes round
    // the same kind of tone to the nearest semitone.
    const ModeCase cases[] = {
        {"guitar", 45 + 1.50, "A2", 150},  // A2 +150 (D3 is 350 away)
        {"violin", 62 + 1.40, "D4", 140},  // D4 +140, not D#4 +40
        {"viola", 48 - 1.20, "C3", -120},  // C3 -120, below the lowest string
        {"cello", 43 + 1.60, "G2", 160},   // G2 +160 (D3 is 540 away)
        {"general", 62 + 1.40, "D#4", 40}, // the violin's tone, to the nearest semitone
        {"singing", 57 + 0.25, "A3", 25},  // A3 +25
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        const double hz = 440.0 * std::pow(2.0, (c.note - 69) / 12);
        const std::string wav = WriteWav(
            std::string(c.mode) + ".wav", kCaptureRate, 1, 2 * kCaptureRate, [&](uint32_t i, int) {
                const double p = 2 * std::numbers::pi * hz * i / kCaptureRate;
                return 9000.0 * std::sin(p) + 4000.0 * std::sin(2 * p) + 2000.0 * std::sin(3 * p);
            });
        const Result r = Run(std::string("--mode ") + c.mode + " '" + wav + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        int settled = 0;
        for (const Row& row : ParseAnalyzerCsv(r.out)) {
            if (row.time < 0.5 || row.time > 1.8)
                continue;
            ASSERT_TRUE(row.yields) << row.time;
            EXPECT_EQ(row.note, c.shown) << row.time;
            EXPECT_NEAR(row.cents, c.cents, 1.0) << row.time;
            ++settled;
        }
        EXPECT_GT(settled, 30);
    }
}

// ---------------------------------------------------------------- sensitivity

TEST_F(AnalyzeCli, SensitivityBringsAToneUnderTheFloorToItsNoteAndCents)
{
    // A harmonic A3 12 cents sharp whose peak is -45 dBFS: under the detector's floor as
    // recorded, above it at +18 dB.
    const double hz = 220.0 * std::pow(2.0, 12.0 / 1200);
    const auto shape = [&](uint32_t i) {
        const double p = 2 * std::numbers::pi * hz * i / kCaptureRate;
        return std::sin(p) + 0.45 * std::sin(2 * p) + 0.2 * std::sin(3 * p);
    };
    double shapePeak = 0;
    for (uint32_t i = 0; i < kCaptureRate; ++i)
        shapePeak = std::max(shapePeak, std::abs(shape(i)));
    const double amplitude = 32768.0 * std::pow(10.0, -45.0 / 20) / shapePeak;
    const std::string wav = WriteWav("quiet-a3.wav", kCaptureRate, 1, 3 * kCaptureRate,
                                     [&](uint32_t i, int) { return amplitude * shape(i); });

    const Result plain = Run("'" + wav + "'");
    ASSERT_EQ(plain.code, 0) << plain.err;
    const std::vector<Row> quiet = ParseAnalyzerCsv(plain.out);
    ASSERT_GT(quiet.size(), 50u);
    for (const Row& row : quiet)
        EXPECT_FALSE(row.yields) << row.time << " " << row.note;

    const Result raised = Run("--gain 18 '" + wav + "'");
    ASSERT_EQ(raised.code, 0) << raised.err;
    int settled = 0;
    for (const Row& row : ParseAnalyzerCsv(raised.out)) {
        if (row.time < 0.5 || row.time > 1.8)
            continue;
        ASSERT_TRUE(row.yields) << row.time;
        EXPECT_EQ(row.note, "A3") << row.time;
        EXPECT_NEAR(row.cents, 12.0, 1.0) << row.time;
        ++settled;
    }
    EXPECT_GT(settled, 30);

    // Auto finds the gain by itself within the first second.
    const Result automatic = Run("--gain auto '" + wav + "'");
    ASSERT_EQ(automatic.code, 0) << automatic.err;
    int heard = 0;
    for (const Row& row : ParseAnalyzerCsv(automatic.out)) {
        if (row.time < 1.0 || row.time > 2.8)
            continue;
        ASSERT_TRUE(row.yields) << row.time;
        EXPECT_EQ(row.note, "A3") << row.time;
        EXPECT_NEAR(row.cents, 12.0, 1.0) << row.time;
        ++heard;
    }
    EXPECT_GT(heard, 50);
}

TEST_F(AnalyzeCli, ZeroGainGivesTheRowsOfARunWithoutIt)
{
    for (const char* mode : {"guitar", "general"}) {
        SCOPED_TRACE(mode);
        const std::string file = std::string(" '") + TUNER_DEMO_RECORDING + "'";
        const Result plain = Run(std::string("--mode ") + mode + file);
        const Result zero = Run(std::string("--gain 0 --mode ") + mode + file);
        ASSERT_EQ(plain.code, 0) << plain.err;
        ASSERT_EQ(zero.code, 0) << zero.err;
        EXPECT_EQ(zero.out, plain.out);
    }
}

// ---------------------------------------------------------------- rates and channels

TEST_F(AnalyzeCli, StereoAt44100GivesTheNotesOfItsMonoVersion)
{
    // Two seconds of a harmonic G3 a few cents sharp, then two of an E4.
    const auto tone = [](double t) {
        const double f = t < 2.0 ? 196.0 * std::pow(2.0, 6.0 / 1200) : 329.6276;
        const double p = 2.0 * std::numbers::pi * f * t;
        return 9000.0 * std::sin(p) + 4000.0 * std::sin(2 * p) + 2000.0 * std::sin(3 * p);
    };
    const std::string mono =
        WriteWav("mono.wav", kCaptureRate, 1, 4 * kCaptureRate,
                 [&](uint32_t i, int) { return tone(i / double{kCaptureRate}); });
    const std::string stereo = WriteWav("stereo.wav", 44100, 2, 4 * 44100, [&](uint32_t i, int c) {
        return (c == 0 ? 1.0 : 0.8) * tone(i / 44100.0);
    });
    const Result a = Run("'" + mono + "'");
    const Result b = Run("'" + stereo + "'");
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    const std::vector<Row> ra = ParseAnalyzerCsv(a.out), rb = ParseAnalyzerCsv(b.out);
    EXPECT_NEAR(double(ra.size()), double(rb.size()), 2.0);
    for (const auto& [from, to, note] : {std::tuple{0.5, 1.9, "G3"}, std::tuple{2.5, 3.9, "E4"}}) {
        SCOPED_TRACE(note);
        double sum[2] = {0, 0};
        int count[2] = {0, 0};
        int k = 0;
        for (const std::vector<Row>* rows : {&ra, &rb}) {
            for (const Row& row : *rows) {
                if (row.time < from || row.time > to)
                    continue;
                ASSERT_TRUE(row.yields) << row.time;
                EXPECT_EQ(row.note, note) << row.time;
                sum[k] += row.cents;
                ++count[k];
            }
            ++k;
        }
        ASSERT_GT(count[0], 30);
        ASSERT_GT(count[1], 30);
        EXPECT_NEAR(sum[0] / count[0], sum[1] / count[1], 0.5);
    }
}

// ---------------------------------------------------------------- rows only for the file

TEST_F(AnalyzeCli, NoRowAfterTheLastSampleAndTheOthersUnchanged)
{
    // 3.000 s of a tone, and the same tone going on for a second more: up to the shorter file's
    // end both give the same rows, byte for byte, and the shorter one none after its end.
    const auto tone = [](uint32_t i, int) {
        return 9000.0 * std::sin(2 * std::numbers::pi * 220.0 * i / kCaptureRate);
    };
    const std::string shorter = WriteWav("three.wav", kCaptureRate, 1, 3 * kCaptureRate, tone);
    const std::string longer = WriteWav("four.wav", kCaptureRate, 1, 4 * kCaptureRate, tone);
    const Result a = Run("'" + shorter + "'");
    const Result b = Run("'" + longer + "'");
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    const std::vector<Row> rows = ParseAnalyzerCsv(a.out);
    ASSERT_GT(rows.size(), 80u);
    EXPECT_LE(rows.back().time, (3 * kCaptureRate - 1) / double{kCaptureRate});
    EXPECT_GT(rows.back().time,
              3.0 - 1024 / double{kCaptureRate}); // the last frame that fits is there
    EXPECT_EQ(b.out.substr(0, a.out.size()), a.out);
}

// ---------------------------------------------------------------- held notes

// A played note: a harmonic tone with an attack and a decay, at a NoteNumber detuned by cents,
// with vibrato of +-vibrato cents at 5.5 Hz.
struct Played {
    int note;
    const char* name;
    double cents;
    double seconds;
    double vibrato;
};

// The melody of notes test: each note after 0.4 s of silence (longer than the notes' gap).
const std::vector<Played> kMelody = {
    {57, "A3", -8, 1.2, 0},  {61, "C#4", 12, 1.0, 0}, {64, "E4", 3, 1.5, 15},
    {69, "A4", -25, 1.0, 0}, {69, "A4", 10, 1.0, 0},
};
constexpr double kRest = 0.4;

struct NoteRow {
    double start, end;
    std::string note;
    double cents, p10, p90, freq;
    int frames;
};

std::vector<NoteRow> ParseNotes(const std::string& text, const std::string& prefix = "")
{
    std::vector<NoteRow> notes;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, (prefix.empty() ? "" : "file,") +
                        std::string("start_s,end_s,note,cents,p10_cents,p90_cents,freq_hz,frames"));
    while (std::getline(in, line)) {
        if (!prefix.empty()) {
            EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
            line.erase(0, prefix.size());
        }
        NoteRow n{};
        char name[8] = {};
        EXPECT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%7[^,],%lf,%lf,%lf,%lf,%d", &n.start, &n.end,
                              name, &n.cents, &n.p10, &n.p90, &n.freq, &n.frames),
                  8)
            << line;
        n.note = name;
        notes.push_back(n);
    }
    return notes;
}

class AnalyzeNotes : public AnalyzeCli {
protected:
    std::string WriteMelody()
    {
        std::vector<double> signal;
        uint32_t noise = 0x1234567u;
        double phase = 0;
        for (const Played& p : kMelody) {
            signal.insert(signal.end(), static_cast<size_t>(kRest * kCaptureRate), 0.0);
            const double hz = 440.0 * std::pow(2.0, (p.note - 69 + p.cents / 100) / 12);
            const auto n = static_cast<size_t>(p.seconds * kCaptureRate);
            for (size_t i = 0; i < n; ++i) {
                const double t = i / double{kCaptureRate};
                const double bend = p.vibrato * std::sin(2 * std::numbers::pi * 5.5 * t);
                phase += 2 * std::numbers::pi * hz * std::pow(2.0, bend / 1200) / kCaptureRate;
                const double envelope = std::min(t / 0.02, 1.0) * std::exp(-t * 0.6) *
                                        std::min((p.seconds - t) / 0.03, 1.0);
                signal.push_back(envelope * (9000 * std::sin(phase) + 4000 * std::sin(2 * phase) +
                                             2000 * std::sin(3 * phase)));
            }
        }
        signal.insert(signal.end(), static_cast<size_t>(kRest * kCaptureRate), 0.0);
        for (double& v : signal) { // faint white noise, the same on every run
            noise = noise * 1664525u + 1013904223u;
            v += ((noise >> 8) / double(1 << 24) - 0.5) * 200;
        }
        seconds = signal.size() / double{kCaptureRate};
        return WriteWav("melody.wav", kCaptureRate, 1, static_cast<uint32_t>(signal.size()),
                        [&](uint32_t i, int) { return signal[i]; });
    }
    double Onset(size_t k) const
    {
        double t = 0;
        for (size_t i = 0; i < k; ++i)
            t += kRest + kMelody[i].seconds;
        return t + kRest;
    }
    double seconds = 0;
};

TEST_F(AnalyzeNotes, EachNoteWithItsNameAndMedianCents)
{
    const std::string wav = WriteMelody();
    // 440 Hz tones against A4 = 445 are 1200 log2(440 / 445) cents lower on every note.
    for (const double a4 : {440.0, 445.0}) {
        SCOPED_TRACE(a4);
        const double shift = 1200 * std::log2(440.0 / a4);
        const Result r = Run("--notes --a4 " + std::to_string(a4) + " '" + wav + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<NoteRow> notes = ParseNotes(r.out);
        ASSERT_EQ(notes.size(), kMelody.size()) << r.out;
        for (size_t k = 0; k < notes.size(); ++k) {
            const Played& p = kMelody[k];
            const NoteRow& n = notes[k];
            SCOPED_TRACE(p.name);
            EXPECT_EQ(n.note, p.name);
            EXPECT_NEAR(n.cents, p.cents + shift, 1.0);
            EXPECT_NEAR(n.freq, 440 * std::pow(2.0, (p.note - 69 + p.cents / 100) / 12),
                        n.freq * 0.001);
            // Within the note's sounding, most of it, and its frames spread as it wavers.
            EXPECT_GE(n.start, Onset(k));
            EXPECT_LE(n.end, Onset(k) + p.seconds + 0.1);
            EXPECT_GT(n.end - n.start, p.seconds * 0.7);
            EXPECT_GT(n.frames, p.seconds * 20);
            EXPECT_LE(n.p10, n.cents);
            EXPECT_GE(n.p90, n.cents);
            // The tuner shows a vibrato much narrower than played (its frames last 93 ms and
            // its validator smooths them), but it shows.
            if (p.vibrato > 0)
                EXPECT_GT(n.p90 - n.p10, 2.0);
            else
                EXPECT_LT(n.p90 - n.p10, 0.5);
        }
    }
    // The text form: the same notes, aligned.
    const Result text = Run("--notes --format text '" + wav + "'");
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
              "   start_s      end_s note   cents p10_cents p90_cents   freq_hz frames");
    EXPECT_EQ(Lines(text.out), static_cast<int>(kMelody.size()) + 1);
    EXPECT_NE(text.out.find(" C#4 "), std::string::npos);
}

TEST_F(AnalyzeCli, DemoRecordingNotesAreItsStringsInEveryStringMode)
{
    const std::vector<Sounding> strings = Manifest();
    for (const char* mode : {"guitar", "general", "singing"}) {
        SCOPED_TRACE(mode);
        const Result r =
            Run(std::string("--notes --mode ") + mode + " '" + TUNER_DEMO_RECORDING + "'");
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<NoteRow> notes = ParseNotes(r.out);
        ASSERT_EQ(notes.size(), strings.size()) << r.out;
        for (size_t k = 0; k < notes.size(); ++k) {
            SCOPED_TRACE(strings[k].note);
            EXPECT_EQ(notes[k].note, strings[k].note);
            EXPECT_NEAR(notes[k].cents, strings[k].cents, 1.0);
            EXPECT_GE(notes[k].start, strings[k].start);
            EXPECT_LE(notes[k].end, strings[k].end + 0.1);
        }
    }
}

TEST_F(AnalyzeCli, SummaryAfterTheNotesOrAlone)
{
    const std::string demo = std::string(" '") + TUNER_DEMO_RECORDING + "'";
    const Result alone = Run("--mode guitar --summary --format text" + demo);
    ASSERT_EQ(alone.code, 0) << alone.err;
    EXPECT_EQ(alone.out.rfind("6 notes in 25.5 s\n2 of 6 within 5 cents (33%)", 0), 0u)
        << alone.out;
    EXPECT_NE(alone.out.find("\nB flat by 20 cents on average over 1 note\n"), std::string::npos);
    const Result notes = Run("--mode guitar --notes --format text" + demo);
    const Result both = Run("--mode guitar --notes --summary --format text" + demo);
    EXPECT_EQ(both.out, notes.out + "\n" + alone.out);
    const Result csv = Run("--mode guitar --summary" + demo);
    EXPECT_EQ(csv.out.rfind("measure,value,notes\nduration_s,25.5,6\n", 0), 0u) << csv.out;
}

// ---------------------------------------------------------------- the picture

bool Yellow(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 100;
}

TEST_F(AnalyzeNotes, PictureShowsTheLanesAndEachMedianWhereItBelongs)
{
    const std::string wav = WriteMelody();
    const std::string png = dir + "/melody.png", svg = dir + "/melody.svg";
    const Result r = Run("--notes --theme dark --plot '" + png + "' '" + wav + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(Run("--theme dark --plot '" + svg + "' '" + wav + "'").code, 0);
    const std::vector<NoteRow> notes = ParseNotes(r.out);
    ASSERT_EQ(notes.size(), kMelody.size());

    // The SVG drawn as a browser would, beside the PNG as written.
    int argc = 1;
    char name[] = "analyze_cli_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication qt(argc, argv);
    QImage fromSvg(1200, 600, QImage::Format_RGB32);
    fromSvg.fill(Qt::black);
    QSvgRenderer renderer(QString::fromStdString(svg));
    ASSERT_TRUE(renderer.isValid());
    {
        QPainter painter(&fromSvg);
        renderer.render(&painter);
    }
    const QImage fromPng =
        QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(fromPng.size(), QSize(1200, 600));

    // Four lanes, the highest note at the top, each +-50 cents about its middle; time across;
    // under a heading of four lines (title, figures, tendencies, key).
    const std::vector<std::string> lanes = {"A4", "E4", "C#4", "A3"};
    const int targets[] = {69, 64, 61, 57};
    const auto laneOf = [&](const std::string& note) {
        return static_cast<int>(std::find(lanes.begin(), lanes.end(), note) - lanes.begin());
    };
    std::vector<app::HeldNote> held;
    for (const NoteRow& n : notes) {
        app::HeldNote h;
        h.target = targets[laneOf(n.note)];
        std::snprintf(h.note, sizeof h.note, "%s", n.note.c_str());
        held.push_back(h);
    }
    const analyze::NotePlotLayout layout =
        analyze::LayOutNotePlot(held, seconds, std::vector<std::string>(4, "heading"));
    ASSERT_EQ(layout.width, fromPng.width());
    ASSERT_EQ(layout.height, fromPng.height());
    const auto yOf = [&](int lane, double cents) {
        return static_cast<int>(std::floor(layout.y(static_cast<size_t>(lane), cents)));
    };
    const auto xOf = [&](double t) { return static_cast<int>(std::lround(layout.x(t))); };
    const double h = layout.laneHeight();
    for (const QImage* image : {&fromPng, static_cast<const QImage*>(&fromSvg)}) {
        SCOPED_TRACE(image == &fromPng ? "png" : "svg");
        for (const NoteRow& n : notes) {
            SCOPED_TRACE(n.note);
            const int lane = laneOf(n.note);
            const int x = xOf((n.start + n.end) / 2);
            const int y = yOf(lane, n.cents);
            // The median's bar, three pixels thick, at its cents in its lane...
            EXPECT_TRUE(Yellow(image->pixel(x, y))) << std::hex << image->pixel(x, y);
            EXPECT_FALSE(Yellow(image->pixel(x, y + 6)));
            // ... and in no other lane.
            for (int row = layout.top; row < layout.bottom; ++row) {
                if (row < layout.top + h * lane - 1 || row > layout.top + h * (lane + 1) + 1) {
                    EXPECT_FALSE(Yellow(image->pixel(x, row))) << row;
                }
            }
        }
        // In the silence before the first note, each lane shows its in-tune line in grey, the
        // +-5 cent band shaded about it, black beyond.
        const int x = xOf(kRest / 2);
        for (int lane = 0; lane < 4; ++lane) {
            SCOPED_TRACE(lane);
            const QRgb line = image->pixel(x, yOf(lane, 0));
            const QRgb band = image->pixel(x, yOf(lane, 3));
            const QRgb outside = image->pixel(x, yOf(lane, 20));
            EXPECT_GT(qGray(line), qGray(band));
            EXPECT_GT(qGray(band), 25);
            EXPECT_LT(qGray(band), 90);
            EXPECT_EQ(qGray(outside), 0);
        }
    }
}

TEST_F(AnalyzeCli, PictureOfSilenceAndUnwritablePictures)
{
    const std::string wav =
        WriteWav("quiet.wav", kCaptureRate, 1, kCaptureRate, [](uint32_t, int) { return 0.0; });
    const Result r = Run("--plot '" + dir + "/quiet.png' '" + wav + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(QImage(QString::fromStdString(dir + "/quiet.png")).size(), QSize(1200, 600));
    EXPECT_TRUE(r.err.empty()) << r.err; // no word from Qt either
    // The same as a PDF page, in either theme.
    for (const char* theme : {"light", "dark"}) {
        const std::string pdf = dir + "/quiet-" + theme + ".pdf";
        ASSERT_EQ(Run(std::string("--theme ") + theme + " --plot '" + pdf + "' '" + wav + "'").code,
                  0);
        std::ifstream in(pdf, std::ios::binary);
        char magic[5] = {};
        in.read(magic, 4);
        EXPECT_STREQ(magic, "%PDF");
    }

    for (const char* where : {"/no/such/folder/x.png", "/no/such/folder/x.svg"}) {
        const Result bad = Run(std::string("--plot ") + where + " '" + wav + "'");
        EXPECT_EQ(bad.code, 1);
        EXPECT_EQ(bad.err.rfind(std::string("zarvio-analyze: ") + where + ": ", 0), 0u) << bad.err;
        EXPECT_EQ(bad.out, r.out); // the rows are still printed
    }
}

// A picture that cannot be written whole (a full disk: a small tmpfs, mounted when the test may)
// leaves the old picture as it was, never a broken one; a symbolic link of the picture's name is
// replaced, its target untouched.
TEST_F(AnalyzeCli, APictureGoesInWholeOrNotAtAllAndNotThroughALink)
{
    const std::string wav =
        WriteWav("tone.wav", kCaptureRate, 1, 2 * kCaptureRate, [](uint32_t i, int) {
            return 8000.0 * std::sin(2 * M_PI * 220.0 * i / kCaptureRate);
        });
    const std::string target = dir + "/elsewhere.png", link = dir + "/link.png";
    std::ofstream(target) << "keep me";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const Result linked = Run("--plot '" + link + "' '" + wav + "'");
    ASSERT_EQ(linked.code, 0) << linked.err;
    EXPECT_EQ(ReadFile(target), "keep me");
    EXPECT_EQ(QImage(QString::fromStdString(link)).size(), QSize(1200, 600));

    const std::string disk = dir + "/disk";
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    const std::string mount = "mount -t tmpfs -o size=24k tmpfs '" + disk + "' 2>/dev/null";
    if (geteuid() != 0 || std::system(mount.c_str()) != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root here; the full disk is not tried";
    struct Unmount {
        std::string path;
        ~Unmount() { std::system(("umount '" + path + "'").c_str()); }
    } unmount{disk};
    const std::string picture = disk + "/notes.png";
    std::ofstream(picture) << "the old picture";
    // A file filling what is left, so that the new picture finds no room.
    std::system(("dd if=/dev/zero of='" + disk + "/filler' bs=1k count=64 2>/dev/null").c_str());
    const Result full = Run("--plot '" + picture + "' '" + wav + "'");
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err.rfind("zarvio-analyze: " + picture + ": ", 0), 0u) << full.err;
    EXPECT_EQ(ReadFile(picture), "the old picture");
    for (const auto& entry : std::filesystem::directory_iterator(disk))
        EXPECT_TRUE(entry.path().filename() == "notes.png" || entry.path().filename() == "filler")
            << "left behind: " << entry.path();
}

// A file cut short while the analyzer reads it: its rows up to the cut, a line saying that it
// ended before its header's length, and status 1. (Ten minutes of tone, cut to a second once the
// first row is out: the analyzer is then well inside it.)
TEST_F(AnalyzeCli, AFileCutShortWhileItIsReadIsAFailure)
{
    const std::string wav =
        WriteWav("long.wav", kCaptureRate, 1, 600 * kCaptureRate, [](uint32_t i, int) {
            return 8000.0 * std::sin(2 * M_PI * 220.0 * i / kCaptureRate);
        });
    const std::string err = dir + "/stderr";
    FILE* rows =
        popen(("'" + std::string(ZARVIO_ANALYZE) + "' '" + wav + "' 2>'" + err + "'").c_str(), "r");
    ASSERT_NE(rows, nullptr);
    std::string out;
    char line[256];
    ASSERT_NE(std::fgets(line, sizeof line, rows), nullptr); // the heading
    out += line;
    std::filesystem::resize_file(wav, 44 + 2 * kCaptureRate);
    while (std::fgets(line, sizeof line, rows))
        out += line;
    const int status = pclose(rows);
    const std::string said = ReadFile(err);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << said;
    EXPECT_NE(said.find("the file ended before its header's length"), std::string::npos) << said;
    EXPECT_GE(Lines(out), 2) << "the rows up to the cut";
    EXPECT_LT(Lines(out), 600 * 30) << "not cut at all";
}

// ---------------------------------------------------------------- many files

TEST_F(AnalyzeCli, ManyFilesInTheOrderGivenOneBadAmongThem)
{
    // Tones of different lengths (the later ones shorter, so they finish first), a file that
    // does not exist and one that is no sound file; one name that needs quoting.
    std::vector<std::string> files;
    for (int k = 0; k < 12; ++k) {
        const double hz = 110.0 * std::pow(2.0, k / 12.0);
        const std::string name = k == 5 ? "five, with a comma.wav" : std::to_string(k) + ".wav";
        files.push_back(
            WriteWav(name, kCaptureRate, 1, static_cast<uint32_t>((2.5 - 0.15 * k) * kCaptureRate),
                     [&](uint32_t i, int) {
                         return 9000.0 * std::sin(2 * std::numbers::pi * hz * i / kCaptureRate);
                     }));
    }
    const std::string missing = dir + "/missing.wav";
    const std::string text = dir + "/text.wav";
    std::ofstream(text) << "this is not a sound file\n";
    files.insert(files.begin() + 3, missing);
    files.insert(files.begin() + 9, text);

    std::string args;
    for (const std::string& f : files)
        args += " '" + f + "'";
    for (const char* options : {"", "--notes"}) {
        SCOPED_TRACE(options);
        const Result all = Run(options + args);
        EXPECT_EQ(all.code, 1);
        // The two bad files, in their order, each with a reason.
        ASSERT_EQ(Lines(all.err), 2) << all.err;
        EXPECT_EQ(all.err.rfind("zarvio-analyze: " + missing + ": ", 0), 0u) << all.err;
        EXPECT_NE(all.err.find("\nzarvio-analyze: " + text + ": "), std::string::npos) << all.err;

        // The rest: every good file's own report, in the order given, each row after its name.
        std::string expected =
            std::string("file,") + (*options ? "start_s,end_s,note,cents,p10_cents,p90_cents,"
                                               "freq_hz,frames\n"
                                             : "time_s,freq_hz,note,cents\n");
        for (const std::string& f : files) {
            if (f == missing || f == text)
                continue;
            const Result one = Run(std::string(options) + " '" + f + "'");
            ASSERT_EQ(one.code, 0) << one.err;
            const std::string field = f.find(',') == std::string::npos ? f : "\"" + f + "\"";
            std::istringstream lines(one.out);
            std::string line;
            std::getline(lines, line); // its heading
            int count = 0;
            while (std::getline(lines, line)) {
                expected += field + "," + line + "\n";
                ++count;
            }
            EXPECT_GT(count, 0) << f;
        }
        EXPECT_EQ(all.out, expected);
    }

    // The text form: the names in a column as wide as the longest.
    const Result aligned = Run("--notes --format text '" + files[0] + "' '" + files[5] + "'");
    ASSERT_EQ(aligned.code, 0) << aligned.err;
    std::istringstream lines(aligned.out);
    std::string line;
    std::getline(lines, line);
    const size_t width = std::max(files[0].size(), files[5].size()) + 1;
    EXPECT_EQ(line, "file" + std::string(width - 4, ' ') +
                        "   start_s      end_s note   cents p10_cents p90_cents   freq_hz frames");
    while (std::getline(lines, line))
        EXPECT_TRUE(line.rfind(files[0] + std::string(width - files[0].size(), ' '), 0) == 0 ||
                    line.rfind(files[5] + " ", 0) == 0)
            << line;
}

TEST_F(AnalyzeCli, ProgressBarOnlyOnATerminalAndOnlyForLongWork)
{
    // The recording arrives through a pipe with a pause of 1.5 s in it, so the work takes longer
    // than a second; standard error is a terminal (script's), the rows go to a file.
    const std::string out = dir + "/rows.csv", tty = dir + "/tty";
    const std::string demo = TUNER_DEMO_RECORDING;
    const std::string command =
        "script -qec \"(head -c 20000 '" + demo + "'; sleep 1.5; tail -c +20001 '" + demo +
        "') | '" + ZARVIO_ANALYZE + "' - > '" + out + "'\" /dev/null > '" + tty + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string shown = ReadFile(tty);
    EXPECT_NE(shown.find("/1 files"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K"); // cleared at the end
    EXPECT_EQ(ReadFile(out), Run("'" + demo + "'").out);   // and the rows untouched

    // Quick work on a terminal shows nothing.
    const std::string quick = "script -qec \"'" + std::string(ZARVIO_ANALYZE) + "' '" + demo +
                              "' > '" + out + "'\" /dev/null > '" + tty + "' 2>&1";
    ASSERT_EQ(std::system(quick.c_str()), 0);
    EXPECT_EQ(ReadFile(tty), "");
}

// ---------------------------------------------------------------- failures

TEST_F(AnalyzeCli, UnreadableFilesExitOneWithTheReason)
{
    const std::string missing = dir + "/missing.wav";
    const std::string text = dir + "/notes.wav";
    std::ofstream(text) << "this is not a sound file\n";
    const std::string empty = dir + "/empty.wav";
    std::ofstream{empty};
    for (const std::string& path : {missing, text, empty}) {
        SCOPED_TRACE(path);
        const Result r = Run("'" + path + "'");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("zarvio-analyze: " + path + ": ", 0), 0u) << r.err;
        EXPECT_GT(r.err.size(), path.size() + 20) << r.err; // a reason follows the name
        EXPECT_EQ(r.out.find('\n'), std::string::npos);     // no rows, at most the heading
    }
}

// A scale file on the command line: a good one tempers the notes and the output says so in its
// first line; a faulty one ends the run with status 1 and the line at fault, before any row.
TEST_F(AnalyzeCli, ScaleFileTempersTheNotesOrIsRefusedWithItsLine)
{
    const std::string good = dir + "/werck3.scl";
    std::ofstream(good) << "! werck3.scl\nWerckmeister III\n12\n90.225\n192.180\n294.135\n"
                           "390.225\n498.045\n588.270\n696.090\n792.180\n888.270\n996.090\n"
                           "1092.180\n2/1\n";
    const std::string demo = TUNER_DEMO_RECORDING;
    const Result scala =
        Run("--mode guitar --notes --scala '" + good + "' --tonic D '" + demo + "'");
    const Result builtIn =
        Run("--mode guitar --notes --temperament werckmeister3 --tonic D '" + demo + "'");
    ASSERT_EQ(scala.code, 0) << scala.err;
    ASSERT_EQ(builtIn.code, 0) << builtIn.err;
    EXPECT_EQ(scala.out.substr(0, scala.out.find('\n')),
              "# scale file " + good + " (Werckmeister III) on D");
    // The same notes and cents as the built-in temperament (the file's cents are rounded to
    // thousandths), after the first line.
    EXPECT_EQ(scala.out.substr(scala.out.find('\n')), builtIn.out.substr(builtIn.out.find('\n')));
    EXPECT_NE(builtIn.out.find("\n8.9211,12.1500,D3,+3.1,"), std::string::npos) << builtIn.out;

    const std::string bad = dir + "/bad.scl";
    std::ofstream(bad) << "Bad\n12\n100.0\n2OO.0\n";
    const Result refused = Run("--scala '" + bad + "' '" + demo + "'");
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err,
              "zarvio-analyze: " + bad + ": line 4: \"2OO.0\" is not a number of cents\n");
    EXPECT_EQ(refused.out, "");
}

TEST_F(AnalyzeCli, UsageErrorsExitTwo)
{
    for (const char* args :
         {"", "--mode banjo x.wav", "--a4 460 x.wav", "--a4", "--format xml x", "--bogus x.wav",
          "- -", "--plot x.png a.wav b.wav", "--plot x.gif a.wav", "--gain 31 x.wav",
          "--gain -3 x.wav", "--gain 1.5 x.wav", "--gain", "--gain Auto x.wav",
          "--theme pink x.wav", "--theme"}) {
        SCOPED_TRACE(args);
        const Result r = Run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("usage: zarvio-analyze [--mode MODE] [--a4 HZ] [--gain DB|auto] "
                             "[--format csv|text]"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    const Result version = Run("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "zarvio-analyze 2.2.1\n");
    const Result help = Run("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: zarvio-analyze", 0), 0u);
}

} // namespace
