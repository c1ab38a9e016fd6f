// Any bytes as a command line (arguments split at NUL bytes) for the desktop program's option
// parser and the offline analyzer's: neither crashes, what they accept lies in the documented
// ranges, and an error always says what was wrong. The desktop parser's pointer and vector forms
// agree. The input's first bytes also make an analyzer row, which formats to one whole line.
#include "programs/zarvio/Options.h"
#include "tests/fuzz/FuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if TUNER_FUZZ_ANALYZER
#include "analysis/NoteMath.h"
#include "programs/analyze/AnalyzerArgs.h"
#include "tuning/Mode.h"

#include <cmath>
#include <cstring>
#endif

namespace {

std::vector<std::string> SplitAtNul(const uint8_t* data, size_t size)
{
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty()) {
        args.push_back(current);
    }
    return args;
}

void CheckDesktop(const std::vector<std::string>& args)
{
    using fuzz::Check;
    // argv[0] is the program's name and is not parsed.
    std::vector<const char*> argv{"zarvio"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    const zarvio::ParseResult fromArgv =
        zarvio::ParseOptions(static_cast<int>(argv.size()), argv.data());
    const zarvio::ParseResult fromVector = zarvio::ParseOptions(args);

    // Arguments with NUL bytes inside cannot come through argv; the split never makes them.
    Check(fromArgv.status == fromVector.status, "argv and vector forms disagree");
    Check(fromArgv.message == fromVector.message, "argv and vector messages differ");
    const zarvio::Options& o = fromVector.options;
    switch (fromVector.status) {
    case zarvio::ParseStatus::Error:
        Check(!fromVector.message.empty(), "an error without a message");
        break;
    case zarvio::ParseStatus::Run:
        Check(o.scale == 0 || (o.scale >= zarvio::kMinScale && o.scale <= zarvio::kMaxScale),
              "scale out of range");
        Check(o.seconds >= 0 && o.seconds <= zarvio::kMaxSeconds, "seconds out of range");
        Check(!o.help && !o.version, "help or version asked for, yet run");
        break;
    case zarvio::ParseStatus::Help:
        Check(o.help, "Help without --help");
        break;
    case zarvio::ParseStatus::Version:
        Check(o.version && !o.help, "Version without --version, or with --help");
        break;
    }
}

#if TUNER_FUZZ_ANALYZER
void CheckAnalyzer(const std::vector<std::string>& args)
{
    using fuzz::Check;
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    const analyze::AnalyzerArgs parsed =
        analyze::ParseAnalyzerArgs(static_cast<int>(argv.size()), argv.data());
    if (parsed.code != common::kOk) {
        Check(!parsed.error.empty(), "analyzer refused the arguments without saying why");
        return;
    }
    const app::AnalyzerOptions& o = parsed.options;
    // An empty argument is taken as the FILE and fails only when opened.
    bool emptyArgument = false;
    for (const std::string& a : args) {
        emptyArgument = emptyArgument || a.empty();
    }
    Check(o.help || o.version || !o.file.empty() || emptyArgument, "analyzer accepted no FILE");
    Check(analysis::IsA4InRange(o.a4Hz), "analyzer A4 out of range");
    Check(o.mode != tuning::Mode::Custom1 && o.mode != tuning::Mode::Custom2,
          "analyzer mode is a custom tuning, which has no --mode name");
}

void CheckRow(const uint8_t* data, size_t size)
{
    using fuzz::Check;
    fuzz::FuzzInput input(data, size);
    app::AnalyzerRow row;
    // Times of any recording up to a year; frequency and cents up to a million, or not finite.
    row.timeS = static_cast<double>(input.u32() % (366u * 24 * 3600 * 100)) / 100.0;
    const uint32_t freqBits = input.u32();
    const uint32_t centsBits = input.u32();
    std::memcpy(&row.freqHz, &freqBits, sizeof row.freqHz);
    std::memcpy(&row.cents, &centsBits, sizeof row.cents);
    // The line has room for any frequency and cents the engine can report, not for 1e30.
    const auto plausible = [](float v) { return !std::isfinite(v) || std::fabs(v) < 1e6f; };
    if (!plausible(row.freqHz) || !plausible(row.cents)) {
        return;
    }
    const uint8_t flags = input.byte();
    row.yields = (flags & 1) != 0;
    input.bytes(row.note, 3);
    row.note[3] = '\0';
    for (const app::AnalyzerFormat format : {app::AnalyzerFormat::Csv, app::AnalyzerFormat::Text}) {
        const std::string line = app::FormatAnalyzerRow(row, format);
        const size_t end = line.find('\n');
        Check(end != std::string::npos, "row without its newline");
        if (std::strchr(row.note, '\n') == nullptr) {
            Check(end + 1 == line.size(), "row of more than one line");
        }
    }
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> args = SplitAtNul(data, size);
    CheckDesktop(args);
#if TUNER_FUZZ_ANALYZER
    CheckAnalyzer(args);
    CheckRow(data, size);
#endif
    return 0;
}
