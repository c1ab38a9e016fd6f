// The offline analyzer: options, the run of the engine over a recording, and its rows.
//
// Sections:
//   ---- modes, store, shell and observer
//   ---- rows of reports
//   ---- the rows' numbers
//   ---- options and help
//   ---- heading and rows
//   ---- runs
#include "app/Analyzer.h"

#include "analysis/NoteMath.h"
#include "analysis/PitchDetector.h"
#include "analysis/Transposition.h"
#include "app/TunerEngine.h"
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "common/ErrorCodes.h"
#include "common/PrintableText.h"
#include "gfx/NullBlitBuf.h"
#include "services/CommandIds.h"
#include "services/SettingsStore.h"
#include "services/Shell.h"
#include "views/NoteReadout.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string_view>

namespace app {

namespace {

// The live window's drawing area with its menu bar; nothing is shown, but the views are laid out
// as live.
constexpr int kAreaWidth = 240;
constexpr int kAreaHeight = 294;
// Longer than a capture turn: the last blocks of the recording reach the ring meanwhile.
constexpr uint32_t kSettleMs = 20;

// ---------------------------------------------------------------- modes, store, shell and observer

struct ModeName {
    const char* name;
    int command;
};
constexpr ModeName kModes[] = {
    {"guitar", services::kCmdGuitar},   {"violin", services::kCmdViolin},
    {"viola", services::kCmdViola},     {"cello", services::kCmdCello},
    {"general", services::kCmdGeneral}, {"singing", services::kCmdSinging},
};

// Keeps nothing: every run starts from the all-zero record, and a user's settings are never
// read or written.
class NoSettingsStore final : public services::SettingsStore {
public:
    int readValue(std::string_view, std::string_view, std::span<std::byte>,
                  std::size_t& bytesRead) override
    {
        bytesRead = 0;
        return common::kErrNotFound;
    }
    int writeValue(std::string_view, std::string_view, std::span<const std::byte>) override
    {
        return 0;
    }
};

// No window: boxes are kept as the run's error text, commands go straight to the engine.
class AnalyzerShell final : public services::Shell {
public:
    TunerEngine* engine = nullptr;
    std::string lastNotice;

    void noticeBox(const char*, const char* text) override
    {
        lastNotice = text;
        for (char& c : lastNotice) {
            if (c == '\n')
                c = ' ';
        }
    }
    void sendCommand(int id) override
    {
        if (engine)
            engine->command(id);
    }
    void setButtonCheck(int, bool) override {}
    void quit() override {}
    void processEvents() override {}
};

class RowWriter final : public EngineObserver {
public:
    RowWriter(const AnalyzerSink& sink, AnalyzerFormat format, uint32_t rate,
              const std::function<bool()>& inputEnded)
        : sink_(sink), format_(format), rate_(rate), inputEnded_(inputEnded)
    {
    }

    void frameAnalysed(const FrameReport& report) override
    {
        ++frames;
        if (!report.hasFrame)
            return; // the first analysis sees the empty spectrum, no frame of the recording
        // A frame is analysed one frame late, so by the time the padded last block reaches a
        // row the input has ended and its length is known.
        if (sink_.inputSamples && inputEnded_() && report.frameEndSample > sink_.inputSamples())
            return;
        const AnalyzerRow row = RowOfReport(report, rate_);
        // Kept before it is printed: the other way round GCC 12 reports a dangling pointer to
        // row in the copy (-Wdangling-pointer), a false report: nothing keeps a pointer to row
        // or to the printed line, and push_back copies the row.
        if (sink_.rows)
            sink_.rows->push_back(row);
        if (sink_.out) {
            char line[kAnalyzerRowBytes];
            if (!sink_.rowPrefix.empty())
                sink_.out->write(sink_.rowPrefix.data(),
                                 static_cast<std::streamsize>(sink_.rowPrefix.size()));
            sink_.out->write(line,
                             static_cast<std::streamsize>(FormatAnalyzerRow(row, format_, line)));
        }
        ++rows;
    }
    bool endWait() override { return inputEnded_(); }

    uint64_t rows = 0;
    uint64_t frames = 0;

private:
    const AnalyzerSink& sink_;
    AnalyzerFormat format_;
    uint32_t rate_;
    const std::function<bool()>& inputEnded_;
};

} // namespace

// ---------------------------------------------------------------- rows of reports

AnalyzerRow RowOfReport(const FrameReport& report, uint32_t rate)
{
    AnalyzerRow row;
    if (report.frameEndSample > 0 && rate > 0)
        row.timeS = static_cast<double>(report.frameEndSample - 1) / rate;
    row.yields = report.yields;
    row.levelDips = report.level.dips;
    row.level = report.level.rms;
    if (report.yields) {
        row.freqHz = report.freqHz;
        char name[4];
        // Named, and grouped into notes, as the player reads them: transposed.
        const int shown = analysis::WrittenNote(report.target, report.transposition);
        analysis::NoteName(name, shown);
        int k = 0;
        for (char c : std::string_view(name)) {
            if (c != ' ')
                row.note[k++] = c;
        }
        row.note[k] = '\0';
        row.cents = report.cents;
        row.target = shown;
    }
    return row;
}

// ---------------------------------------------------------------- the rows' numbers

namespace {

// printf's "%.Nf" (with '+' and a field width where asked) for the values a run produces, without
// printf, which took a twentieth of a run. The same text, digit for digit: the double's exact
// binary value, rounded to N decimals half to even as glibc rounds it.

// Finite, below 1e15 (so that the value times 10^4 fits 64 bits) and zero or at least 2^-60 (so
// that the shift below stays in range): everything else goes to printf itself.
bool FixedFits(double value)
{
    const double magnitude = std::fabs(value);
    return std::isfinite(value) && (magnitude == 0.0 || (magnitude >= 0x1p-60 && magnitude < 1e15));
}

constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000}; // 10^N = 2^N * 5^N

// Writes value at p as printf's "%[+]W.Nf" would (W = width, 0 for none, N = decimals, 0 to 4)
// and returns the end. The value must pass FixedFits.
char* PutFixed(char* p, double value, int decimals, views::PlusSign plusSign, int width)
{
    // 1. value = m * 2^e exactly; |value| * 10^N rounded half to even, in integers.
    const auto bits = std::bit_cast<uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const auto exponentField = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t scale = kPowersOfTen[decimals];
    uint64_t scaled = 0;
    if (exponentField != 0) { // zero stays 0; FixedFits keeps subnormals away
        // value = m * 2^-s, so value * 10^N = m * 5^N / 2^(s - N), and m * 5^N < 2^53 * 625 fits
        // 64 bits. Below 1e15 < 2^50, s >= 3; the shift is at least -1.
        const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
        const uint64_t m5 = m * (scale >> decimals);
        const int shift = 1075 - exponentField - decimals;
        if (shift <= 0) {
            scaled = m5 << -shift; // a whole number already
        } else if (shift < 64) {
            scaled = m5 >> shift;
            const uint64_t rest = m5 & ((uint64_t{1} << shift) - 1);
            const uint64_t half = uint64_t{1} << (shift - 1);
            if (rest > half || (rest == half && (scaled & 1) != 0))
                ++scaled;
        } // else below half a unit of the last decimal (m5 < 2^63): 0
    }
    // 2. The digits, backwards: the decimals, the point, the whole part (at least "0").
    char digits[32];
    char* d = digits + sizeof digits;
    uint64_t whole = scaled / scale;
    uint64_t fraction = scaled % scale;
    for (int k = 0; k < decimals; ++k) {
        *--d = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    if (decimals > 0)
        *--d = '.';
    do {
        *--d = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative)
        *--d = '-'; // printf shows the sign of any negative value, -0.0 included
    else if (plusSign == views::PlusSign::Shown)
        *--d = '+';
    // 3. Right-aligned in the field.
    const auto length = static_cast<int>(digits + sizeof digits - d);
    for (int k = length; k < width; ++k)
        *p++ = ' ';
    std::memcpy(p, d, static_cast<std::size_t>(length));
    return p + length;
}

// ---------------------------------------------------------------- options and help

// A picture's path ends in .png, .svg or .pdf (either case), with a name in front.
bool PlotPathFits(std::string_view path)
{
    if (path.size() < 5)
        return false;
    std::string suffix(path.substr(path.size() - 4));
    for (char& c : suffix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string_view name = path.substr(0, path.size() - 4);
    return (suffix == ".png" || suffix == ".svg" || suffix == ".pdf") && name.back() != '/';
}

bool ParseA4(const char* text, float& a4)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !(value >= 430.0 && value <= 450.0))
        return false;
    a4 = static_cast<float>(value);
    return true;
}

// "equal, pythagorean, ..." for the messages: every built-in temperament's key.
std::string TemperamentKeys()
{
    std::string keys;
    for (const analysis::TemperamentName& n : analysis::TemperamentNames()) {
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
        keys += keys.empty() ? "" : ", ";
        keys += t.key;
    }
    return keys;
}

} // namespace

AnalyzerArgs ParseAnalyzerArgs(int argc, const char* const* argv)
{
    AnalyzerArgs args;
    AnalyzerOptions& o = args.options;
    analysis::TemperamentKind temperamentKind = analysis::TemperamentKind::Equal;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool takesValue = arg == "--mode" || arg == "--a4" || arg == "--format" ||
                                arg == "--plot" || arg == "--gain" || arg == "--theme" ||
                                arg == "--temperament" || arg == "--tonic" || arg == "--scala" ||
                                arg == "--transpose";
        if (takesValue && i + 1 >= argc) {
            args.error = std::string(arg) + " needs a value";
            return args;
        }
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--mode") {
            const std::string_view value = argv[++i];
            bool found = false;
            for (const ModeName& m : kModes) {
                if (value == m.name) {
                    o.instrumentCommand = m.command;
                    found = true;
                }
            }
            if (!found) {
                args.error = "unknown mode '" + std::string(value) +
                             "' (guitar, violin, viola, cello, general, singing)";
                return args;
            }
        } else if (arg == "--a4") {
            if (!ParseA4(argv[++i], o.a4Hz)) {
                args.error =
                    "--a4 takes a frequency from 430 to 450 Hz, not '" + std::string(argv[i]) + "'";
                return args;
            }
        } else if (arg == "--gain") {
            const std::string_view value = argv[++i];
            if (value == "auto") {
                o.gainMode = audio::SoundIn::GainMode::Auto;
                continue;
            }
            int db = -1;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), db);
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
                o.format = AnalyzerFormat::Csv;
            } else if (value == "text") {
                o.format = AnalyzerFormat::Text;
            } else {
                args.error = "unknown format '" + std::string(value) + "' (csv or text)";
                return args;
            }
        } else if (arg == "--notes") {
            o.notes = true;
        } else if (arg == "--theme") {
            const std::string_view value = argv[++i];
            if (value == "light") {
                o.theme = AnalyzerTheme::Light;
            } else if (value == "dark") {
                o.theme = AnalyzerTheme::Dark;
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
            o.transposition = (*transposition)->semitones;
        } else if (arg == "--plot") {
            const std::string_view value = argv[++i];
            if (!PlotPathFits(value)) {
                args.error =
                    "--plot writes a .png, .svg or .pdf file, not '" + std::string(value) + "'";
                return args;
            }
            o.plotPath = value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            args.error = "unknown option '" + std::string(arg) + "'";
            return args;
        } else {
            if (arg == "-" && std::find(o.files.begin(), o.files.end(), "-") != o.files.end()) {
                args.error = "standard input (-) can be read only once";
                return args;
            }
            o.files.emplace_back(arg);
        }
    }
    if (o.files.empty() && !o.help && !o.version) {
        args.error = "no FILE given";
        return args;
    }
    if (!o.plotPath.empty() && o.files.size() > 1) {
        args.error = "--plot draws one FILE, not " + std::to_string(o.files.size());
        return args;
    }
    if (o.notes && o.summary && o.files.size() > 1) {
        args.error = "--notes with --summary takes one FILE, not " + std::to_string(o.files.size());
        return args;
    }
    if (!o.scalaPath.empty() && temperamentKind != analysis::TemperamentKind::Equal) {
        args.error = "--scala and --temperament both choose the temperament: give one";
        return args;
    }
    if (!o.files.empty())
        o.file = o.files.front();
    // A scale file's temperament comes once the program has read it.
    o.temperament = analysis::BuiltInTemperament(temperamentKind, o.tonic);
    args.ok = true;
    return args;
}

std::string UseScalaScale(AnalyzerOptions& options, std::string_view text)
{
    const analysis::ScalaScale scale = analysis::ParseScala(text);
    if (scale.code != common::kOk)
        return scale.error;
    options.temperament =
        analysis::MakeTemperament(analysis::TemperamentKind::Scala, scale.degrees, options.tonic);
    options.scalaDescription = scale.description;
    return {};
}

std::string TuningDescription(const AnalyzerOptions& options)
{
    std::string text;
    const analysis::Temperament& t = options.temperament;
    if (!t.equal) {
        if (t.kind != analysis::TemperamentKind::Scala)
            text = analysis::NameOf(t.kind).name;
        else if (options.scalaPath.empty())
            text = "a Scala scale"; // taken from the window, which keeps no file name with it
        else
            text = "scale file " + options.scalaPath + " (" + options.scalaDescription + ")";
        text += " on ";
        text += analysis::PitchClassName(t.tonic);
    }
    if (options.transposition != 0) {
        if (!text.empty())
            text += ", ";
        text += "names for ";
        text += analysis::TranspositionOf(options.transposition).reportName;
    }
    return common::PrintableText(text);
}

std::string AnalyzerPreamble(const AnalyzerOptions& options)
{
    const std::string description = TuningDescription(options);
    return description.empty() ? std::string() : "# " + description + "\n";
}

const char* AnalyzerModeName(int instrumentCommand)
{
    for (const ModeName& m : kModes) {
        if (m.command == instrumentCommand)
            return m.name;
    }
    return "general";
}

std::string AnalyzerPlotTitle(const std::string& name, const AnalyzerOptions& options)
{
    char a4[32];
    std::snprintf(a4, sizeof a4, "%g", static_cast<double>(options.a4Hz));
    const std::string tuning = TuningDescription(options);
    return name + "   " + AnalyzerModeName(options.instrumentCommand) + "   A4 = " + a4 + " Hz" +
           (tuning.empty() ? "" : "   " + tuning);
}

std::string AnalyzerHelp()
{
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

// ---------------------------------------------------------------- heading and rows

std::string AnalyzerHeader(AnalyzerFormat format)
{
    if (format == AnalyzerFormat::Csv)
        return "time_s,freq_hz,note,cents\n";
    char line[64];
    std::snprintf(line, sizeof line, "%10s %9s %-4s %7s\n", "time_s", "freq_hz", "note", "cents");
    return line;
}

std::size_t FormatAnalyzerRow(const AnalyzerRow& row, AnalyzerFormat format,
                              char (&line)[kAnalyzerRowBytes])
{
    // Cents that round to zero print as +0.0, never as -0.0.
    double cents = std::round(static_cast<double>(row.cents) * 10.0) / 10.0;
    if (cents == 0.0 || !std::isfinite(cents))
        cents = 0.0;
    const auto freq = static_cast<double>(row.freqHz);
    const bool csv = format == AnalyzerFormat::Csv;
    const auto noteLength =
        static_cast<std::size_t>(std::find(row.note, row.note + sizeof row.note, '\0') - row.note);
    if (!FixedFits(row.timeS) || (row.yields && (!FixedFits(freq) || !FixedFits(cents)))) {
        // Out of the plain range (never in a real run): printf itself, with the same formats.
        int n = 0;
        if (csv) {
            if (row.yields)
                n = std::snprintf(line, sizeof line, "%.4f,%.2f,%s,%+.1f\n", row.timeS, freq,
                                  row.note, cents);
            else
                n = std::snprintf(line, sizeof line, "%.4f,,,\n", row.timeS);
        } else {
            if (row.yields)
                n = std::snprintf(line, sizeof line, "%10.4f %9.2f %-4s %+7.1f\n", row.timeS, freq,
                                  row.note, cents);
            else
                n = std::snprintf(line, sizeof line, "%10.4f\n", row.timeS);
        }
        return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof line - 1);
    }

    char* p = line;
    p = PutFixed(p, row.timeS, 4, views::PlusSign::Omitted, csv ? 0 : 10);
    if (row.yields) {
        *p++ = csv ? ',' : ' ';
        p = PutFixed(p, freq, 2, views::PlusSign::Omitted, csv ? 0 : 9);
        *p++ = csv ? ',' : ' ';
        std::memcpy(p, row.note, noteLength);
        p += noteLength;
        for (std::size_t k = noteLength; !csv && k < 4; ++k)
            *p++ = ' ';
        *p++ = csv ? ',' : ' ';
        p = PutFixed(p, cents, 1, views::PlusSign::Shown, csv ? 0 : 7);
    } else if (csv) {
        for (int k = 0; k < 3; ++k)
            *p++ = ',';
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - line);
}

std::string FormatAnalyzerRow(const AnalyzerRow& row, AnalyzerFormat format)
{
    char line[kAnalyzerRowBytes];
    return std::string(line, FormatAnalyzerRow(row, format, line));
}

// ---------------------------------------------------------------- runs

AnalyzerRunResult RunAnalyzer(const AnalyzerOptions& options, services::Clock& clock,
                              services::CaptureDevice& device, services::OutputDevice& output,
                              const std::function<bool()>& inputEnded, const AnalyzerSink& sink)
{
    AnalyzerRunResult result;
    AnalyzerShell shell;
    audio::SoundIn soundIn(clock, device);
    if (options.gainMode == audio::SoundIn::GainMode::Auto) {
        result.code = soundIn.setAutoGain();
        if (result.code != common::kOk) {
            result.error = kNoMemoryMessage;
            return result;
        }
    } else {
        result.code = soundIn.setGainDb(options.gainDb);
        if (result.code != common::kOk) { // only a caller other than the command line gets here
            result.error = "the gain is a whole number of decibels from 0 to 30";
            return result;
        }
    }
    audio::SoundOut soundOut(clock, output);
    gfx::NullBlitBuf blitBuf;
    NoSettingsStore store;
    analysis::PitchDetector detector; // a fresh validator: the run depends on this recording only
    TunerEngine engine(EngineServices{soundIn, soundOut, blitBuf, clock, store, shell, &detector});
    shell.engine = &engine;
    engine.setDrawsPicture(options.drawPicture);
    result.code = engine.start(kAreaWidth, kAreaHeight);
    if (result.code != 0) {
        result.error = shell.lastNotice;
        return result;
    }
    engine.command(options.instrumentCommand);
    // The reference as a calibration would set it, and the slider and header to match.
    engine.setReference(options.a4Hz);
    engine.setTemperament(options.temperament);
    engine.setTransposition(options.transposition);

    RowWriter writer(sink, options.format, soundIn.sampleRate(), inputEnded);
    engine.setObserver(&writer);
    if (sink.out && sink.heading)
        *sink.out << AnalyzerPreamble(options) << AnalyzerHeader(options.format);

    while (!inputEnded())
        engine.tick();
    // The recording has been delivered: let the capture take its last blocks, analyse whatever
    // waits (as the live cycle would, without waiting for more), then the frame still held.
    clock.sleep(kSettleMs);
    while (soundIn.availableSamples() > 0)
        engine.tick();
    engine.drainHeldFrame();

    engine.setObserver(nullptr);
    engine.shutdown();
    result.rows = writer.rows;
    result.frames = writer.frames;
    if (sink.out)
        sink.out->flush();
    return result;
}

AnalyzerRunResult RunAnalyzer(const AnalyzerOptions& options, services::Clock& clock,
                              services::CaptureDevice& device, services::OutputDevice& output,
                              const std::function<bool()>& inputEnded, std::ostream& out)
{
    AnalyzerSink sink;
    sink.out = &out;
    return RunAnalyzer(options, clock, device, output, inputEnded, sink);
}

} // namespace app
