// The engine's start-up, frame cycle, commands, taps and shutdown.
//
// Sections:
//   ---- clocks and buffers
//   ---- start and shutdown
//   ---- the frame cycle
//   ---- commands and taps
#include "app/TunerEngine.h"

#include "analysis/NoteMath.h"
#include "analysis/Trig.h"
#include "app/Settings.h"
#include "audio/TimbreTable.h"
#include "common/ErrorCodes.h"
#include "gfx/Fonts.h"
#include "services/CommandIds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace app {

namespace {

// Past this the drawing area cannot be a window's: refused like a failed allocation.
constexpr long long kMaxLayerPixels = 1LL << 24;

template <typename T> std::unique_ptr<T[]> AllocateZeroed(std::size_t count)
{
    std::unique_ptr<T[]> buffer(new (std::nothrow) T[count]);
    if (buffer)
        std::fill_n(buffer.get(), count, T{});
    return buffer;
}

// The Instrument menu's commands and the modes they select.
struct MenuMode {
    int command;
    tuning::Mode mode;
};
constexpr MenuMode kMenuModes[] = {
    {services::kCmdGuitar, tuning::Mode::Guitar},   {services::kCmdViolin, tuning::Mode::Violin},
    {services::kCmdViola, tuning::Mode::Viola},     {services::kCmdCello, tuning::Mode::Cello},
    {services::kCmdCustom1, tuning::Mode::Custom1}, {services::kCmdCustom2, tuning::Mode::Custom2},
    {services::kCmdGeneral, tuning::Mode::General}, {services::kCmdSinging, tuning::Mode::Singing},
};

std::optional<tuning::Mode> ModeOfCommand(int id)
{
    for (const MenuMode& m : kMenuModes) {
        if (m.command == id)
            return m.mode;
    }
    return std::nullopt;
}

// The tuner's own message, the sound system's own words for the failure when it gave any, and
// what the user can do.
std::string WithReason(const char* message, const std::string& why, const char* advice)
{
    std::string text = message;
    if (!why.empty())
        text += "\n\n" + why;
    return text + "\n\n" + advice;
}

} // namespace

// ---------------------------------------------------------------- clocks and buffers

void YieldingClock::sleep(uint32_t ms)
{
    while (ms > 0) {
        const uint32_t slice = std::min(ms, kSliceMs);
        inner_.sleep(slice);
        ms -= slice;
        shell_.processEvents();
    }
}

TunerEngine::TunerEngine(const EngineServices& s)
    : blitBuf_(s.blitBuf),
      controller_(traceLayer_, staticLayer_, s.blitBuf, kEngineLowNote, kEngineHighNote),
      scope_(&traceLayer_), services_(s),
      analyser_(s.detector ? *s.detector : analysis::ProgramDetector())
{
}

uint32_t TunerEngine::takeElapsed(uint32_t& stamp)
{
    const uint32_t now = services_.clock.GetTickCount();
    const uint32_t elapsed = now - stamp; // the tick count wraps; the difference does not care
    stamp = now;
    return elapsed;
}

// A drawing area that no layer can hold counts as memory that cannot be had: the design's start
// knows no other code for it.
int TunerEngine::allocateBuffers(int width, int height)
{
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxLayerPixels)
        return common::kErrNoMemory;
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    outBlock_ = AllocateZeroed<int16_t>(static_cast<std::size_t>(outBlockSize_));
    frame_ = AllocateZeroed<int16_t>(static_cast<std::size_t>(analyser_.frameSize()));
    const int analyserCode = analyser_.init();
    tracePixels_ = AllocateZeroed<uint16_t>(pixels);
    staticPixels_ = AllocateZeroed<uint16_t>(pixels);
    const bool allMade = outBlock_ && frame_ && tracePixels_ && staticPixels_;
    return allMade && analyserCode == common::kOk ? common::kOk : common::kErrNoMemory;
}

void TunerEngine::releaseBuffers()
{
    outBlock_.reset();
    frame_.reset();
    analyser_.release();
    tracePixels_.reset();
    staticPixels_.reset();
}

// ---------------------------------------------------------------- start and shutdown

int TunerEngine::start(int width, int height)
{
    services::Shell& shell = services_.shell;
    readSettings(&settings_, sizeof settings_, kSettingsKeyWord, kSettingsValueNumber,
                 services_.settingsStore);
    settingsAsRead_ = settings_;
    outBlockSize_ = kOutBlockSize;

    if (const int code = allocateBuffers(width, height); code != common::kOk) {
        releaseBuffers();
        shell.errorBox(kNoMemoryMessage, code);
        return code;
    }

    services_.soundIn.setErrorReport(
        [&shell](const char* message, int code) { shell.errorBox(message, code); });
    const int inputCode =
        services_.soundIn.open(services::kCaptureRate, kCaptureBlockSamples, kCaptureBlocks);
    if (inputCode != 0) {
        shell.errorBox(
            WithReason(kNoAudioInputMessage, services_.soundIn.lastErrorText(), kNoAudioInputAdvice)
                .c_str(),
            inputCode);
        services_.soundIn.shutdown();
        releaseBuffers();
        return inputCode;
    }

    const int surfaceCode = blitBuf_.Init(width, height);
    if (surfaceCode != 0) {
        shell.errorBox(kNoGraphicsMessage, surfaceCode);
        blitBuf_.Release();
        services_.soundIn.shutdown();
        releaseBuffers();
        return surfaceCode;
    }

    const int outputCode =
        services_.soundOut.open(kOutputRate, static_cast<uint32_t>(outBlockSize_));
    soundOutReady_ = outputCode == 0;
    if (!soundOutReady_) // not fatal: no tones
        shell.errorBox(WithReason(kNoAudioOutputMessage, services_.soundOut.lastErrorText(),
                                  kNoAudioOutputAdvice)
                           .c_str(),
                       outputCode);
    stallMs_ = 0;
    analysis::BuildTrigTables();
    synth_.init(kOutputRate);
    traceLayer_.init(width, height, tracePixels_.get());
    staticLayer_.init(width, height, staticPixels_.get());
    traceLayer_.fadeRate = 40;
    controller_.init(settings_, width, height);
    const views::Point centre = controller_.traceCentre();
    scope_.init(centre.x, centre.y, 10, audio::BoxFade::Off);
    controller_.redrawAll();

    takeElapsed(analysisStamp_);
    stallMs_ = 0;
    toneOutputStarted_ = false;
    counters_ = Counters{};
    capturedSamples_ = 0;
    deliveredSeen_ = services_.soundIn.deliveredSamples();
    currentFrameEnd_ = previousFrameEnd_ = pitchFrameEnd_ = 0;
    previousFrameValid_ = false;
    previousFrameLevel_ = {};
    yieldStamp_ = services_.clock.GetTickCount();
    audioStamp_ = yieldStamp_;
    inputStalled_ = false;
    staleBlanked_ = false;
    shownWord_ = "";

    running_ = true;
    present();
    return 0;
}

int TunerEngine::saveSettingsChanges()
{
    if (!frame_)
        return 0;
    controller_.storeTuning(settings_);
    if (std::memcmp(&settings_, &settingsAsRead_, sizeof settings_) == 0)
        return 0;
    tuning::TunerSettings stored{};
    readSettings(&stored, sizeof stored, kSettingsKeyWord, kSettingsValueNumber,
                 services_.settingsStore);
    const tuning::TunerSettings merged = MergeChanges(stored, settingsAsRead_, settings_);
    const int result = writeSettings(&merged, sizeof merged, kSettingsKeyWord, kSettingsValueNumber,
                                     services_.settingsStore);
    if (result == 0)
        settingsAsRead_ = settings_;
    return result;
}

void TunerEngine::shutdown()
{
    // Only after a successful start, and once: a second call would store a record of nothing.
    if (!frame_)
        return;
    // A first run (or a record the tuning modes had to correct) differs from what was read, so
    // it is written.
    settingsWriteResult_ = saveSettingsChanges();
    running_ = false;
    if (soundOutReady_)
        services_.soundOut.close();
    soundOutReady_ = false;
    blitBuf_.Release();
    services_.soundIn.shutdown();
    // The layers point into the pixel stores: unbind them before the stores go.
    traceLayer_.init(0, 0, nullptr);
    staticLayer_.init(0, 0, nullptr);
    releaseBuffers();
}

// ---------------------------------------------------------------- the frame cycle

void TunerEngine::noteCaptured()
{
    const uint32_t delivered = services_.soundIn.deliveredSamples();
    capturedSamples_ += delivered - deliveredSeen_; // modular: SoundIn's count wraps
    deliveredSeen_ = delivered;
    currentFrameEnd_ = capturedSamples_;
}

void TunerEngine::yieldIfDue()
{
    const uint32_t now = services_.clock.GetTickCount();
    if (now - yieldStamp_ >= kEventTurnMs) {
        yieldStamp_ = now;
        services_.shell.processEvents();
        yieldStamp_ = services_.clock.GetTickCount();
    }
}

void TunerEngine::audioArrived()
{
    audioStamp_ = services_.clock.GetTickCount();
    inputStalled_ = false;
    staleBlanked_ = false;
    drawStatusWord(false);
}

const char* TunerEngine::statusWord() const
{
    if (controller_.frozen)
        return "PAUSED";
    return inputStalled_ ? "NO INPUT" : "";
}

// The status word sits in the readout's strip above its numbers, in rows that neither the
// readout nor the spiral writes, so that the live picture is untouched. redraw: the layer may
// have been cleared since (a command, a tap), so a word is drawn again even if it is the same.
void TunerEngine::drawStatusWord(bool redraw)
{
    if (!controller_.drawsPicture || staticLayer_.pixels == nullptr)
        return;
    const char* word = statusWord();
    if (std::strcmp(word, shownWord_) == 0 && (!redraw || *word == '\0'))
        return;
    const views::Point strip = controller_.readoutOrigin();
    const int x = strip.x + kStatusWordX;
    const int y = strip.y + kStatusWordY;
    if (*shownWord_ != '\0')
        staticLayer_.fillRect(x, y, kStatusWordWidth, gfx::kSmallRows, gfx::palette::kBlack);
    shownWord_ = word;
    // The small font has no space: each word of it at its own place, a letter's width apart.
    std::string_view rest = word;
    for (int pen = x; !rest.empty();) {
        const std::string_view part = rest.substr(0, rest.find(' '));
        char text[16] = {};
        part.copy(text, sizeof text - 1);
        staticLayer_.drawText(text, pen, y, kStatusWordColour, gfx::palette::kBlack);
        pen += 7 * (static_cast<int>(part.size()) + 1);
        rest.remove_prefix(part.size());
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    }
}

// With the input stalled, the last note, needle and cents would stand on the screen as if they
// were being played now: they go (the shell shows why). A frozen picture is the user's to keep;
// it goes only once released while the input is still away.
void TunerEngine::checkStale()
{
    if (services_.clock.GetTickCount() - audioStamp_ < kStaleInputMs)
        return;
    inputStalled_ = true;
    if (staleBlanked_ || controller_.frozen || !controller_.drawsPicture) {
        drawStatusWord(false);
        return;
    }
    staleBlanked_ = true;
    controller_.blankReading();
    traceLayer_.fillRect(0, 0, traceLayer_.width, traceLayer_.height, gfx::palette::kBlack);
    drawStatusWord(false);
    blitBuf_.MergePaint(traceLayer_, staticLayer_);
}

// Waits for captured audio and, past 500 ms without a sample, restarts the capture. Where the
// capture says when it stores a block, the wait sleeps until then (or until the window's
// next turn is due), so the engine wakes once a block; otherwise it polls every 11 ms. The
// window's events get a turn meanwhile, so the window stays responsive with a dead microphone;
// an exit command or a pause arriving then (or the observer) ends the wait without a frame, and
// the next waits go on counting the stall.
bool TunerEngine::waitForAudio()
{
    audio::SoundIn& in = services_.soundIn;
    services::Clock& clock = services_.clock;
    yieldStamp_ = clock.GetTickCount();
    while (in.readLatest(frame_.get(), static_cast<uint32_t>(analyser_.frameSize())) == 0) {
        if (in.wakesOnDelivery()) {
            const uint32_t before = clock.GetTickCount();
            const uint32_t sinceYield = before - yieldStamp_;
            (void)in.waitForDelivery(sinceYield < kEventTurnMs ? kEventTurnMs - sinceYield : 1);
            stallMs_ += static_cast<int>(clock.GetTickCount() - before);
        } else {
            clock.sleep(kPollMs);
            stallMs_ += static_cast<int>(kPollMs);
        }
        if (stallMs_ > kStallRestartMs) {
            stallMs_ = 0;
            ++counters_.nSndinRestart;
            in.closeDevice();
            in.reopen();
        }
        checkStale();
        yieldIfDue();
        // The exit command or a deactivation (Ctrl+Q pauses before it closes the window) may
        // have arrived meanwhile: the loop must get to see its quit. A tap's tone starts at the
        // next tick rather than after the wait.
        if (!running_ || paused_ || !synth_.isIdle() || (observer_ && observer_->endWait()))
            return false;
    }
    noteCaptured();
    return true;
}

void TunerEngine::tick()
{
    if (!running_ || paused_) {
        takeElapsed(analysisStamp_);
        services_.clock.sleep(kPausedSleepMs);
        return;
    }
    audio::SoundIn& in = services_.soundIn;
    const auto n = static_cast<uint32_t>(analyser_.frameSize());
    const bool sounding = !synth_.isIdle();
    if (controller_.frozen || sounding)
        takeElapsed(analysisStamp_); // frozen or sounding time is not tuner time

    while (in.fillPercent() > kOverflowPercent) {
        (void)in.readFrame(frame_.get(), n); // discarded: the display stays current
        ++counters_.nSndinDrop;
    }
    noteCaptured();

    if (!sounding) {
        toneOutputStarted_ = false;
        if (soundOutReady_)
            services_.soundOut.idle(); // the stream pauses between tones
    } else if (!toneOutputStarted_) {
        toneOutputStarted_ = true;
        startToneOutput();
    }

    if (sounding) {
        audioArrived(); // the tone's trace is what the screen shows: it is current
        synth_.render(outBlock_.get(), outBlockSize_);
        if (!controller_.frozen)
            analyseFrame(outBlock_.get(), outBlockSize_, FrameUse::TraceOnly);
        blitBuf_.MergePaint(traceLayer_, staticLayer_);
        // Returns at once when the output is not open.
        (void)services_.soundOut.submit(outBlock_.get(), static_cast<uint32_t>(outBlockSize_));
        return;
    }

    if (in.readFrame(frame_.get(), n))
        noteCaptured();
    else if (!waitForAudio())
        return;
    stallMs_ = 0;
    audioArrived();
    if (!controller_.frozen)
        analyseFrame(frame_.get(), analyser_.frameSize(), FrameUse::Analyse);
    const unsigned extra = in.availableSamples() / n + 1;
    for (unsigned i = 0; i < extra; ++i) {
        if (!controller_.frozen && in.readFrame(frame_.get(), n)) {
            noteCaptured();
            analyseFrame(frame_.get(), analyser_.frameSize(), FrameUse::Analyse);
        }
    }
    blitBuf_.MergePaint(traceLayer_, staticLayer_);
    ++counters_.blitCount;
}

// A tone begins: the output comes out of standby, or, when it could not be opened before (no
// sound server or sink at start-up, or since), is opened now; a failure only leaves the tone
// unheard, silently (the start-up box said so once).
void TunerEngine::startToneOutput()
{
    audio::SoundOut& out = services_.soundOut;
    if (!soundOutReady_) {
        if (out.open(kOutputRate, static_cast<uint32_t>(outBlockSize_)) != 0)
            return;
        soundOutReady_ = true;
        // open queues two blocks of silence; the tone should not wait behind them.
        out.standby();
    }
    (void)out.wake();
}

void TunerEngine::analyseFrame(const int16_t* samples, int count, FrameUse use)
{
    if (controller_.drawsPicture) {
        traceLayer_.fade();
        traceLayer_.colour = use == FrameUse::TraceOnly ? kToneTraceColour : kMicTraceColour;
        scope_.draw(samples, analyser_.frameSize());
    }
    if (use == FrameUse::TraceOnly)
        return;

    const float binWidth = static_cast<float>(services_.soundIn.sampleRate()) /
                           static_cast<float>(analyser_.frameSize());
    const analysis::PitchResult pitch =
        analyser_.analyse(samples, count, controller_.singing, binWidth);

    FrameReport report;
    report.hasFrame = previousFrameValid_;
    report.frameEndSample = previousFrameEnd_;
    report.level = previousFrameLevel_;
    previousFrameEnd_ = currentFrameEnd_;
    previousFrameValid_ = true;
    // Only the analyzer's notes use it; the live cycle does not pay for it.
    previousFrameLevel_ =
        observer_ ? analysis::MeasureFrameLevel(samples, count) : analysis::FrameLevel{};

    if (pitch.yields) {
        const float delay =
            static_cast<float>(services_.soundIn.sampleRate()) / pitch.freqHz * 0.25f;
        scope_.setDelay(static_cast<double>(delay));
        controller_.onPitch(pitch.freqHz);
        report.yields = true;
        report.freqHz = pitch.freqHz;
        report.note = controller_.tracker.note;
        report.target = controller_.tracker.target;
        report.transposition = static_cast<int8_t>(controller_.transposition);
        report.cents = (controller_.tracker.note - controller_.tracker.targetPitch) * 100.0f;
        pitchFrameEnd_ = report.frameEndSample;
    } else if (controller_.drawsPicture &&
               report.frameEndSample - pitchFrameEnd_ >= kHeldReadingSamples) {
        controller_.holdReading(); // once: a held or blank readout stays as it is
    }
    counters_.tunerTimeMs += takeElapsed(analysisStamp_);
    ++counters_.totalFrames;
    if (observer_)
        observer_->frameAnalysed(report);
}

void TunerEngine::drainHeldFrame()
{
    if (!frame_)
        return;
    std::fill_n(frame_.get(), analyser_.frameSize(), int16_t{0});
    currentFrameEnd_ = capturedSamples_;
    analyseFrame(frame_.get(), analyser_.frameSize(), FrameUse::Analyse);
}

void TunerEngine::present()
{
    if (running_)
        blitBuf_.MergePaint(traceLayer_, staticLayer_);
}

// What a command or a tap drew is shown now rather than at the next tick, which a wait for audio
// that does not come would hold off. While paused nobody sees the window; the first tick after
// resuming composes.
void TunerEngine::presentChange()
{
    if (!paused_)
        present();
}

void TunerEngine::pause()
{
    if (soundOutReady_)
        services_.soundOut.pause();
    paused_ = true;
}

void TunerEngine::resume()
{
    if (soundOutReady_)
        services_.soundOut.resume();
    paused_ = false;
    audioStamp_ = services_.clock.GetTickCount(); // time paused is not a stall
}

void TunerEngine::testSurface()
{
    staticLayer_.colour = gfx::palette::kPaleYellow;
    staticLayer_.putPixel(50, 150);
    blitBuf_.BlitTest(staticLayer_);
    blitBuf_.MergePaint(traceLayer_, staticLayer_);
}

void TunerEngine::modeLabel(char* text, std::size_t size) const
{
    if (size == 0)
        return;
    text[0] = '\0';
    if (!running_)
        return;
    // As the header shows it; a 12-character name has no terminator of its own.
    const char* label = controller_.singing ? "Singing" : "General";
    std::size_t length = std::strlen(label);
    if (controller_.tracker.stringMode) {
        label = controller_.currentTuning.name;
        length = strnlen(label, analysis::kTuningNameBytes);
    }
    length = std::min(length, size - 1); // cut as a bounded print would cut it
    std::memcpy(text, label, length);
    text[length] = '\0';
}

// ---------------------------------------------------------------- commands and taps

bool TunerEngine::command(int commandId)
{
    const bool handled = handleCommand(commandId);
    if (handled && running_) {
        drawStatusWord(true); // the command may have cleared or redrawn the layer
        presentChange();
    }
    return handled;
}

void TunerEngine::selectMode(tuning::Mode mode)
{
    controller_.selectFromMenu(mode);
    if (running_)
        drawStatusWord(true); // the spiral and the header were drawn again
}

bool TunerEngine::handleCommand(int commandId)
{
    if (commandId == services::kCmdPause) {
        controller_.frozen = !controller_.frozen;
        return true;
    }
    if (commandId == services::kCmdExit) {
        running_ = false;
        services_.shell.quit();
        return true;
    }
    if (const std::optional<tuning::Mode> mode = ModeOfCommand(commandId)) {
        controller_.selectFromMenu(*mode);
        return true;
    }
    if (commandId == services::kCmdInfo) {
        char text[tuning::kInfoTextBytes];
        controller_.infoText(text, sizeof text);
        services_.shell.noticeBox("Instrument Information", text);
        return true;
    }
    if (services::IsTestCommand(commandId))
        return diagnostics_ != nullptr && diagnostics_->command(*this, commandId);
    return false;
}

bool TunerEngine::tap(int x, int y)
{
    if (static_cast<int16_t>(static_cast<uint16_t>(y)) < 0)
        return false;
    const bool handled = controller_.tap(x, y);
    const tuning::NoteToSound tone = controller_.takeNoteToSound();
    if (tone.found) {
        synth_.playNote(audio::kStringToneProgram, audio::StringToneVolumeCode(tone.note),
                        tone.note, audio::kStringToneDurationMs, controller_.a4Hz(),
                        tone.offsetSemitones);
        const float f = analysis::NoteToFreq(static_cast<float>(tone.note) + tone.offsetSemitones,
                                             controller_.a4Hz());
        const float delay = static_cast<float>(services_.soundOut.sampleRate()) / f * 0.125f;
        scope_.setDelay(static_cast<double>(delay));
    }
    if (handled && controller_.frozen) {
        services_.shell.setButtonCheck(services::kCmdPause, false);
        services_.shell.sendCommand(services::kCmdPause);
    }
    if (handled && running_) {
        drawStatusWord(true);
        presentChange();
    }
    return handled;
}

} // namespace app
