// zarvio-analyze [--mode MODE] [--a4 HZ] [--format csv|text] FILE
// Plays FILE (or a WAV on standard input for "-") through the tuner engine on a simulated clock,
// with no screen, no sound output and no settings, and prints one row per analysed frame.
#include "app/Analyzer.h"
#include "platform/fake/NullOutputDevice.h"
#include "platform/fake/SimulatedClock.h"
#include "platform/sndfile/FileCaptureDevice.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const app::AnalyzerArgs args = app::ParseAnalyzerArgs(argc - 1, argv + 1);
    if (!args.ok) {
        std::fprintf(stderr, "zarvio-analyze: %s\n%s\n", args.error.c_str(), app::kAnalyzerUsage);
        return 2;
    }
    if (args.options.help) {
        std::cout << app::AnalyzerHelp();
        return 0;
    }
    if (args.options.version) {
        std::cout << app::kAnalyzerVersion << '\n';
        return 0;
    }

    const std::string& file = args.options.file;
    const std::string shown = file == "-" ? std::string("standard input") : file;
    platform::SimulatedClock clock;
    platform::FileCaptureDevice input(clock, file);
    platform::NullOutputDevice output(clock);
    const auto ended = [&input] { return input.endOfFile(); };
    const app::AnalyzerRunResult result =
        app::RunAnalyzer(args.options, clock, input, output, ended, std::cout);
    if (result.code != 0) {
        std::string reason = input.errorText();
        if (reason.empty())
            reason = result.error;
        if (reason.rfind(file + ": ", 0) == 0)
            reason.erase(0, file.size() + 2); // the file is named once, in front

        std::fprintf(stderr, "zarvio-analyze: %s: %s\n", shown.c_str(), reason.c_str());
        return 1;
    }
    if (!std::cout) {
        std::fprintf(stderr, "zarvio-analyze: cannot write the results\n");
        return 1;
    }
    return 0;
}
