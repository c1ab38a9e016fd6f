// The zarvio-analyze executable end to end: files written here (a small WAV writer), the demo
// recording with its manifest, standard input, exit codes and messages.
// This executable has no include path of its own: the shared header is found from here.
#include "../support/AnalyzerCsv.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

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
    void SetUp() override
    {
        char pattern[] = "/tmp/zarvio-analyze-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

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

    std::string dir;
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
        const std::string wav =
            WriteWav(std::string(c.mode) + ".wav", 11025, 1, 2 * 11025, [&](uint32_t i, int) {
                const double p = 2 * std::numbers::pi * hz * i / 11025;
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

// ---------------------------------------------------------------- rates and channels

TEST_F(AnalyzeCli, StereoAt44100GivesTheNotesOfItsMonoVersion)
{
    // Two seconds of a harmonic G3 a few cents sharp, then two of an E4.
    const auto tone = [](double t) {
        const double f = t < 2.0 ? 196.0 * std::pow(2.0, 6.0 / 1200) : 329.6276;
        const double p = 2.0 * std::numbers::pi * f * t;
        return 9000.0 * std::sin(p) + 4000.0 * std::sin(2 * p) + 2000.0 * std::sin(3 * p);
    };
    const std::string mono = WriteWav("mono.wav", 11025, 1, 4 * 11025,
                                      [&](uint32_t i, int) { return tone(i / 11025.0); });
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

TEST_F(AnalyzeCli, UsageErrorsExitTwo)
{
    for (const char* args : {"", "--mode banjo x.wav", "--a4 460 x.wav", "--a4", "--format xml x",
                             "--bogus x.wav", "a.wav b.wav"}) {
        SCOPED_TRACE(args);
        const Result r = Run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(
            r.err.find("usage: zarvio-analyze [--mode MODE] [--a4 HZ] [--format csv|text] FILE"),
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
