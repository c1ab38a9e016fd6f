// The offline analyzer: options, the run of the engine over a recording, and its rows.
//
// Sections:
//   ---- modes, store, shell and observer
//   ---- rows of reports
//   ---- the rows' numbers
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
#include "gfx/DrawingArea.h"
#include "gfx/NullBlitBuf.h"
#include "services/CommandIds.h"
#include "services/SettingsStore.h"
#include "services/Shell.h"
#include "views/NoteReadout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string_view>

namespace app {

namespace {

// Longer than a capture turn: the last blocks of the recording reach the ring meanwhile.
constexpr uint32_t kSettleMs = 20;

// ---------------------------------------------------------------- modes, store, shell and observer

struct ModeName {
    const char* name;
    tuning::Mode mode;
};
constexpr ModeName kModeNames[] = {
    {"guitar", tuning::Mode::Guitar},   {"violin", tuning::Mode::Violin},
    {"viola", tuning::Mode::Viola},     {"cello", tuning::Mode::Cello},
    {"general", tuning::Mode::General}, {"singing", tuning::Mode::Singing},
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

} // namespace

int UseScalaScale(AnalyzerOptions& options, std::string_view text, std::string& why)
{
    const analysis::ScalaScale scale = analysis::ParseScala(text);
    if (scale.code != common::kOk) {
        why = scale.error;
        return scale.code;
    }
    options.temperament =
        analysis::MakeTemperament(analysis::TemperamentKind::Scala, scale.degrees, options.tonic);
    options.scalaDescription = scale.description;
    return common::kOk;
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

std::optional<tuning::Mode> AnalyzerModeOfName(std::string_view name)
{
    for (const ModeName& m : kModeNames) {
        if (name == m.name)
            return m.mode;
    }
    return std::nullopt;
}

const char* AnalyzerModeName(tuning::Mode mode)
{
    for (const ModeName& m : kModeNames) {
        if (m.mode == mode)
            return m.name;
    }
    return "general";
}

std::string AnalyzerPlotTitle(const std::string& name, const AnalyzerOptions& options)
{
    char a4[32];
    std::snprintf(a4, sizeof a4, "%g", static_cast<double>(options.a4Hz));
    const std::string tuning = TuningDescription(options);
    return name + "   " + AnalyzerModeName(options.mode) + "   A4 = " + a4 + " Hz" +
           (tuning.empty() ? "" : "   " + tuning);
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
    // The window's size at scale 1, the drawing area with the menu bar's rows: nothing is shown,
    // but the views are laid out.
    result.code = engine.start(gfx::kDrawingWidth, gfx::kWindowHeight);
    if (result.code != 0) {
        result.error = shell.lastNotice;
        return result;
    }
    engine.selectMode(options.mode);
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
