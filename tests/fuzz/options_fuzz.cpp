// Any bytes as a command line (arguments split at NUL bytes) for the desktop program's option
// parser: it never crashes, and what it accepts lies in the documented ranges; an error always
// says what was wrong. The pointer form and the vector form agree.
#include "platform/qt/Options.h"
#include "tests/fuzz/FuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if TUNER_FUZZ_ANALYZER
#include "app/Analyzer.h"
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
    const platform::ParseResult fromArgv =
        platform::ParseOptions(static_cast<int>(argv.size()), argv.data());
    const platform::ParseResult fromVector = platform::ParseOptions(args);

    // Arguments with NUL bytes inside cannot come through argv; the split never makes them.
    Check(fromArgv.status == fromVector.status, "argv and vector forms disagree");
    Check(fromArgv.message == fromVector.message, "argv and vector messages differ");
    const platform::Options& o = fromVector.options;
    switch (fromVector.status) {
    case platform::ParseStatus::Error:
        Check(!fromVector.message.empty(), "an error without a message");
        break;
    case platform::ParseStatus::Run:
        Check(o.scale == 0 || (o.scale >= platform::kMinScale && o.scale <= platform::kMaxScale),
              "scale out of range");
        Check(o.seconds >= 0 && o.seconds <= platform::kMaxSeconds, "seconds out of range");
        Check(!o.help && !o.version, "help or version asked for, yet run");
        break;
    case platform::ParseStatus::Help:
        Check(o.help, "Help without --help");
        break;
    case platform::ParseStatus::Version:
        Check(o.version && !o.help, "Version without --version, or with --help");
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> args = SplitAtNul(data, size);
    CheckDesktop(args);
    return 0;
}
