// The offline analyzer: options, the run of the engine over a recording, and its rows.
#include "app/Analyzer.h"

#include "analysis/NoteMath.h"
#include "analysis/PitchDetector.h"
#include "app/TunerEngine.h"
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "gfx/NullBlitBuf.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "tuning/CommandIds.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string_view>

namespace app {

namespace {

// The drawing area of the handheld screen; nothing is shown, but the views are laid out as live.
constexpr int kAreaWidth = 240;
constexpr int kAreaHeight = 294;
// Longer than a capture turn: the last blocks of the recording reach the ring meanwhile.
constexpr uint32_t kSettleMs = 20;

struct ModeName {
    const char* name;
    int command;
};
constexpr ModeName kModes[] = {
    {"guitar", tuning::kCmdGuitar},   {"violin", tuning::kCmdViolin},
    {"viola", tuning::kCmdViola},     {"cello", tuning::kCmdCello},
    {"general", tuning::kCmdGeneral}, {"singing", tuning::kCmdSinging},
};

// Keeps nothing: every run starts from the all-zero record, and a user's settings are never
// read or written.
class NoSettingsStore final : public platform::SettingsStore {
public:
    int readValue(std::string_view, std::string_view, std::span<std::byte>,
                  std::size_t& bytesRead) override
    {
        bytesRead = 0;
        return ENOENT;
    }
    int writeValue(std::string_view, std::string_view, std::span<const std::byte>) override
    {
        return 0;
    }
};

// No window: boxes are kept as the run's error text, commands go straight to the engine.
class AnalyzerShell final : public platform::Shell {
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
    RowWriter(std::ostream& out, AnalyzerFormat format, uint32_t rate,
              const std::function<bool()>& inputEnded)
        : out_(out), format_(format), rate_(rate), inputEnded_(inputEnded)
    {
    }

    void frameAnalysed(const FrameReport& report) override
    {
        ++frames;
        if (!report.hasFrame)
            return; // the first analysis sees the empty spectrum, no frame of the recording
        AnalyzerRow row;
        row.timeS = static_cast<double>(report.frameEndSample - 1) / rate_;
        row.yields = report.yields;
        if (report.yields) {
            row.freqHz = report.freqHz;
            char name[4];
            analysis::NoteName(name, report.target);
            int k = 0;
            for (char c : std::string_view(name)) {
                if (c != ' ')
                    row.note[k++] = c;
            }
            row.note[k] = '\0';
            row.cents = report.cents;
        }
        out_ << FormatAnalyzerRow(row, format_);
        ++rows;
    }
    bool endWait() override { return inputEnded_(); }

    uint64_t rows = 0;
    uint64_t frames = 0;

private:
    std::ostream& out_;
    AnalyzerFormat format_;
    uint32_t rate_;
    const std::function<bool()>& inputEnded_;
};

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

} // namespace

AnalyzerArgs ParseAnalyzerArgs(int argc, const char* const* argv)
{
    AnalyzerArgs args;
    AnalyzerOptions& o = args.options;
    bool haveFile = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool takesValue = arg == "--mode" || arg == "--a4" || arg == "--format";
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
        } else if (arg.size() > 1 && arg[0] == '-') {
            args.error = "unknown option '" + std::string(arg) + "'";
            return args;
        } else {
            if (haveFile) {
                args.error = "only one FILE, please";
                return args;
            }
            o.file = arg;
            haveFile = true;
        }
    }
    if (!haveFile && !o.help && !o.version) {
        args.error = "no FILE given";
        return args;
    }
    args.ok = true;
    return args;
}

std::string AnalyzerHelp()
{
    return std::string(kAnalyzerUsage) +
           "\n\n"
           "Analyses a recording with the tuner's own frame cycle and prints, for every analysed\n"
           "frame, its time, the frequency found, the target note and the cents off it.\n\n"
           "  FILE             any sound file libsndfile reads; - reads a WAV from standard input\n"
           "  --mode MODE      guitar, violin, viola, cello, general (default) or singing\n"
           "  --a4 HZ          the A4 reference, 430 to 450 (default 440)\n"
           "  --format FORMAT  csv (default) or text\n"
           "  --help           this text\n"
           "  --version        the version\n\n"
           "Exit status: 0 done, 1 the file cannot be read, 2 wrong usage.\n";
}

std::string AnalyzerHeader(AnalyzerFormat format)
{
    if (format == AnalyzerFormat::Csv)
        return "time_s,freq_hz,note,cents\n";
    char line[64];
    std::snprintf(line, sizeof line, "%10s %9s %-4s %7s\n", "time_s", "freq_hz", "note", "cents");
    return line;
}

std::string FormatAnalyzerRow(const AnalyzerRow& row, AnalyzerFormat format)
{
    // Cents that round to zero print as +0.0, never as -0.0.
    double cents = std::round(static_cast<double>(row.cents) * 10.0) / 10.0;
    if (cents == 0.0 || !std::isfinite(cents))
        cents = 0.0;
    char line[96];
    if (format == AnalyzerFormat::Csv) {
        if (row.yields)
            std::snprintf(line, sizeof line, "%.4f,%.2f,%s,%+.1f\n", row.timeS,
                          static_cast<double>(row.freqHz), row.note, cents);
        else
            std::snprintf(line, sizeof line, "%.4f,,,\n", row.timeS);
    } else {
        if (row.yields)
            std::snprintf(line, sizeof line, "%10.4f %9.2f %-4s %+7.1f\n", row.timeS,
                          static_cast<double>(row.freqHz), row.note, cents);
        else
            std::snprintf(line, sizeof line, "%10.4f\n", row.timeS);
    }
    return line;
}

AnalyzerRunResult RunAnalyzer(const AnalyzerOptions& options, platform::Clock& clock,
                              platform::CaptureDevice& device, platform::OutputDevice& output,
                              const std::function<bool()>& inputEnded, std::ostream& out)
{
    AnalyzerRunResult result;
    AnalyzerShell shell;
    audio::SoundIn soundIn(clock, device);
    audio::SoundOut soundOut(clock, output);
    gfx::NullBlitBuf blitBuf;
    NoSettingsStore store;
    analysis::PitchDetector detector; // a fresh validator: the run depends on this recording only
    TunerEngine engine(EngineServices{soundIn, soundOut, blitBuf, clock, store, shell, &detector});
    shell.engine = &engine;
    engine.controller.drawsPicture = options.drawPicture;
    result.code = engine.start(kAreaWidth, kAreaHeight);
    if (result.code != 0) {
        result.error = shell.lastNotice;
        return result;
    }
    engine.command(options.instrumentCommand);
    // The reference as the A4 slider would set it, and the slider and header to match.
    tuning::TunerController& controller = engine.controller;
    controller.tracker.a4 = options.a4Hz;
    const int maximum = controller.slider.maximum;
    controller.slider.setValue(
        static_cast<int>(static_cast<double>((options.a4Hz - 440.0f) / controller.a4Step) +
                         static_cast<double>(maximum / 2) + 0.5));
    controller.drawHeader();

    RowWriter writer(out, options.format, soundIn.sampleRate(), inputEnded);
    engine.observer = &writer;
    out << AnalyzerHeader(options.format);

    while (!inputEnded())
        engine.tick();
    // The recording has been delivered: let the capture take its last blocks, analyse whatever
    // waits (as the live cycle would, without waiting for more), then the frame still held.
    clock.sleep(kSettleMs);
    while (soundIn.availableSamples() > 0)
        engine.tick();
    engine.drainHeldFrame();

    engine.observer = nullptr;
    engine.shutdown();
    result.rows = writer.rows;
    result.frames = writer.frames;
    out.flush();
    return result;
}

} // namespace app
