// TunerEngine: the one object that owns the tuner at run time (the two layers, the synthesizer,
// the controller, the waveform trace, the analysis buffers, the settings record and the run
// counters) and runs the frame cycle. Capture, output, presentation, time, storage and the shell
// are reached through the services given at construction, so tests and the offline analyzer run
// fresh engines on a simulated clock and scripted or file devices. Window (engine) thread only.
//
// Sections:
//   ---- services and hooks
//   ---- the yielding clock
//   ---- constants and messages
//   ---- TunerEngine
//          ---- connections
//          ---- the run
//          ---- what the shell, the diagnostics and the tests read
//          ---- the Test menu's operations
#pragma once

#include "analysis/FrameAnalyser.h"
#include "analysis/LevelDip.h"
#include "analysis/PitchDetector.h"
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "audio/Synth.h"
#include "audio/WaveTrace.h"
#include "gfx/BlitBuf.h"
#include "gfx/PixelLayer.h"
#include "services/AudioFormat.h"
#include "services/Clock.h"
#include "services/SettingsStore.h"
#include "services/Shell.h"
#include "tuning/TunerController.h"
#include "tuning/TunerSettings.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace app {

class TunerEngine;

// ---------------------------------------------------------------- services and hooks

// What the engine works with; every object outlives the engine. detector is the program-wide
// one unless a test or a run of its own wants a fresh validator state.
struct EngineServices {
    audio::SoundIn& soundIn;
    audio::SoundOut& soundOut;
    gfx::BlitBuf& blitBuf;
    services::Clock& clock;
    services::SettingsStore& settingsStore;
    services::Shell& shell;
    analysis::PitchDetector* detector = nullptr; // null: analysis::ProgramDetector()
};

// The Test menu's commands (Test, Test All, Test Synth, Time, Statistics, Test API), supplied by
// the diagnostics. Without one the engine leaves those commands unhandled.
class DiagnosticsHandler {
public:
    virtual ~DiagnosticsHandler() = default;
    // True when the command was one of the handler's.
    virtual bool command(TunerEngine& engine, int commandId) = 0;
};

// What analyseFrame does with a block: analyses a captured frame (and traces it), or only
// traces a tone's block, which is never analysed.
enum class FrameUse { Analyse, TraceOnly };

// One analysed capture frame, as the headless runs and the analyzer see it. The analysis runs one
// frame late: the spectrum analysed belongs to the frame read before the current one, and
// frameEndSample counts the captured samples up to and including that frame's newest one (the
// overflow guard's discarded frames included), so (frameEndSample - 1) / rate is its time.
struct FrameReport {
    bool hasFrame = false; // false for the very first analysis, which sees the empty spectrum
    uint64_t frameEndSample = 0;
    bool yields = false; // the rest is valid only when a pitch was yielded
    float freqHz = 0.0f;
    float note = 0.0f;          // the tracker's fractional NoteNumber
    int8_t target = 0;          // the tracker's target NoteNumber
    int8_t transposition = 0;   // semitones from target to the note whose name is shown
    float cents = 0.0f;         // (note - the target's tempered pitch) * 100
    analysis::FrameLevel level; // measured only for an observer
};

class EngineObserver {
public:
    virtual ~EngineObserver() = default;
    // After each analysed capture frame (not for tone traces), after the controller's update.
    virtual void frameAnalysed(const FrameReport& report) = 0;
    // Asked during the tick's wait for audio; true ends the wait without a frame (a file that has
    // ended will deliver nothing more). The live program never ends the wait this way.
    virtual bool endWait() { return false; }
};

// ---------------------------------------------------------------- the yielding clock

// A clock that lets the window's event loop take a turn at least every kSliceMs while a sleep
// lasts. Give it to SoundIn, so that the capture restart's 500 ms pause keeps the window alive;
// every other operation goes to the wrapped clock. Engine thread only for sleep.
class YieldingClock final : public services::Clock {
public:
    static constexpr uint32_t kSliceMs = 40;

    YieldingClock(services::Clock& inner, services::Shell& shell) : inner_(inner), shell_(shell) {}

    uint32_t GetTickCount() override { return inner_.GetTickCount(); }
    void sleep(uint32_t ms) override;
    std::unique_ptr<services::Event> createEvent() override { return inner_.createEvent(); }
    std::unique_ptr<services::PeriodicTask> startPeriodic(uint32_t periodMs,
                                                          services::Event& stopEvent,
                                                          std::function<void()> turn) override
    {
        return inner_.startPeriodic(periodMs, stopEvent, std::move(turn));
    }
    // The wrapped clock's own paced workers (woken by wake()), not the 1 ms stand-in.
    std::unique_ptr<services::PacedTask> startPaced(services::Event& stopEvent,
                                                    std::function<uint32_t()> turn) override
    {
        return inner_.startPaced(stopEvent, std::move(turn));
    }

private:
    services::Clock& inner_;
    services::Shell& shell_;
};

// ---------------------------------------------------------------- constants and messages

inline constexpr int kEngineLowNote = 36;
inline constexpr int kEngineHighNote = 108;
inline constexpr uint32_t kCaptureBlockSamples = 367;
inline constexpr uint32_t kCaptureBlocks = 30;
inline constexpr uint32_t kOutputRate = 22050;
inline constexpr int kOutBlockSize = 4410;
inline constexpr unsigned kOverflowPercent = 70;
inline constexpr uint32_t kPollMs = 11;
inline constexpr int kStallRestartMs = 500;
inline constexpr uint32_t kPausedSleepMs = 20;
inline constexpr uint32_t kEventTurnMs = 40; // the wait for audio yields to the window this often
// No captured audio for this long while the tuner listens: what it shows is no longer current.
// Four frames' worth of blocks; a live capture delivers a block every 33 ms.
inline constexpr uint32_t kStaleInputMs = 300;
// No pitch for this many captured samples (a second): the reading left on the screen is dimmed
// as held, until the next pitch.
inline constexpr uint64_t kHeldReadingSamples = services::kCaptureRate;
// The status word (TunerEngine::statusWord): orange small-font glyphs 75 pixels into the
// readout's strip, 3 rows down, with room for nine of them.
inline constexpr gfx::Colour kStatusWordColour = gfx::palette::kAmber;
inline constexpr int kStatusWordX = 75;
inline constexpr int kStatusWordY = 3;
inline constexpr int kStatusWordWidth = 9 * 7;
inline constexpr gfx::Colour kMicTraceColour = gfx::palette::kMagenta;
inline constexpr gfx::Colour kToneTraceColour = gfx::palette::kLightCyan;

inline constexpr const char* kNoMemoryMessage =
    "Cannot allocate enough memory.\n\nPlease quit some program and try again";
inline constexpr const char* kNoAudioInputMessage =
    "Audio Input not available.\n\nZarvio cannot start without Audio input.";
inline constexpr const char* kNoGraphicsMessage = "Graphics: \n\nCannot allocate graphic resource.";
inline constexpr const char* kNoAudioOutputMessage =
    "Audio output not available.\n\nTone Generation Feature disabled.";
// What the user can do, after the message and the sound system's reason.
inline constexpr const char* kNoAudioInputAdvice =
    "Check that the sound server runs and a microphone is there, then start Zarvio again.";
inline constexpr const char* kNoAudioOutputAdvice =
    "The tuner goes on without its reference tones; they come back by themselves once there is "
    "an output again (the sound server started, a device plugged in).";

// ---------------------------------------------------------------- TunerEngine

class TunerEngine {
public:
    // The run's counters as the Test menu's statistics show them, under the names they show.
    struct Counters {
        uint32_t tunerTimeMs = 0;   // time spent analysing; frozen and sounding time is left out
        uint32_t totalFrames = 0;   // capture frames analysed
        uint32_t blitCount = 0;     // screens composed after analysed capture frames
        uint32_t nSndinRestart = 0; // capture restarts after a stall
        uint32_t nSndinDrop = 0;    // frames the overflow guard discarded
    };

    explicit TunerEngine(const EngineServices& services);
    TunerEngine(const TunerEngine&) = delete;
    TunerEngine& operator=(const TunerEngine&) = delete;

    // ---- connections; each may change at any time, null for none
    // The Test menu's commands; without a handler the engine leaves them unhandled.
    void setDiagnostics(DiagnosticsHandler* handler) { diagnostics_ = handler; }
    // Told of every analysed capture frame, and asked during the wait for audio.
    void setObserver(EngineObserver* observer) { observer_ = observer; }
    EngineObserver* observer() const { return observer_; }
    // False where nobody sees the picture (the offline analyzer): pitches move the tracker and the
    // spiral's window but draw nothing, and the trace is neither faded nor drawn.
    void setDrawsPicture(bool draws) { controller_.drawsPicture = draws; }

    // ---- the run
    // Start-up for a drawing area of width x height pixels: 0, or the code of a fatal failure
    // (kErrNoMemory, kErrNoAudioInput, kErrNoSurface) after its error box was shown.
    [[nodiscard]] int start(int width, int height);
    // One turn of the frame cycle; the window's event loop calls it between turns of its events.
    void tick();
    // Traces count samples (at least a frame's worth of them are read) and, unless it is a tone's
    // block (TraceOnly), analyses the frame paired with the one before. samples must hold
    // max(count, frame size) values.
    void analyseFrame(const int16_t* samples, int count, FrameUse use);
    // Composes the picture into the surface and shows what changed of it (MergePaint), while
    // running. The window shows the surface as it is and never asks the engine to compose: the
    // engine composes each change of the picture once, at the end of a tick, after a command or a
    // tap, and at the end of start-up.
    void present();
    void pause();
    void resume();
    // A menu or menu-bar command; true when the engine handled it. What it drew is composed
    // unless paused.
    bool command(int commandId);
    // Switches the tuning mode as the Instrument menu does.
    void selectMode(tuning::Mode mode);
    // A tap at window coordinates (y as a signed 16-bit value); true when it hit something. What
    // it drew is composed unless paused.
    bool tap(int x, int y);
    // Tunes to hz as a calibration does (the slider shows its nearest step); after start.
    void setReference(float hz) { controller_.setReference(hz); }
    // What the notes are tempered to, and the names' transposition (written minus sounding).
    void setTemperament(const analysis::Temperament& t) { controller_.setTemperament(t); }
    void setTransposition(int semitones) { controller_.setTransposition(semitones); }
    // After the event loop, if start succeeded; later calls, and calls without a successful
    // start, do nothing. Saves what the run changed (saveSettingsChanges).
    void shutdown();
    // Writes the settings this run has changed since it read or last wrote the record, each over
    // the record as the store holds it now (app::MergeChanges): a setting another run changed
    // meanwhile, and this one did not, stays. Nothing is read or written when nothing changed.
    // 0, or the store's code (then the changes are tried again at the next call). The program
    // calls it soon after each change, so that of two overlapping runs the later change wins,
    // and on its ways out. After a successful start, before shutdown; otherwise 0.
    int saveSettingsChanges();
    // The offline analyzer's end of input: analyses a silent frame so that the spectrum of the
    // last frame read, which the pairing still holds, is analysed too.
    void drainHeldFrame();

    // ---- what the shell, the diagnostics and the tests read
    // Between a successful start and the exit command or shutdown.
    bool running() const { return running_; }
    // Paused by the shell (the window deactivated): ticks only sleep.
    bool paused() const { return paused_; }
    // Frozen by the pause button: the picture stands, nothing is analysed.
    bool frozen() const { return controller_.frozen; }
    // The last reading is on the screen dimmed: no pitch for kHeldReadingSamples.
    bool readingHeld() const { return controller_.readout.state() == views::ReadingState::Held; }
    // The capture has delivered nothing for kStaleInputMs or more (a suspended source, a sound
    // server that has gone): the shell says so. Cleared by the next captured audio.
    bool inputStalled() const { return inputStalled_; }
    // The output stream is open (at start-up, or reopened by a tone since).
    bool toneOutputOpen() const { return soundOutReady_; }
    // The frame, tone and pixel buffers are held: from a successful start to shutdown.
    bool holdsBuffers() const { return frame_ != nullptr; }
    // What the shutdown's settings write returned: 0, also when nothing needed writing; else the
    // store's code (the program says that this run's changes were not saved).
    int settingsWriteResult() const { return settingsWriteResult_; }
    const Counters& counters() const { return counters_; }
    // Samples in a tone block: what a sounding tick renders, traces and submits.
    int toneBlockSamples() const { return outBlockSize_; }
    // The word the picture shows while it is not live: "PAUSED" (frozen by the pause button),
    // "NO INPUT" (inputStalled), "" while live. (While the shell has paused the engine nobody
    // sees the window.)
    const char* statusWord() const;
    // The mode's label as the header shows it ("Guitar", "Custom 1", "General", "Singing"),
    // NUL-terminated in size bytes; empty before start.
    void modeLabel(char* text, std::size_t size) const;
    // The parts, to look at: the tuning state and its views, the two layers, the tone voices
    // and the waveform trace.
    const tuning::TunerController& controller() const { return controller_; }
    const gfx::PixelLayer& traceLayer() const { return traceLayer_; }
    const gfx::PixelLayer& staticLayer() const { return staticLayer_; }
    const audio::Synth& synth() const { return synth_; }
    const audio::WaveTrace& scope() const { return scope_; }
    const analysis::FrameAnalyser& analyser() const { return analyser_; }
    const EngineServices& services() const { return services_; }

    // ---- the Test menu's operations (diag::Diagnostics), on the running engine's own parts
    // The synthesizer, for test tones and its self-test; a voice started here sounds through the
    // tone path at the next tick, as a tap's does.
    audio::Synth& synth() { return synth_; }
    // Composes the two layers onto the drawing surface, as every tick ends.
    void composeScreen() { blitBuf_.MergePaint(traceLayer_, staticLayer_); }
    // One fade step of the trace layer, as each analysed frame begins with.
    void fadeTrace() { traceLayer_.fade(); }
    // Renders the next tone block from the synthesizer's voices into the tone buffer.
    void renderToneBlock() { synth_.render(outBlock_.get(), outBlockSize_); }
    // The next frame's worth of the voices becomes the capture frame, which analyseCurrentFrame
    // then analyses as a captured one.
    void renderToneFrame() { synth_.render(frame_.get(), analyser_.frameSize()); }
    void analyseCurrentFrame()
    {
        analyseFrame(frame_.get(), analyser_.frameSize(), FrameUse::Analyse);
    }
    // The transform of the capture frame with the held one, as every second analysis does; the
    // pairing is left as it was.
    void transformFramePair() { analyser_.transformPair(frame_.get()); }
    // The drawing surface's check: a test pixel on the static picture, the surface's BlitTest of
    // it, then the screen composed.
    void testSurface();
    // The Test All sequence on the controller: tracker reset, view self-tests, marks.
    void selfTest() { controller_.selfTest(); }

private:
    bool handleCommand(int commandId);
    [[nodiscard]] int allocateBuffers(int width, int height);
    void releaseBuffers();
    bool waitForAudio();
    void startToneOutput();
    void yieldIfDue();
    uint32_t takeElapsed(uint32_t& stamp);
    void noteCaptured();
    void audioArrived();
    void checkStale();
    void drawStatusWord(bool redraw);
    void presentChange();

    // The parts, in the order they are built; the services follow.
    gfx::PixelLayer staticLayer_;
    gfx::PixelLayer traceLayer_;
    gfx::BlitBuf& blitBuf_;
    audio::Synth synth_;
    tuning::TunerController controller_;
    audio::WaveTrace scope_;
    EngineServices services_;
    // The frame pipeline (pairing, window, transform, detection) with its buffers and the
    // services' detector.
    analysis::FrameAnalyser analyser_;
    DiagnosticsHandler* diagnostics_ = nullptr;
    EngineObserver* observer_ = nullptr;

    // The run's state.
    uint32_t analysisStamp_ = 0; // ms, the clock's tick count
    tuning::TunerSettings settings_{};
    tuning::TunerSettings settingsAsRead_{}; // as start-up found it, or as last written
    bool running_ = false;
    bool paused_ = false;
    bool soundOutReady_ = false;
    int stallMs_ = 0;
    int outBlockSize_ = kOutBlockSize;
    Counters counters_;
    int settingsWriteResult_ = 0;
    bool inputStalled_ = false;
    std::unique_ptr<int16_t[]> frame_; // the capture frame last read, analyser_.frameSize() samples
    std::unique_ptr<int16_t[]> outBlock_;
    std::unique_ptr<uint16_t[]> tracePixels_;
    std::unique_ptr<uint16_t[]> staticPixels_;
    uint64_t capturedSamples_ = 0;  // samples delivered by SoundIn since start
    uint32_t deliveredSeen_ = 0;    // SoundIn's delivered count when last looked at
    uint64_t currentFrameEnd_ = 0;  // of the frame last read
    uint64_t previousFrameEnd_ = 0; // of the frame analysed before the current one
    uint64_t pitchFrameEnd_ = 0;    // of the last analysed frame that yielded a pitch
    bool previousFrameValid_ = false;
    analysis::FrameLevel previousFrameLevel_; // measured only for an observer
    uint32_t yieldStamp_ = 0;
    bool toneOutputStarted_ = false; // the sounding ticks of this tone woke the output
    uint32_t audioStamp_ = 0;        // when captured audio (or a tone's block) last arrived
    bool staleBlanked_ = false;      // the stale reading has been taken off the screen
    const char* shownWord_ = "";     // the status word on the static layer
};

} // namespace app
