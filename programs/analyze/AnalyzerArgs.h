// zarvio-analyze's command line: the arguments after the program's name made into the run's
// options, and the --help text.
#pragma once

#include "app/Analyzer.h"
#include "common/ErrorCodes.h"
#include "common/Version.h"

#include <string>

namespace analyze {

inline constexpr const char* kAnalyzerVersion = "zarvio-analyze " ZARVIO_VERSION;
inline constexpr const char* kAnalyzerUsage =
    "usage: zarvio-analyze [--mode MODE] [--a4 HZ] [--gain DB|auto] [--format csv|text] [--notes]\n"
    "                      [--summary] [--temperament NAME] [--tonic NOTE] [--scala FILE.scl]\n"
    "                      [--transpose KEY] [--plot OUT.png|OUT.svg|OUT.pdf] [--theme "
    "light|dark]\n"
    "                      FILE...";

struct AnalyzerArgs {
    int code = common::kErrBadArgument; // common::kOk once every argument is taken
    std::string error;                  // otherwise why the arguments are refused
    app::AnalyzerOptions options;
};

// Parses the arguments after the program name. --help and --version need no FILE; --plot takes
// one FILE only.
AnalyzerArgs ParseAnalyzerArgs(int argc, const char* const* argv);

// The --help text, ending in a newline.
std::string AnalyzerHelp();

} // namespace analyze
