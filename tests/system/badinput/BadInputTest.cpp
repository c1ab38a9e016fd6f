// Hostile input files for the programs that read sound files: zarvio-analyze FILE and
// zarvio --headless --input FILE --seconds 2. Each file of the table is written here, byte by
// byte, and the program runs on it in a child process under a time limit and an address-space
// limit (and, in sanitizer builds, an RSS and allocation-size limit). Every case must end with
// status 1 and one line on standard error, or be analysed (status 0); none may crash, hang or
// take memory without bound.
//
// Sections:
//   ---- WAV bytes
//   ---- the table
//   ---- running a program
#include "services/AudioFormat.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using services::kCaptureRate;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- WAV bytes

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFFu);
    Put16(b, v >> 16);
}
void PutTag(Bytes& b, const char* tag)
{
    // A byte at a time: GCC 12 takes a range insert into a vector that may be empty for an
    // overflow (-Wstringop-overflow) in optimised builds.
    for (int k = 0; k < 4; ++k)
        b.push_back(static_cast<uint8_t>(tag[k]));
}

struct Fmt {
    uint32_t formatTag = 1; // 1 PCM, 3 IEEE float
    uint32_t channels = 1;
    uint32_t rate = kCaptureRate;
    uint32_t bits = 16;
    uint32_t chunkSize = 16; // as written in the chunk header
};

// "RIFF" size "WAVE", a fmt chunk, then `rest` as it is (further chunks).
Bytes Wav(const Fmt& f, const Bytes& rest, uint32_t riffSize = 0)
{
    Bytes b;
    PutTag(b, "RIFF");
    Put32(b, riffSize ? riffSize : static_cast<uint32_t>(4 + 8 + 16 + rest.size()));
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, f.chunkSize);
    const uint32_t blockAlign = f.channels * f.bits / 8;
    Put16(b, f.formatTag);
    Put16(b, f.channels);
    Put32(b, f.rate);
    Put32(b, f.rate * blockAlign);
    Put16(b, blockAlign);
    Put16(b, f.bits);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// A chunk whose header gives `declared` bytes, or the size of what it holds.
Bytes ChunkClaiming(const char* tag, const Bytes& body, uint32_t declared)
{
    Bytes b;
    PutTag(b, tag);
    Put32(b, declared);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes Chunk(const char* tag, const Bytes& body)
{
    return ChunkClaiming(tag, body, static_cast<uint32_t>(body.size()));
}

// A 196 Hz tone, 16-bit, `frames` frames of `channels` identical samples.
Bytes Pcm16Tone(uint32_t rate, uint32_t channels, uint32_t frames)
{
    Bytes b;
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = 12000.0 * std::sin(2.0 * M_PI * 196.0 * i / rate);
        for (uint32_t c = 0; c < channels; ++c)
            Put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v))));
    }
    return b;
}

// One second of a float tone at 11025 Hz with NaN, +inf and -inf in it, and a run of NaN.
Bytes FloatWithNanAndInfinity()
{
    Bytes b;
    for (uint32_t i = 0; i < kCaptureRate; ++i) {
        float v = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 196.0 * i / kCaptureRate));
        if (i % 97 == 0)
            v = std::numeric_limits<float>::quiet_NaN();
        else if (i % 89 == 0)
            v = std::numeric_limits<float>::infinity();
        else if (i % 83 == 0)
            v = -std::numeric_limits<float>::infinity();
        else if (i >= 5000 && i < 6000)
            v = std::numeric_limits<float>::quiet_NaN();
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        Put32(b, bits);
    }
    return b;
}

// ---------------------------------------------------------------- the table

enum class Expect { Refused, Analysed, Either };

struct BadFile {
    const char* name;
    Expect expect;
    Bytes (*make)(); // null: not written (missing file, directory)
};

Fmt Float32()
{
    Fmt f;
    f.formatTag = 3;
    f.bits = 32;
    return f;
}
Fmt WithChannels(uint32_t channels)
{
    Fmt f;
    f.channels = channels;
    return f;
}
Fmt WithRate(uint32_t rate)
{
    Fmt f;
    f.rate = rate;
    return f;
}

// clang-format off
const BadFile kFiles[] = {
    {"missing", Expect::Refused, nullptr},
    {"directory", Expect::Refused, nullptr},
    {"empty", Expect::Refused, [] { return Bytes{}; }},
    {"text", Expect::Refused, [] {
        const std::string t = "RIFF? no: just a few words of text where a sound should be.\n";
        return Bytes(t.begin(), t.end()); }},
    {"header_without_data", Expect::Refused, [] { return Wav(Fmt{}, {}); }},
    {"empty_data_chunk", Expect::Refused, [] { return Wav(Fmt{}, Chunk("data", {})); }},
    {"truncated_data_chunk", Expect::Either, [] {
        return Wav(Fmt{}, ChunkClaiming("data", Pcm16Tone(kCaptureRate, 1, 1000), 441000)); }},
    {"absurd_riff_and_data_sizes", Expect::Either, [] {
        return Wav(Fmt{}, ChunkClaiming("data", Pcm16Tone(kCaptureRate, 1, 2000), 0xFFFFFFFFu),
                   0xFFFFFFFFu); }},
    {"absurd_fmt_size", Expect::Either, [] {
        Fmt f;
        f.chunkSize = 0x7FFFFFF0u;
        return Wav(f, Chunk("data", Pcm16Tone(kCaptureRate, 1, 2000))); }},
    {"absurd_chunk_before_data", Expect::Either, [] {
        Bytes rest = ChunkClaiming("junk", {1, 2, 3, 4}, 0xFFFFFFF0u);
        const Bytes data = Chunk("data", Pcm16Tone(kCaptureRate, 1, 2000));
        rest.insert(rest.end(), data.begin(), data.end());
        return Wav(Fmt{}, rest); }},
    {"zero_channels", Expect::Refused, [] {
        return Wav(WithChannels(0), Chunk("data", Pcm16Tone(kCaptureRate, 1, 2000))); }},
    {"eight_channels", Expect::Analysed, [] {
        return Wav(WithChannels(8), Chunk("data", Pcm16Tone(44100, 8, 44100))); }},
    {"rate_1_hz", Expect::Either, [] {
        return Wav(WithRate(1), Chunk("data", Pcm16Tone(1, 1, 100))); }},
    {"rate_384_khz", Expect::Analysed, [] {
        return Wav(WithRate(384000), Chunk("data", Pcm16Tone(384000, 1, 384000))); }},
    {"float_nan_and_infinity", Expect::Either, [] {
        return Wav(Float32(), Chunk("data", FloatWithNanAndInfinity())); }},
};
// clang-format on

// ---------------------------------------------------------------- running a program

#if defined(BADINPUT_ASAN)
// AddressSanitizer reserves about 20 TiB of address space for its shadow and allocator before
// main; beyond that, the analyzer was measured to need about 52 MiB and the Qt program about
// 280 MiB. Inside the reserved range the heap does not count against the limit, so the
// sanitizer's own RSS and allocation-size limits bound it.
constexpr uint64_t kBaseSpace = uint64_t{20} << 40;
constexpr const char* kSanitizerLimits =
    "hard_rss_limit_mb=768:max_allocation_size_mb=256:allocator_may_return_null=0";
#else
constexpr uint64_t kBaseSpace = 0;
constexpr const char* kSanitizerLimits = "";
#endif

struct RunResult : support::ChildOutcome {
    std::string out, err;
};

// The program run to its end (killed at the time limit) with its address space limited.
RunResult RunProgram(const std::vector<std::string>& argv, const fs::path& dir, uint64_t spaceBytes,
                     std::chrono::seconds limit)
{
    support::ChildProcess child(argv, {}, dir / "stdout.txt", dir / "stderr.txt",
                                {.addressSpaceBytes = spaceBytes});
    RunResult r;
    static_cast<support::ChildOutcome&>(r) = child.wait(limit);
    r.out = child.out();
    r.err = child.err();
    return r;
}

// Writes the case's file in dir and returns its path.
fs::path Prepare(const BadFile& c, const fs::path& dir)
{
    const fs::path p =
        dir / (std::string(c.name) + (std::strcmp(c.name, "text") ? ".wav" : ".txt"));
    if (std::strcmp(c.name, "directory") == 0)
        fs::create_directory(p);
    else if (c.make) {
        const Bytes b = c.make();
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    return p;
}

void CheckOutcome(const BadFile& c, const RunResult& r)
{
    std::printf("%s: %s %d; stderr: %s\n", c.name, r.exited ? "status" : "signal", r.status,
                r.err.substr(0, r.err.find('\n')).c_str());
    ASSERT_TRUE(r.finished) << "still running at the time limit (killed); stderr: " << r.err;
    ASSERT_TRUE(r.exited) << "killed by signal " << r.status << "; stderr: " << r.err;
    ASSERT_TRUE(r.status == 0 || r.status == 1)
        << "exit status " << r.status << "; stderr: " << r.err;
    if (c.expect == Expect::Refused) {
        EXPECT_EQ(r.status, 1) << "accepted; stdout begins: " << r.out.substr(0, 200);
    }
    if (c.expect == Expect::Analysed) {
        EXPECT_EQ(r.status, 0) << "refused: " << r.err;
    }
    if (r.status == 1) {
        // One clear line: text, one newline at its end.
        EXPECT_GT(r.err.size(), 10u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    } else {
        EXPECT_EQ(r.err, "") << "analysed, yet complained";
    }
}

void PrintTo(const BadFile& f, std::ostream* os)
{
    *os << f.name;
}

class BadInput : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadInput, AnalyzerRefusesOrAnalysesSafely)
{
    const BadFile& c = GetParam();
    const support::TempFolder tmp("zarvio-badinput");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path file = Prepare(c, tmp.path);
    // Measured need: about 13 MiB resident; 52 MiB of address space beyond the sanitizer's, or
    // under 16 MiB in all without sanitizers.
    const RunResult r = RunProgram({ZARVIO_ANALYZE_PATH, file.string()}, tmp.path,
                                   kBaseSpace + (uint64_t{512} << 20), std::chrono::seconds(60));
    CheckOutcome(c, r);
    if (r.status == 0) {
        EXPECT_EQ(r.out.rfind("time_s,freq_hz,note,cents\n", 0), 0u) << r.out.substr(0, 200);
    }
}

TEST_P(BadInput, DesktopProgramRefusesOrPlaysSafely)
{
#if !defined(ZARVIO_APP_PATH)
    GTEST_SKIP() << "zarvio is not part of this build";
#else
    const BadFile& c = GetParam();
    const support::TempFolder tmp("zarvio-badinput");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path file = Prepare(c, tmp.path);
    // The program's own environment: no display, a private 0700 runtime folder.
    const fs::path runtime = tmp.path / "rt";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Measured need: about 54 MiB resident; 280 MiB of address space beyond the sanitizer's, or
    // 128 to 256 MiB in all without sanitizers (at 128 MiB Qt's painter waits for ever on a
    // worker thread it could not start).
    const RunResult r =
        RunProgram({ZARVIO_APP_PATH, "--headless", "--input", file.string(), "--seconds", "2"},
                   tmp.path, kBaseSpace + (uint64_t{1} << 30), std::chrono::seconds(60));
    CheckOutcome(c, r);
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// The sanitizer's limits reach the child through the environment it inherits.
static const bool kLimitsSet = [] {
    if (kSanitizerLimits[0] != '\0') {
        std::string options = kSanitizerLimits;
        if (const char* old = std::getenv("ASAN_OPTIONS"))
            options = std::string(old) + ":" + options;
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    return true;
}();
