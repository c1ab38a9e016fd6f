/*
 * Turns the command line into analyzer options, or into an error text for the first thing that
 * does not fit, and builds the help text. ParseAnalyzerArgs walks the arguments once, checking
 * each value as it meets it; rules that involve several options wait until the walk is over, so
 * the order of the options does not matter to them. The small parsers and key lists in front serve
 * that walk and its messages. No file is opened here: paths are only stored for the program to use
 * later.
 */
#include "programs/analyze/AnalyzerArgs.h"

#include "analysis/NoteMath.h"
#include "analysis/Temperament.h"
#include "analysis/Transposition.h"
#include "audio/SoundIn.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace analyze {

namespace {

// A picture's path ends in .png, .svg or .pdf (either case), with a name in front.
bool PlotPathFits(std::string_view path)
{
    // Four characters of suffix and at least one of name: "a.png" has 5 and fits, ".png" has 4 and
    // does not. This also keeps the substr below in range and name non-empty for back().
    if (path.size() < 5)
        return false;
    std::string suffix(path.substr(path.size() - 4));
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (char& c : suffix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string_view name = path.substr(0, path.size() - 4);
    // A name that ends in a slash is a folder with a bare suffix behind it, so "out/.png" is
    // refused.
    return (suffix == ".png" || suffix == ".svg" || suffix == ".pdf") && name.back() != '/';
}

bool ParseA4(const char* text, float& a4)
{
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // refuse a good number.
    errno = 0;
    const double value = std::strtod(text, &end);
    // In order: no number at all, something left behind it ("440Hz" stops at the H), a number
    // outside double's range, a pitch outside the accepted range. a4 keeps its old value in each
    // case.
    if (end == text || *end != '\0' || errno != 0 || !analysis::IsA4InRange(value))
        return false;
    a4 = static_cast<float>(value);
    return true;
}

// "equal, pythagorean, ..." for the messages: every built-in temperament's key.
std::string TemperamentKeys()
{
    std::string keys;
    for (const analysis::TemperamentName& n : analysis::TemperamentNames()) {
        // The scale file kind has no key to offer here, since it is chosen with --scala and
        // refused by --temperament.
        if (n.kind == analysis::TemperamentKind::Scala)
            continue;
        keys += keys.empty() ? "" : ", ";
        keys += n.key;
    }
    return keys;
}

std::string TranspositionKeys()
{
    std::string keys;
    for (const analysis::Transposition& t : analysis::Transpositions()) {
        // The separator goes before each key but the first, so the list has no trailing comma.
        keys += keys.empty() ? "" : ", ";
        keys += t.key;
    }
    return keys;
}

} // namespace

// argv must start at the first real argument, without the program's name, because the walk begins
// at index 0. An option given twice keeps its last value, while file names add up. Each error
// returns at once with its text, before code is set to kOk.
AnalyzerArgs ParseAnalyzerArgs(int argc, const char* const* argv)
{
    AnalyzerArgs args;
    app::AnalyzerOptions& o = args.options;
    // Kept apart from the options until the walk ends, because building the temperament also needs
    // the tonic, which may come later on the line.
    analysis::TemperamentKind temperamentKind = analysis::TemperamentKind::Equal;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Has to name every option whose branch below reads argv[++i]; one left out would read
        // past the last argument when it stands at the end. The next argument is taken as the
        // value whatever it looks like, so "--plot --notes" is refused as a picture's name and
        // does not switch on the notes.
        const bool takesValue = arg == "--mode" || arg == "--a4" || arg == "--format" ||
                                arg == "--plot" || arg == "--gain" || arg == "--theme" ||
                                arg == "--temperament" || arg == "--tonic" || arg == "--scala" ||
                                arg == "--transpose";
        if (takesValue && i + 1 >= argc) {
            args.error = std::string(arg) + " needs a value";
            return args;
        }
        if (arg == "--help" || arg == "-h") {
            // The walk goes on after --help and --version, so a wrong option behind them is still
            // an error.
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--mode") {
            const std::string_view value = argv[++i];
            const std::optional<tuning::Mode> mode = app::AnalyzerModeOfName(value);
            if (mode)
                o.mode = *mode;
            else {
                args.error = "unknown mode '" + std::string(value) +
                             "' (guitar, violin, viola, cello, general, singing)";
                return args;
            }
        } else if (arg == "--a4") {
            // The increment has happened by the time the message is built, so argv[i] there is the
            // refused value and not the option.
            if (!ParseA4(argv[++i], o.a4Hz)) {
                args.error =
                    "--a4 takes a frequency from 430 to 450 Hz, not '" + std::string(argv[i]) + "'";
                return args;
            }
        } else if (arg == "--gain") {
            const std::string_view value = argv[++i];
            if (value == "auto") {
                o.gainMode = audio::SoundIn::GainMode::Auto;
                // Leaves gainDb alone: after "--gain 6 --gain auto" it is still 6, and gainMode
                // tells that it does not apply.
                continue;
            }
            int db = -1;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), db);
            // from_chars would accept a minus sign, so the first character must be a digit; the
            // empty test comes first because value[0] needs a character. "12x" fails as end stops
            // at the x, "1.5" as it stops at the point, and a number too large for int by ec.
            if (value.empty() || value[0] < '0' || value[0] > '9' || ec != std::errc() ||
                end != value.data() + value.size() || db > audio::SoundIn::kMaxGainDb) {
                args.error = "--gain takes auto or a whole number of decibels from 0 to 30, not '" +
                             std::string(value) + "'";
                return args;
            }
            o.gainMode = audio::SoundIn::GainMode::Fixed;
            o.gainDb = db;
        } else if (arg == "--format") {
            const std::string_view value = argv[++i];
            if (value == "csv") {
                o.format = app::AnalyzerFormat::Csv;
            } else if (value == "text") {
                o.format = app::AnalyzerFormat::Text;
            } else {
                args.error = "unknown format '" + std::string(value) + "' (csv or text)";
                return args;
            }
        } else if (arg == "--notes") {
            o.notes = true;
        } else if (arg == "--theme") {
            const std::string_view value = argv[++i];
            if (value == "light") {
                o.theme = app::AnalyzerTheme::Light;
            } else if (value == "dark") {
                o.theme = app::AnalyzerTheme::Dark;
            } else {
                args.error = "unknown theme '" + std::string(value) + "' (light or dark)";
                return args;
            }
        } else if (arg == "--summary") {
            o.summary = true;
        } else if (arg == "--temperament") {
            const std::string_view value = argv[++i];
            const std::optional<analysis::TemperamentKind> kind =
                analysis::TemperamentFromKey(value);
            // The key lookup may also yield the scale file kind, which means nothing without a
            // file, so it gets the same message as an unknown name.
            if (!kind || *kind == analysis::TemperamentKind::Scala) {
                args.error = "unknown temperament '" + std::string(value) + "' (" +
                             TemperamentKeys() + "; --scala FILE for a scale file)";
                return args;
            }
            temperamentKind = *kind;
        } else if (arg == "--tonic") {
            const std::string_view value = argv[++i];
            const std::optional<int> tonic = analysis::PitchClassFromName(value);
            if (!tonic) {
                args.error = "--tonic takes a note from C to B (C, C#, Db, ... B), not '" +
                             std::string(value) + "'";
                return args;
            }
            o.tonic = *tonic;
        } else if (arg == "--scala") {
            o.scalaPath = argv[++i];
            // An empty path stands for "no scale file" in the check after the walk, so accepting
            // one would silently ignore the option.
            if (o.scalaPath.empty()) {
                args.error = "--scala needs a file name";
                return args;
            }
        } else if (arg == "--transpose") {
            const std::string_view value = argv[++i];
            const auto transposition = analysis::TranspositionFromKey(value);
            if (!transposition) {
                args.error = "unknown transposition '" + std::string(value) + "' (" +
                             TranspositionKeys() + ")";
                return args;
            }
            // Only the shift in semitones is kept, not the key it was chosen by.
            o.transposition = (*transposition)->semitones;
        } else if (arg == "--plot") {
            const std::string_view value = argv[++i];
            if (!PlotPathFits(value)) {
                args.error =
                    "--plot writes a .png, .svg or .pdf file, not '" + std::string(value) + "'";
                return args;
            }
            // Stored as typed; the lower case was only for comparing the suffix.
            o.plotPath = value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            args.error = "unknown option '" + std::string(arg) + "'";
            return args;
        } else {
            // Standard input is used up by the first reading. Ordinary files may be repeated, and
            // each mention is kept.
            if (arg == "-" && std::find(o.files.begin(), o.files.end(), "-") != o.files.end()) {
                args.error = "standard input (-) can be read only once";
                return args;
            }
            o.files.emplace_back(arg);
        }
    }
    // --help and --version need no file, so an empty list passes this point only with one of them.
    if (o.files.empty() && !o.help && !o.version) {
        args.error = "no FILE given";
        return args;
    }
    // PlotPathFits lets no empty path through, so a non-empty one means that --plot was given.
    if (!o.plotPath.empty() && o.files.size() > 1) {
        args.error = "--plot draws one FILE, not " + std::to_string(o.files.size());
        return args;
    }
    // Either option alone takes several files; only the two together are held to one.
    if (o.notes && o.summary && o.files.size() > 1) {
        args.error = "--notes with --summary takes one FILE, not " + std::to_string(o.files.size());
        return args;
    }
    // Equal is what the kind starts as, so another kind here can only come from --temperament.
    if (!o.scalaPath.empty() && temperamentKind != analysis::TemperamentKind::Equal) {
        args.error = "--scala and --temperament both choose the temperament: give one";
        return args;
    }
    // With --help or --version the list may be empty, and front() needs an element.
    if (!o.files.empty())
        o.file = o.files.front();
    // A scale file's temperament comes once the program has read it.
    o.temperament = analysis::BuiltInTemperament(temperamentKind, o.tonic);
    // Reached only when every check has passed.
    args.code = common::kOk;
    return args;
}

// The ranges, names and defaults in this text are written out by hand and not taken from the
// parser, so a change to an option above needs the same change here.
std::string AnalyzerHelp()
{
    // The usage line is made a std::string first so that + can join the literals to it; the
    // compiler has already merged those into one.
    return std::string(kAnalyzerUsage) +
           "\n\n"
           "Analyses a recording with the tuner's own frame cycle and prints, for every analysed\n"
           "frame, its time, the frequency found, the target note and the cents off it.\n\n"
           "  FILE...          any sound files libsndfile reads; - reads a WAV from standard\n"
           "                   input. Several files are analysed side by side and reported in\n"
           "                   the order given, each row starting with its file's name.\n"
           "  --mode MODE      guitar, violin, viola, cello, general (default) or singing\n"
           "  --a4 HZ          the A4 reference, 430 to 450 (default 440)\n"
           "  --gain DB|auto   the input sensitivity, 0 to 30 dB (default 0: as recorded), or\n"
           "                   auto: chosen as the recording goes, as the window does\n"
           "  --format FORMAT  csv (default) or text\n"
           "  --notes          one row per held note: start, end, note, median cents, the 10th\n"
           "                   and 90th percentiles of the cents, median frequency, frames\n"
           "  --summary        the take's summary instead of the frames (after the notes with\n"
           "                   --notes, one FILE): the notes within 5 and 10 cents, the mean\n"
           "                   deviation, the drift over the take, each pitch class's tendency\n"
           "  --temperament NAME  the notes' tuning: equal (default), pythagorean, meantone4\n"
           "                   (1/4-comma), meantone6 (1/6-comma), werckmeister3, kirnberger3,\n"
           "                   vallotti, young or just (just intonation, major); the cents are\n"
           "                   then counted from each note's tempered pitch\n"
           "  --tonic NOTE     the temperament's tonic, C (default) to B: C, C#, Db, ... B\n"
           "  --scala FILE     a 12-note scale file (.scl) as the temperament, on the tonic\n"
           "  --transpose KEY  note names for a transposing instrument: c (default), bb, eb,\n"
           "                   f, g, a, octave-up or octave-down; the pitch is not changed\n"
           "  --plot OUT       also draws the pitch over time, each note in a lane of its own,\n"
           "                   into OUT.png, OUT.svg or OUT.pdf (one FILE), as wide as the take\n"
           "                   needs, with the title and the summary at the top\n"
           "  --theme THEME    the picture's colours: light (default, for print) or dark\n"
           "  --help           this text\n"
           "  --version        the version\n\n"
           "Exit status: 0 done, 1 a file cannot be read (the others are still reported), the\n"
           "scale file cannot be read or the picture cannot be written, 2 wrong usage.\n";
}

} // namespace analyze
