// The command-line parser; see Options.h.
//
// Sections:
//   ---- the parts of an argument
//   ---- the command line
//   ---- the usage text
//   ---- control lines
#include "programs/zarvio/Options.h"

#include "analysis/Transposition.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace zarvio {

// ---------------------------------------------------------------- the parts of an argument

namespace {

// A whole decimal number in [lo, hi] and nothing else (no sign, no spaces, no suffix).
bool ParseBounded(std::string_view text, int lo, int hi, int& value)
{
    // For an int, from_chars accepts a leading minus, so "-0" would pass a range that starts at 0;
    // the first character must therefore be a digit. Leading zeros are accepted: "007" gives 7.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return false;
    }
    int parsed = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    // A number too large for int, such as 99999999999, sets ec; trailing text, as in "3x", leaves
    // ptr short of end; the last two tests apply the range. The output is written after all of
    // them, so a refused text leaves the caller's field as it was.
    if (ec != std::errc() || ptr != end || parsed < lo || parsed > hi) {
        return false;
    }
    value = parsed;
    return true;
}

// The result is built afresh, so options read before the error do not reach the caller: an Error
// result carries default Options beside its message.
ParseResult Fail(std::string message)
{
    ParseResult result;
    result.status = ParseStatus::Error;
    result.message = std::move(message);
    return result;
}

// An option's name and the value written after '=' in the same argument ("--scale=3").
struct Argument {
    // Both views point into the argument's own string, which has to outlive this struct.
    std::string_view name;
    std::string_view inlineValue;
    // Tells "--input=" (a value was given and it is empty) from "--input" (the value is the next
    // argument); inlineValue is empty in both.
    bool hasInline = false;
};

// The split is at the first '=', so a value may contain more of them: "--input=a=b.wav" gives the
// name "--input" and the value "a=b.wav". Without '=' the whole argument is the name.
Argument SplitArgument(std::string_view arg)
{
    Argument split{arg, {}, false};
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
        split.name = arg.substr(0, eq);
        split.inlineValue = arg.substr(eq + 1);
        split.hasInline = true;
    }
    return split;
}

// The options that take no value, and the field each sets.
struct Flag {
    std::string_view name;
    // A pointer to member, so that the constant table names a field without being tied to one
    // Options object; FlagOf applies it to the object being filled.
    bool Options::*field;
};
// A new bool option needs a row here as well as its field in Options: ParseOptions reports a name
// found neither here nor in TakesValue as unknown.
constexpr Flag kFlags[] = {
    {"--list-devices", &Options::listDevices},
    {"--diagnostics", &Options::diagnostics},
    {"--headless", &Options::headless},
    {"--play-tones", &Options::playTones},
    {"--loop-report", &Options::loopReport},
    {"--verbose", &Options::verbose},
    {"--help", &Options::help},
    {"--version", &Options::version},
};

// The field the flag name sets; null when name is no flag.
bool* FlagOf(std::string_view name, Options& o)
{
    for (const Flag& flag : kFlags) {
        // The whole name has to match; a shortened "--verb" does not select "--verbose".
        if (flag.name == name) {
            // Points into o itself, so writing through it sets the option; it is valid as long as
            // o is.
            return &(o.*flag.field);
        }
    }
    return nullptr;
}

// This list and the branches of SetValue must agree. A name added here without a branch of its own
// there would reach the last branch and be stored in snapshotFile.
bool TakesValue(std::string_view name)
{
    return name == "--input" || name == "--device" || name == "--snapshot" || name == "--control" ||
           name == "--scale" || name == "--seconds" || name == "--gain" || name == "--record" ||
           name == "--temperament" || name == "--tonic" || name == "--scala" ||
           name == "--transpose";
}

// Sets the option name (one that TakesValue) from value; the failure when value does not fit.
std::optional<ParseResult> SetValue(std::string_view name, std::string_view value, Options& o)
{
    if (name == "--scale") {
        // The message spells out the limits by hand, as UsageText does, so a change to kMinScale
        // or kMaxScale has to be made in those texts too. Zero is refused, since in Options it
        // stands for no scale given.
        if (!ParseBounded(value, kMinScale, kMaxScale, o.scale)) {
            return Fail("--scale takes a whole number from 1 to 8, not '" + std::string(value) +
                        "'");
        }
    } else if (name == "--gain") {
        // All three gain fields are set each time, so a repeated option leaves nothing of the
        // earlier one: "--gain 12 --gain auto" ends with gainAuto true and gainDb back at -1.
        o.gainGiven = true;
        o.gainAuto = value == "auto";
        o.gainDb = -1;
        if (!o.gainAuto && !ParseBounded(value, 0, kMaxGainDb, o.gainDb)) {
            return Fail("--gain takes auto or a whole number of decibels from 0 to 30, not '" +
                        std::string(value) + "'");
        }
    } else if (name == "--temperament") {
        const auto kind = analysis::TemperamentFromKey(value);
        // A key that names the Scala kind is refused like an unknown one, because that kind needs
        // a file, which --scala supplies. This keeps Options::temperament free of Scala.
        if (!kind || *kind == analysis::TemperamentKind::Scala) {
            return Fail("--temperament takes equal, pythagorean, meantone4, meantone6, "
                        "werckmeister3, kirnberger3, vallotti, young or just, not '" +
                        std::string(value) + "'");
        }
        o.temperament = kind;
    } else if (name == "--tonic") {
        // The field is assigned before it is tested; on failure it holds no value, and the Options
        // around it are dropped with the error.
        o.tonic = analysis::PitchClassFromName(value);
        if (!o.tonic) {
            return Fail("--tonic takes a note from C to B (C, C#, Db, ... B), not '" +
                        std::string(value) + "'");
        }
    } else if (name == "--transpose") {
        const auto transposition = analysis::TranspositionFromKey(value);
        if (!transposition) {
            return Fail("--transpose takes c, bb, eb, f, g, a, octave-up or octave-down, not '" +
                        std::string(value) + "'");
        }
        // The lookup yields an optional that holds a pointer-like entry, hence the two
        // dereferences; the semitone count alone is kept.
        o.transposition = (*transposition)->semitones;
    } else if (name == "--seconds") {
        if (!ParseBounded(value, 1, kMaxSeconds, o.seconds)) {
            return Fail("--seconds takes a whole number from 1 to 86400, not '" +
                        std::string(value) + "'");
        }
    } else {
        // In these text fields empty means that the option was not given, so "--record=" would
        // pass unnoticed as no recording if it were accepted.
        if (value.empty()) {
            return Fail(std::string(name) + " needs a non-empty value");
        }
        // Reached by the six options that store their text unchanged. --snapshot is the one not
        // named in the chain: it is what remains after the other five.
        std::string& target = name == "--input"     ? o.inputFile
                              : name == "--device"  ? o.deviceName
                              : name == "--control" ? o.controlFile
                              : name == "--record"  ? o.recordFile
                              : name == "--scala"   ? o.scalaFile
                                                    : o.snapshotFile;
        target = std::string(value);
    }
    // No value means success here; a value is the error to return to the caller.
    return std::nullopt;
}

// What the options cannot ask for together.
std::optional<ParseResult> RefuseTogether(const Options& o)
{
    // The checks look at the finished Options and not at the arguments, so the order in which the
    // two options were written makes no difference.
    if (!o.inputFile.empty() && !o.deviceName.empty()) {
        return Fail("--input and --device cannot be used together");
    }
    if (!o.scalaFile.empty() && o.temperament) {
        return Fail("--scala and --temperament both choose the temperament: give one");
    }
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------- the command line

ParseResult ParseOptions(const std::vector<std::string>& args)
{
    ParseResult result;
    Options& o = result.options;
    // Each turn handles one option; an option whose value is the next argument moves i past that
    // value as well. A repeated option overwrites the earlier value, so the last one counts.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            // The message names the first argument after "--", even when more follow. A "--" at
            // the very end is accepted and goes on to the checks below the loop.
            if (i + 1 < args.size()) {
                return Fail("unexpected argument: " + args[i + 1]);
            }
            break;
        }
        // Refuses empty arguments, bare words and single-dash forms such as "-h". The length is
        // tested as well as the prefix, so whatever passes has at least one character after the
        // dashes.
        if (arg.size() < 3 || arg.substr(0, 2) != "--") {
            return Fail("unexpected argument: " + args[i]);
        }
        const Argument option = SplitArgument(arg);
        if (bool* flag = FlagOf(option.name, o)) {
            // A flag can be switched on but not off from the command line: "--headless=0" is an
            // error and not a way to say false.
            if (option.hasInline) {
                return Fail(std::string(option.name) + " takes no value");
            }
            *flag = true;
            continue;
        }
        if (!TakesValue(option.name)) {
            return Fail("unknown option: " + std::string(option.name));
        }
        std::string_view value;
        if (option.hasInline) {
            value = option.inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so "--input --headless" makes
            // "--headless" the file name and does not set the flag. The increment keeps the loop
            // from reading the value again as an option.
            value = args[++i];
        } else {
            return Fail(std::string(option.name) + " needs a value");
        }
        if (std::optional<ParseResult> failed = SetValue(option.name, value, o)) {
            return *failed;
        }
    }
    // Runs before help and version are looked at, so "--help --input a --device b" is an error and
    // not a request for help.
    if (std::optional<ParseResult> failed = RefuseTogether(o)) {
        return *failed;
    }
    if (o.help) {
        result.status = ParseStatus::Help;
    } else if (o.version) {
        result.status = ParseStatus::Version;
    }
    return result;
}

// Copies the arguments into strings and leaves the work to the overload above. With argc 0 or 1
// the list is empty and the result is Run with default Options.
ParseResult ParseOptions(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        // A null entry becomes an empty string, as building a std::string from null is undefined.
        // The parser then refuses it, either as an unexpected argument or as an unfit value.
        args.emplace_back(argv[i] ? argv[i] : "");
    }
    return ParseOptions(args);
}

// ---------------------------------------------------------------- the usage text

std::string UsageText()
{
    // The limits and the names of temperaments and transpositions are plain text here and again in
    // SetValue's messages; nothing ties them to the constants, so a change has to be made in each
    // place.
    return "Usage: zarvio [OPTION]...\n"
           "A chromatic tuner: listens to the microphone and shows the pitch it hears.\n"
           "\n"
           "  --input FILE       play an audio file as the microphone, at real-time pace\n"
           "  --device NAME      capture from the input device of that name\n"
           "  --list-devices     print the names of the input devices and exit\n"
           "  --scale N          show the screen at N times its size (1 to 8)\n"
           "  --diagnostics      show the Test menu\n"
           "  --headless         no window on screen; print every readout on standard output\n"
           "  --seconds N        quit after N seconds\n"
           "  --gain DB|auto     input sensitivity for this run: 0 to 30 dB, or auto (the\n"
           "                     default: chosen as the sound goes)\n"
           "  --temperament NAME the notes' tuning for this run: equal, pythagorean,\n"
           "                     meantone4, meantone6, werckmeister3, kirnberger3, vallotti,\n"
           "                     young or just\n"
           "  --tonic NOTE       the temperament's tonic for this run, C to B (C#, Db, ...)\n"
           "  --scala FILE       a 12-note scale file (.scl) as the temperament for this run\n"
           "  --transpose KEY    note names for a transposing instrument for this run: c, bb,\n"
           "                     eb, f, g, a, octave-up or octave-down\n"
           "  --snapshot FILE    save the screen as a PNG picture at exit\n"
           "  --record FILE      record what the tuner hears into FILE (FLAC) until it quits\n"
           "  --control FILE     read commands from FILE ('-': standard input), one a line:\n"
           "                     'tap X Y' (drawing-area pixels), 'command ID', 'quit'\n"
           "  --play-tones       with --headless, play tones through the sound output\n"
           "  --loop-report      print the longest gap between event-loop turns at exit\n"
           "  --verbose          let the sound libraries print their own messages (the\n"
           "                     'ALSA lib ...' lines of a machine without a sound card);\n"
           "                     ZARVIO_VERBOSE=1 in the environment does the same\n"
           "  --help             print this help and exit\n"
           "  --version          print the version and exit\n";
}

// ---------------------------------------------------------------- control lines

ControlCommand ParseControlLine(const std::string& line)
{
    ControlCommand c;
    // Tested before the length and the bytes, so a '#' line is skipped even when it is longer than
    // kMaxControlLine or holds non-ASCII text.
    if (line.empty() || line.front() == '#') {
        return c;
    }
    // Fills c and returns a copy of it, so that each refusal below is a single return statement.
    auto malformed = [&c](std::string why) {
        c.kind = ControlCommand::Kind::Malformed;
        c.message = std::move(why);
        return c;
    };
    // This message and the next leave the line out, since at this point it may be very long or
    // hold bytes unfit to print.
    if (line.size() > static_cast<size_t>(kMaxControlLine)) {
        return malformed("line longer than 256 bytes");
    }
    // Printable ASCII only, so that the messages below can quote the line.
    for (const char ch : line) {
        // Tabs fall below 0x20 and are refused, and so is the carriage return that a file with
        // CRLF line ends leaves on each line.
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7e) {
            return malformed("control character or non-ASCII byte in the line");
        }
    }
    // The words are views into the line and stay valid for the whole call; no text is copied.
    std::vector<std::string_view> words;
    std::string_view rest = line;
    for (;;) {
        const size_t space = rest.find(' ');
        words.push_back(rest.substr(0, space));
        // An empty word shows a space at the start, at the end or next to another: "quit " splits
        // into "quit" and an empty word and is refused.
        if (words.back().empty()) {
            return malformed("stray space in '" + line + "'");
        }
        if (space == std::string_view::npos) {
            break;
        }
        rest = rest.substr(space + 1);
    }
    // The word count is part of each match, so "quit now" and "tap 5" reach the last branch and
    // are reported as unknown commands.
    if (words[0] == "quit" && words.size() == 1) {
        c.kind = ControlCommand::Kind::Quit;
    } else if (words[0] == "tap" && words.size() == 3) {
        // The kind is set after both numbers pass. "tap 5 999" has already stored x = 5 when y is
        // refused, so callers must go by kind and not by the coordinates.
        if (!ParseBounded(words[1], 0, 239, c.x) || !ParseBounded(words[2], 0, 267, c.y)) {
            return malformed("tap takes X 0..239 and Y 0..267, not '" + line + "'");
        }
        c.kind = ControlCommand::Kind::Tap;
    } else if (words[0] == "command" && words.size() == 2) {
        if (!ParseBounded(words[1], 1, 65535, c.id)) {
            return malformed("command takes an ID from 1 to 65535, not '" + line + "'");
        }
        c.kind = ControlCommand::Kind::Command;
    } else {
        return malformed("unknown command '" + line + "' (tap X Y, command ID, quit)");
    }
    return c;
}

} // namespace zarvio
