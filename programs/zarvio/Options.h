// The desktop program's command line: what to listen to, how to show it and when to stop. Pure
// standard library, so that the parser can be tested and fuzzed without Qt; any thread.
#pragma once

#include "analysis/Temperament.h"
#include "common/Version.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvio {

inline constexpr const char* kProgramVersionLine = "zarvio " ZARVIO_VERSION;
inline constexpr int kMinScale = 1;
inline constexpr int kMaxScale = 8;
inline constexpr int kMaxSeconds = 24 * 60 * 60; // a day; longer runs need no time limit
inline constexpr int kMaxGainDb = 30;

struct Options {
    std::string inputFile;    // --input: an audio file played as the microphone; empty: none
    std::string deviceName;   // --device: capture device by name; empty: the default input
    std::string snapshotFile; // --snapshot: PNG of the composed screen saved at exit
    std::string controlFile;  // --control: commands read line by line ("-": standard input)
    std::string recordFile;   // --record: the run's take, a FLAC file of what the tuner hears
    int scale = 0;            // --scale 1..8; 0: chosen from the screen
    int seconds = 0;          // --seconds 1..86400; 0: run until quit
    // --gain DB|auto: the input sensitivity for this run; none given: the window's saved choice
    // (Auto when there is none), Auto for a headless run.
    bool gainGiven = false;
    bool gainAuto = false;
    int gainDb = -1; // --gain 0..30; -1 with Auto or none given
    // --temperament, --tonic, --scala and --transpose, for this run; unset: as chosen in the
    // window last time. The temperament is never Scala (--scala names the file instead).
    std::optional<analysis::TemperamentKind> temperament;
    std::optional<int> tonic; // pitch class 0 (C) .. 11 (B)
    std::string scalaFile;
    std::optional<int> transposition; // written minus sounding NoteNumber
    bool listDevices = false;         // --list-devices: print the capture devices and exit
    bool diagnostics = false;         // --diagnostics: show the Test menu button
    bool headless = false;   // --headless: no window on screen, readouts on standard output
    bool playTones = false;  // --play-tones: headless runs play through the sound output too
    bool loopReport = false; // --loop-report: the event loop's longest gap on stderr at exit
    bool verbose = false;    // --verbose: the sound libraries' own messages on stderr
    bool help = false;
    bool version = false;
};

enum class ParseStatus {
    Run,     // start the program with the options
    Help,    // print UsageText() on standard output, exit 0
    Version, // print kProgramVersionLine on standard output, exit 0
    Error,   // print message and UsageText() on standard error, exit 2
};

struct ParseResult {
    ParseStatus status = ParseStatus::Run;
    Options options;
    std::string message; // for Error: what was wrong, one line
};

inline constexpr int kUsageExitStatus = 2;

// Parses argv[1..argc-1]. Options take their value as the next argument or after '='
// ("--scale 3", "--scale=3"); a lone "--" ends the options and anything after it is an error, as
// is any argument that is not an option (the program takes no file operands). argv may hold any
// bytes. Any malformed argument makes the whole line an error; otherwise --help wins over
// --version and both over running.
ParseResult ParseOptions(int argc, const char* const* argv);
ParseResult ParseOptions(const std::vector<std::string>& args); // args exclude the program name

// The usage message, several lines ending in a newline.
std::string UsageText();

// One line of a --control input: "tap X Y" (drawing-area pixels, X 0..239, Y 0..267),
// "command ID" (1..65535) or "quit"; words are separated by single spaces, with nothing before
// the first or after the last. A blank line or one starting with '#' is Skip.
struct ControlCommand {
    enum class Kind { Skip, Tap, Command, Quit, Malformed };
    Kind kind = Kind::Skip;
    int x = 0;
    int y = 0;
    int id = 0;
    std::string message; // for Malformed: what was wrong, one line
};
inline constexpr int kMaxControlLine = 256; // bytes without the newline; longer lines are refused
ControlCommand ParseControlLine(const std::string& line);

} // namespace zarvio
