// The offline analyzer's core: its options, one run of the tuner engine over a capture device
// that plays a recording on a clock (simulated in practice, so a run takes far less than the
// recording lasts), and the rows it prints. The engine runs its own frame cycle exactly as in the
// live program, with a presentation that draws nothing and a settings store that keeps nothing,
// so every row is what the live tuner would have shown for that frame. The picture itself is not
// drawn (TunerController::drawsPicture): no pixel of it reaches a row. The executable around it
// (programs/analyze) opens the files and supplies the devices. A run uses one thread; runs with
// devices and clocks of their own may go on side by side on several.
#pragma once

#include "analysis/NoteMath.h"
#include "analysis/Temperament.h"
#include "audio/SoundIn.h"
#include "common/ErrorCodes.h"
#include "services/CaptureDevice.h"
#include "services/Clock.h"
#include "services/OutputDevice.h"
#include "tuning/Mode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct FrameReport;

enum class AnalyzerFormat { Csv, Text };
enum class AnalyzerTheme { Light, Dark }; // the picture's: light for print, dark as the tuner

struct AnalyzerOptions {
    tuning::Mode mode = tuning::Mode::General;
    float a4Hz = analysis::kConcertA4Hz; // analysis::IsA4InRange
    // The input sensitivity as in the live tuner: a fixed 0 .. 30 dB, or Auto.
    audio::SoundIn::GainMode gainMode = audio::SoundIn::GainMode::Fixed;
    int gainDb = 0;
    AnalyzerFormat format = AnalyzerFormat::Csv;
    std::string file;               // the first FILE: a path, or "-" for standard input
    std::vector<std::string> files; // every FILE, in the order given ("-" at most once)
    bool notes = false;             // one row per held note instead of one per frame
    bool summary = false;           // the take's summary (after the notes, in place of frames)
    // What the notes are tuned to: equal unless --temperament or --scala chose another, on the
    // --tonic (a pitch class, 0 = C).
    analysis::Temperament temperament;
    int tonic = 0;
    std::string scalaPath;        // --scala: the file the program reads (UseScalaScale); "" none
    std::string scalaDescription; // its description line
    int transposition = 0;        // --transpose: written minus sounding NoteNumber
    std::string plotPath;         // the picture to draw (.png, .svg or .pdf), "" for none
    AnalyzerTheme theme = AnalyzerTheme::Light;
    bool help = false;
    bool version = false;
    // Draws the live picture (into nothing) frame by frame. Off: no one sees it, and the rows are
    // the same either way; tests turn it on to show that.
    bool drawPicture = false;
};

// Takes the scale of a --scala file's text (read by the program) as the temperament, on the
// --tonic. 0 when taken, else common::kErrBadContent with why not ("line N: ...") in why.
[[nodiscard]] int UseScalaScale(AnalyzerOptions& options, std::string_view text, std::string& why);

// "Werckmeister III on D, names for B-flat" when the run is tempered or transposed, else "".
std::string TuningDescription(const AnalyzerOptions& options);
// The line before the heading that says so ("# " and the description), or "" for equal
// temperament at concert pitch, whose output stays as it always was.
std::string AnalyzerPreamble(const AnalyzerOptions& options);

// The --mode name of a mode ("general" for a custom one, which has none), and the mode of a
// --mode name (none for a name that is not a mode's).
const char* AnalyzerModeName(tuning::Mode mode);
std::optional<tuning::Mode> AnalyzerModeOfName(std::string_view name);

// The picture's title: "take.flac   violin   A4 = 442 Hz", then the tuning's description
// ("   Vallotti on C, names for B-flat") when it is not equal temperament at concert pitch.
std::string AnalyzerPlotTitle(const std::string& name, const AnalyzerOptions& options);

// One analysed frame: the time in the recording of the newest sample of the frame whose spectrum
// was analysed, and, when the frame yields a pitch, its frequency, target note name ("E2",
// "A#4") and cents off that target.
struct AnalyzerRow {
    double timeS = 0.0;
    bool yields = false;
    float freqHz = 0.0f;
    char note[4] = {};
    float cents = 0.0f;
    int target = 0; // the target NoteNumber the note names (not printed)
    // Not printed: the level dips within the frame (a note played again or ending), and the
    // RMS of its loudest stretch (analysis::MeasureFrameLevel).
    bool levelDips = false;
    float level = 0.0f;
};

// What an analysed frame says in print, for the analyzer's rows and the desktop's readouts alike:
// the time from its frameEndSample at rate (0 without a sample or a rate), and with a pitch its
// frequency, target and cents. The rest stays zero without one.
AnalyzerRow RowOfReport(const FrameReport& report, uint32_t rate);

// "time_s,freq_hz,note,cents" or the aligned heading, with a newline.
std::string AnalyzerHeader(AnalyzerFormat format);
// One row with its newline: time with 4 decimals, frequency 2, cents 1 with a sign; the last
// three empty (blank in text) without a pitch. The text is printf's ("%.4f,%.2f,%s,%+.1f" or
// "%10.4f %9.2f %-4s %+7.1f"), made without printf for the values a run produces.
std::string FormatAnalyzerRow(const AnalyzerRow& row, AnalyzerFormat format);
// The same into line, without the allocation; returns its length (no terminator is written).
inline constexpr std::size_t kAnalyzerRowBytes = 96;
std::size_t FormatAnalyzerRow(const AnalyzerRow& row, AnalyzerFormat format,
                              char (&line)[kAnalyzerRowBytes]);

struct AnalyzerRunResult {
    int code = 0;      // 0, or the engine's start-up code (kErrNoAudioInput: no input opened)
    std::string error; // the engine's message for a failed start
    uint64_t rows = 0; // rows written
    uint64_t frames = 0;
};

// Where a run's rows go.
struct AnalyzerSink {
    std::ostream* out = nullptr; // the frame rows, each after rowPrefix; none when null
    bool heading = true;         // the heading first (without a prefix)
    std::string rowPrefix;       // the file's column, when several files share the output
    std::vector<AnalyzerRow>* rows = nullptr; // every row kept too, for the notes and the picture
    // Once the input has ended: the number of samples the recording held. The capture completes
    // the last, short block as a whole one, padded; a frame reaching into that padding gets no
    // row. Empty: every frame gets one.
    std::function<uint64_t()> inputSamples;
};

// Runs the engine over device (which delivers the recording at clock's pace) until inputEnded
// says the recording has been delivered, then drains the last frames, handing every row to sink.
// output is the output stream's device (a null one: no tones are played).
AnalyzerRunResult RunAnalyzer(const AnalyzerOptions& options, services::Clock& clock,
                              services::CaptureDevice& device, services::OutputDevice& output,
                              const std::function<bool()>& inputEnded, const AnalyzerSink& sink);
// The same, writing the heading and every row to out.
AnalyzerRunResult RunAnalyzer(const AnalyzerOptions& options, services::Clock& clock,
                              services::CaptureDevice& device, services::OutputDevice& output,
                              const std::function<bool()>& inputEnded, std::ostream& out);

} // namespace app
