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
#include "gfx/Fonts.h"
#include "platform/CommandIds.h"
#include "platform/ErrorCodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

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

bool IsTestCommand(int id)
{
    return id == platform::kCmdTest || id == platform::kCmdTestAll ||
           id == platform::kCmdTestSynth || id == platform::kCmdTime ||
           id == platform::kCmdStatistics || id == platform::kCmdTestApi;
}

bool IsInstrumentCommand(int id)
{
    return (id >= platform::kCmdGuitar && id <= platform::kCmdGeneral) ||
           id == platform::kCmdCustom1 || id == platform::kCmdCustom2;
}

// The tuner's own message, then the sound system's own words for the failure when it gave any.
std::string WithReason(const char* message, const std::string& why)
{
    return why.empty() ? std::string(message) : message + ("\n\n" + why);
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
    : blitBuf(s.blitBuf),
      controller(traceLayer, staticLayer, s.blitBuf, kEngineLowNote, kEngineHighNote),
      scope(&traceLayer), analyser(s.detector ? *s.detector : analysis::ProgramDetector()),
      services(s)
{
}

uint32_t TunerEngine::takeElapsed(uint32_t& stamp)
{
    const uint32_t now = services.clock.GetTickCount();
    const uint32_t elapsed = now - stamp; // the tick count wraps; the difference does not care
    stamp = now;
    return elapsed;
}

bool TunerEngine::allocateBuffers(int width, int height)
{
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxLayerPixels)
        return false;
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    outBlock = AllocateZeroed<int16_t>(static_cast<std::size_t>(outBlockSize));
    frame = AllocateZeroed<int16_t>(static_cast<std::size_t>(analyser.frameSize()));
    const bool analyserReady = analyser.init();
    tracePixels = AllocateZeroed<uint16_t>(pixels);
    staticPixels = AllocateZeroed<uint16_t>(pixels);
    return outBlock && frame && analyserReady && tracePixels && staticPixels;
}

void TunerEngine::releaseBuffers()
{
    outBlock.reset();
    frame.reset();
    analyser.release();
    tracePixels.reset();
    staticPixels.reset();
}

// ---------------------------------------------------------------- start and shutdown

int TunerEngine::start(int width, int height)
{
    platform::Shell& shell = services.shell;
    readSettings(&settings, sizeof settings, kSettingsKeyWord, kSettingsValueNumber,
                 services.settingsStore);
    settingsAsRead = settings;
    outBlockSize = kOutBlockSize;

    if (!allocateBuffers(width, height)) {
        releaseBuffers();
        shell.errorBox(kNoMemoryMessage, platform::kErrNoMemory);
        return platform::kErrNoMemory;
    }

    services.soundIn.setErrorReport(
        [&shell](const char* message, int code) { shell.errorBox(message, code); });
    const int inputCode = services.soundIn.open(kCaptureRate, kCaptureBlockSamples, kCaptureBlocks);
    if (inputCode != 0) {
        shell.errorBox(WithReason(kNoAudioInputMessage, services.soundIn.lastErrorText()).c_str(),
                       inputCode);
        services.soundIn.shutdown();
        releaseBuffers();
        return inputCode;
    }

    const int surfaceCode = blitBuf.Init(width, height);
    if (surfaceCode != 0) {
        shell.errorBox(kNoGraphicsMessage, surfaceCode);
        blitBuf.Release();
        services.soundIn.shutdown();
        releaseBuffers();
        return surfaceCode;
    }

    const int outputCode = services.soundOut.open(kOutputRate, static_cast<uint32_t>(outBlockSize));
    soundOutReady = outputCode == 0;
    if (!soundOutReady) // not fatal: no tones
        shell.errorBox(WithReason(kNoAudioOutputMessage, services.soundOut.lastErrorText()).c_str(),
                       outputCode);
    stallMs = 0;
    analysis::BuildTrigTables();
    synth.init(kOutputRate);
    traceLayer.init(width, height, tracePixels.get());
    staticLayer.init(width, height, staticPixels.get());
    traceLayer.fadeRate = 40;
    controller.init(settings, width, height);
    const tuning::TraceCentre centre = controller.traceCentre();
    scope.init(centre.x, centre.y, 10, false);
    controller.redrawAll();

    takeElapsed(analysisStamp);
    stallMs = 0;
    toneOutputStarted = false;
    tunerTimeMs = 0;
    totalFrames = 0;
    blitCount = 0;
    nSndinRestart = 0;
    nSndinDrop = 0;
    capturedSamples = 0;
    deliveredSeen = services.soundIn.deliveredSamples();
    currentFrameEnd = previousFrameEnd = 0;
    previousFrameValid = false;
    yieldStamp = services.clock.GetTickCount();
    audioStamp = yieldStamp;
    inputStalled = false;
    staleBlanked = false;
    shownWord = "";

    running = true;
    present();
    return 0;
}

void TunerEngine::shutdown()
{
    // Only after a successful start, and once: a second call would store a record of nothing.
    if (!frame)
        return;
    running = false;
    controller.storeTuning(settings);
    // Written only when this run changed it: a run that started before another copy and ends
    // after it would otherwise put its stale record over the other's changes. A first run (or
    // a record the tuning modes had to correct) differs from what was read, so it is written.
    settingsWriteResult = 0;
    if (std::memcmp(&settings, &settingsAsRead, sizeof settings) != 0)
        settingsWriteResult = writeSettings(&settings, sizeof settings, kSettingsKeyWord,
                                            kSettingsValueNumber, services.settingsStore);
    if (soundOutReady)
        services.soundOut.close();
    soundOutReady = false;
    blitBuf.Release();
    services.soundIn.shutdown();
    // The layers point into the pixel stores: unbind them before the stores go.
    traceLayer.init(0, 0, nullptr);
    staticLayer.init(0, 0, nullptr);
    releaseBuffers();
}

// ---------------------------------------------------------------- the frame cycle

void TunerEngine::noteCaptured()
{
    const uint32_t delivered = services.soundIn.deliveredSamples();
    capturedSamples += delivered - deliveredSeen; // modular: SoundIn's count wraps
    deliveredSeen = delivered;
    currentFrameEnd = capturedSamples;
}

void TunerEngine::yieldIfDue()
{
    const uint32_t now = services.clock.GetTickCount();
    if (now - yieldStamp >= kEventTurnMs) {
        yieldStamp = now;
        services.shell.processEvents();
        yieldStamp = services.clock.GetTickCount();
    }
}

void TunerEngine::audioArrived()
{
    audioStamp = services.clock.GetTickCount();
    inputStalled = false;
    staleBlanked = false;
    drawStatusWord(false);
}

const char* TunerEngine::statusWord() const
{
    if (controller.frozen)
        return "PAUSED";
    return inputStalled ? "NO INPUT" : "";
}

// The status word sits in the readout's strip above its numbers, in rows that neither the
// readout nor the spiral writes, so that the live picture is untouched. redraw: the layer may
// have been cleared since (a command, a tap), so a word is drawn again even if it is the same.
void TunerEngine::drawStatusWord(bool redraw)
{
    if (!controller.drawsPicture || staticLayer.pixels == nullptr)
        return;
    const char* word = statusWord();
    if (std::strcmp(word, shownWord) == 0 && (!redraw || *word == '\0'))
        return;
    const views::Point strip = controller.readoutOrigin();
    const int x = strip.x + kStatusWordX;
    const int y = strip.y + kStatusWordY;
    if (*shownWord != '\0')
        staticLayer.fillRect(x, y, kStatusWordWidth, gfx::kSmallRows, 0);
    shownWord = word;
    // The small font has no space: each word of it at its own place.
    for (int i = 0, pen = x; word[i] != '\0'; pen += 7) {
        char part[16] = {};
        int n = 0;
        while (word[i] != '\0' && word[i] != ' ' && n < 15)
            part[n++] = word[i++];
        staticLayer.drawText(part, pen, y, kStatusWordColour, 0);
        pen += 7 * n;
        while (word[i] == ' ')
            ++i;
    }
}

// With the input stalled, the last note, needle and cents would stand on the screen as if they
// were being played now: they go (the shell shows why). A frozen picture is the user's to keep;
// it goes only once released while the input is still away.
void TunerEngine::checkStale()
{
    if (services.clock.GetTickCount() - audioStamp < kStaleInputMs)
        return;
    inputStalled = true;
    if (staleBlanked || controller.frozen || !controller.drawsPicture) {
        drawStatusWord(false);
        return;
    }
    staleBlanked = true;
    controller.blankReading();
    traceLayer.fillRect(0, 0, traceLayer.width, traceLayer.height, 0);
    drawStatusWord(false);
    blitBuf.MergePaint(traceLayer, staticLayer);
}

// Waits for captured audio and, past 500 ms without a sample, restarts the capture. Where the
// capture thread says when it stores a block, the wait sleeps until then (or until the window's
// next turn is due), so the engine wakes once a block; otherwise it polls every 11 ms. The
// window's events get a turn meanwhile, so the window stays responsive with a dead microphone;
// an exit command or a pause arriving then (or the observer) ends the wait without a frame, and
// the next waits go on counting the stall.
bool TunerEngine::waitForAudio()
{
    audio::SoundIn& in = services.soundIn;
    platform::Clock& clock = services.clock;
    yieldStamp = clock.GetTickCount();
    while (in.readLatest(frame.get(), static_cast<uint32_t>(analyser.frameSize())) == 0) {
        if (in.wakesOnDelivery()) {
            const uint32_t before = clock.GetTickCount();
            const uint32_t sinceYield = before - yieldStamp;
            (void)in.waitForDelivery(sinceYield < kEventTurnMs ? kEventTurnMs - sinceYield : 1);
            stallMs += static_cast<int>(clock.GetTickCount() - before);
        } else {
            clock.sleep(kPollMs);
            stallMs += static_cast<int>(kPollMs);
        }
        if (stallMs > kStallRestartMs) {
            stallMs = 0;
            ++nSndinRestart;
            in.closeDevice();
            in.reopen();
        }
        checkStale();
        yieldIfDue();
        // The exit command or a deactivation (Ctrl+Q pauses before it closes the window) may
        // have arrived meanwhile: the loop must get to see its quit. A tap's tone starts at the
        // next tick rather than after the wait.
        if (!running || paused || !synth.isIdle() || (observer && observer->endWait()))
            return false;
    }
    noteCaptured();
    return true;
}

void TunerEngine::tick()
{
    if (!running || paused) {
        takeElapsed(analysisStamp);
        services.clock.sleep(kPausedSleepMs);
        return;
    }
    audio::SoundIn& in = services.soundIn;
    const auto n = static_cast<uint32_t>(analyser.frameSize());
    const bool sounding = !synth.isIdle();
    if (controller.frozen || sounding)
        takeElapsed(analysisStamp); // frozen or sounding time is not tuner time

    while (in.fillPercent() > kOverflowPercent) {
        (void)in.readFrame(frame.get(), n); // discarded: the display stays current
        ++nSndinDrop;
    }
    noteCaptured();

    if (!sounding) {
        toneOutputStarted = false;
        if (soundOutReady)
            services.soundOut.idle(); // the stream pauses between tones
    } else if (!toneOutputStarted) {
        toneOutputStarted = true;
        startToneOutput();
    }

    if (sounding) {
        audioArrived(); // the tone's trace is what the screen shows: it is current
        synth.render(outBlock.get(), outBlockSize);
        if (!controller.frozen)
            analyseFrame(outBlock.get(), outBlockSize, true);
        blitBuf.MergePaint(traceLayer, staticLayer);
        // Returns at once when the output is not open.
        (void)services.soundOut.submit(outBlock.get(), static_cast<uint32_t>(outBlockSize));
        return;
    }

    if (in.readFrame(frame.get(), n))
        noteCaptured();
    else if (!waitForAudio())
        return;
    stallMs = 0;
    audioArrived();
    if (!controller.frozen)
        analyseFrame(frame.get(), analyser.frameSize(), false);
    const unsigned extra = in.availableSamples() / n + 1;
    for (unsigned i = 0; i < extra; ++i) {
        if (!controller.frozen && in.readFrame(frame.get(), n)) {
            noteCaptured();
            analyseFrame(frame.get(), analyser.frameSize(), false);
        }
    }
    blitBuf.MergePaint(traceLayer, staticLayer);
    ++blitCount;
}

// A tone begins: the output comes out of standby, or, when it could not be opened before (no
// sound server or sink at start-up, or since), is opened now; a failure only leaves the tone
// unheard, silently (the start-up box said so once).
void TunerEngine::startToneOutput()
{
    audio::SoundOut& out = services.soundOut;
    if (!soundOutReady) {
        if (out.open(kOutputRate, static_cast<uint32_t>(outBlockSize)) != 0)
            return;
        soundOutReady = true;
        // open queues two blocks of silence; the tone should not wait behind them.
        out.standby();
    }
    (void)out.wake();
}

void TunerEngine::analyseFrame(const int16_t* samples, int count, bool traceOnly)
{
    if (controller.drawsPicture) {
        traceLayer.fade();
        traceLayer.colour = traceOnly ? kToneTraceColour : kMicTraceColour;
        scope.draw(samples, analyser.frameSize());
    }
    if (traceOnly)
        return;

    const float binWidth = static_cast<float>(services.soundIn.sampleRate()) /
                           static_cast<float>(analyser.frameSize());
    const analysis::PitchResult pitch =
        analyser.analyse(samples, count, controller.singing, binWidth);

    FrameReport report;
    report.hasFrame = previousFrameValid;
    report.frameEndSample = previousFrameEnd;
    previousFrameEnd = currentFrameEnd;
    previousFrameValid = true;

    if (pitch.yields) {
        const float delay =
            static_cast<float>(services.soundIn.sampleRate()) / pitch.freqHz * 0.25f;
        scope.setDelay(static_cast<double>(delay));
        controller.onPitch(pitch.freqHz);
        report.yields = true;
        report.freqHz = pitch.freqHz;
        report.note = controller.tracker.note;
        report.target = controller.tracker.target;
        report.cents =
            (controller.tracker.note - static_cast<float>(controller.tracker.target)) * 100.0f;
    }
    tunerTimeMs += takeElapsed(analysisStamp);
    ++totalFrames;
    if (observer)
        observer->frameAnalysed(report);
}

void TunerEngine::drainHeldFrame()
{
    if (!frame)
        return;
    std::fill_n(frame.get(), analyser.frameSize(), int16_t{0});
    currentFrameEnd = capturedSamples;
    analyseFrame(frame.get(), analyser.frameSize(), false);
}

void TunerEngine::present()
{
    if (running)
        blitBuf.MergePaint(traceLayer, staticLayer);
}

void TunerEngine::repaint(int x, int y, int width, int height)
{
    if (running)
        blitBuf.MergePaintRect(traceLayer, staticLayer, x, y, width, height);
}

void TunerEngine::pause()
{
    if (soundOutReady)
        services.soundOut.pause();
    paused = true;
}

void TunerEngine::resume()
{
    if (soundOutReady)
        services.soundOut.resume();
    paused = false;
    audioStamp = services.clock.GetTickCount(); // time paused is not a stall
}

void TunerEngine::modeLabel(char* text, std::size_t size) const
{
    if (size == 0)
        return;
    text[0] = '\0';
    if (!running)
        return;
    // As the header shows it; a 12-character name has no terminator of its own.
    const char* label = controller.singing ? "Singing" : "General";
    char name[analysis::kTuningNameBytes + 1] = {};
    if (controller.tracker.stringMode) {
        std::memcpy(name, controller.currentTuning.name, analysis::kTuningNameBytes);
        label = name;
    }
    std::snprintf(text, size, "%s", label);
}

// ---------------------------------------------------------------- commands and taps

bool TunerEngine::command(int commandId)
{
    const bool handled = handleCommand(commandId);
    if (handled && running)
        drawStatusWord(true); // the command may have cleared or redrawn the layer
    return handled;
}

bool TunerEngine::handleCommand(int commandId)
{
    if (commandId == platform::kCmdPause) {
        controller.frozen = !controller.frozen;
        return true;
    }
    if (commandId == platform::kCmdExit) {
        running = false;
        services.shell.quit();
        return true;
    }
    if (IsInstrumentCommand(commandId)) {
        controller.selectFromMenu(commandId);
        return true;
    }
    if (commandId == platform::kCmdInfo) {
        char text[tuning::kInfoTextBytes];
        controller.infoText(text, sizeof text);
        services.shell.noticeBox("Instrument Information", text);
        return true;
    }
    if (IsTestCommand(commandId))
        return diagnostics != nullptr && diagnostics->command(*this, commandId);
    return false;
}

bool TunerEngine::tap(int x, int y)
{
    if (static_cast<int16_t>(static_cast<uint16_t>(y)) < 0)
        return false;
    const bool handled = controller.tap(x, y);
    const tuning::NoteToSound tone = controller.takeNoteToSound();
    if (tone.found) {
        synth.playNote(audio::kStringToneProgram, audio::StringToneVolumeCode(tone.note), tone.note,
                       audio::kStringToneDurationMs, tone.a4Hz);
        const float f = analysis::NoteToFreq(static_cast<float>(tone.note), tone.a4Hz);
        const float delay = static_cast<float>(services.soundOut.sampleRate()) / f * 0.125f;
        scope.setDelay(static_cast<double>(delay));
    }
    if (handled && controller.frozen) {
        services.shell.setButtonCheck(platform::kCmdPause, false);
        services.shell.sendCommand(platform::kCmdPause);
    }
    if (handled && running)
        drawStatusWord(true);
    return handled;
}

} // namespace app
