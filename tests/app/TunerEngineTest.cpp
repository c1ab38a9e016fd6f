// The tuner engine on the engine rig: start-up and its failures, the frame cycle, the pitches it
// shows, commands, taps and what it stores at shutdown.
//
// Sections:
//   ---- start-up
//   ---- the frame cycle
//   ---- pitches on the screen
//   ---- commands
//   ---- taps
//   ---- settings
#include "app/TunerEngine.h"

#include "analysis/NoteMath.h"
#include "audio/Synth.h"
#include "audio/WaveTrace.h"
#include "common/ErrorCodes.h"
#include "gfx/Palette.h"
#include "services/AudioFormat.h"
#include "services/CommandIds.h"
#include "tests/support/EngineRig.h"
#include "views/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

using services::kCaptureRate;

using support::EngineRig;
using support::kHeight;
using support::kWidth;
using support::ReportLog;

namespace {

int16_t Sine440(uint64_t i)
{
    return static_cast<int16_t>(
        std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / kCaptureRate)));
}

std::vector<uint16_t> Pixels(const gfx::PixelLayer& layer)
{
    return std::vector<uint16_t>(layer.pixels, layer.pixels + layer.pixelCount);
}

// A phase-continuous harmonic tone at the capture rate whose pitch follows note(t), t in seconds,
// as fractional NoteNumbers; ready before pacing starts, so the capture thread only reads it.
std::vector<int16_t> Tone(double seconds, const std::function<double(double)>& note)
{
    std::vector<int16_t> samples(static_cast<size_t>(seconds * kCaptureRate));
    double phase = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / kCaptureRate;
        samples[i] = static_cast<int16_t>(std::lround(9000.0 * std::sin(phase) +
                                                      3000.0 * std::sin(2 * phase) +
                                                      1500.0 * std::sin(3 * phase)));
        phase += 2.0 * std::numbers::pi * 440.0 * std::pow(2.0, (note(t) - 69) / 12) / kCaptureRate;
    }
    return samples;
}

void PaceTone(EngineRig& rig, const std::vector<int16_t>& tone)
{
    rig.capture.pace(
        rig.clock, [&tone](uint64_t i) { return i < tone.size() ? tone[size_t(i)] : int16_t{0}; });
}

// Calls check after every analysed frame, with the picture as that frame left it.
struct FrameWatch final : app::EngineObserver {
    std::function<void(const app::FrameReport&)> check;
    void frameAnalysed(const app::FrameReport& report) override { check(report); }
};

// Calls check after every frame that yields a pitch, with the controller's picture as that
// frame left it.
struct PitchWatch final : app::EngineObserver {
    std::function<void(const app::FrameReport&)> check;
    void frameAnalysed(const app::FrameReport& report) override
    {
        if (report.yields)
            check(report);
    }
};

// ---------------------------------------------------------------- start-up

TEST(TunerEngineStart, StartsRunningAndPresents)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    EXPECT_TRUE(rig.engine.running());
    EXPECT_TRUE(rig.engine.toneOutputOpen());
    EXPECT_TRUE(rig.shell.notices.empty());
    EXPECT_EQ(rig.engine.toneBlockSamples(), 4410);
    EXPECT_EQ(rig.engine.scope().centreX, kWidth / 2);
    EXPECT_EQ(rig.engine.scope().centreY, views::kSpiralCentreY);
    EXPECT_EQ(rig.engine.scope().shift, 10u);
    EXPECT_FALSE(rig.engine.scope().fadeBox);
    EXPECT_EQ(rig.capture.lastFormat().samplesPerSec, kCaptureRate);
    EXPECT_EQ(rig.soundIn.sampleRate(), kCaptureRate);
    EXPECT_EQ(rig.soundOut.sampleRate(), 22050u);
    EXPECT_EQ(rig.soundOut.blockLength(), 4410u);
    ASSERT_FALSE(rig.blit.presented.empty()); // the start-up picture
    EXPECT_EQ(rig.store.lastKeyPath, "SOFTWARE\\Ovik");
    EXPECT_EQ(rig.store.lastValueName, "257");
}

TEST(TunerEngineStart, FatalFailuresShowTheirBoxAndCode)
{
    {
        EngineRig rig;
        rig.capture.failOpens(-1);
        EXPECT_EQ(rig.engine.start(kWidth, kHeight), common::kErrNoAudioInput);
        ASSERT_EQ(rig.shell.notices.size(), 1u);
        EXPECT_EQ(rig.shell.notices[0].first, "Error");
        EXPECT_EQ(rig.shell.notices[0].second,
                  std::string("Audio Input not available.\n\nZarvio cannot start without Audio "
                              "input.\n\n") +
                      app::kNoAudioInputAdvice + "\n\nCode = 7");
        EXPECT_FALSE(rig.engine.running());
        EXPECT_FALSE(rig.engine.holdsBuffers());
        rig.engine.shutdown(); // never started: nothing is written
        EXPECT_EQ(rig.store.writeCount, 0);
    }
    {
        EngineRig rig;
        rig.blit.failNextInit = true;
        EXPECT_EQ(rig.engine.start(kWidth, kHeight), common::kErrNoSurface);
        ASSERT_EQ(rig.shell.notices.size(), 1u);
        EXPECT_EQ(rig.shell.notices[0].second,
                  "Graphics: \n\nCannot allocate graphic resource.\n\nCode = 2");
        EXPECT_FALSE(rig.engine.running());
        EXPECT_FALSE(rig.capture.isOpen()); // capture shut down again
        EXPECT_FALSE(rig.engine.holdsBuffers());
    }
    {
        EngineRig rig;
        // No such drawing area can be allocated.
        EXPECT_EQ(rig.engine.start(-240, kHeight), common::kErrNoMemory);
        ASSERT_EQ(rig.shell.notices.size(), 1u);
        EXPECT_EQ(rig.shell.notices[0].second, "Cannot allocate enough memory.\n\nPlease quit some "
                                               "program and try again\n\nCode = 5");
        EXPECT_EQ(rig.capture.opens(), 0);
    }
}

TEST(TunerEngineStart, MissingOutputDisablesTonesOnly)
{
    EngineRig rig;
    rig.output.failOpens(common::kErrAudioNoDevice);
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    EXPECT_FALSE(rig.engine.toneOutputOpen());
    ASSERT_EQ(rig.shell.notices.size(), 1u);
    EXPECT_EQ(rig.shell.notices[0].second,
              std::string("Audio output not available.\n\nTone Generation Feature disabled.\n\n") +
                  app::kNoAudioOutputAdvice +
                  "\n\nCode = " + std::to_string(common::kErrAudioNoDevice));

    // A tone still renders and traces, and the submit returns at once.
    rig.engine.synth().playNote(27, 112, 69, 5000, 440.0f);
    const uint64_t before = rig.clock.nowMs();
    const auto traceBefore = Pixels(rig.engine.traceLayer());
    rig.engine.tick();
    EXPECT_EQ(rig.clock.nowMs(), before);
    EXPECT_NE(Pixels(rig.engine.traceLayer()), traceBefore);
    EXPECT_EQ(rig.engine.counters().blitCount, 0u);
}

// ---------------------------------------------------------------- the frame cycle

TEST(TunerEngineCycle, FirstFrameIsHeldAndFindsNothing)
{
    EngineRig rig;
    ReportLog log;
    rig.engine.setObserver(&log);
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    rig.deliverBlocks(3, Sine440);
    rig.engine.tick();
    EXPECT_EQ(rig.engine.counters().totalFrames, 1u);
    EXPECT_EQ(rig.engine.counters().blitCount, 1u);
    EXPECT_TRUE(rig.engine.analyser().pairPending());
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_FALSE(log.reports[0].hasFrame);
    EXPECT_FALSE(log.reports[0].yields);
    for (int i = 0; i < 1024; ++i)
        EXPECT_EQ(rig.engine.analyser().heldFrame()[i], Sine440(uint64_t(i))) << i;
}

TEST(TunerEngineCycle, PendingFramesAreAllAnalysedAndTheGuardDropsTheSurplus)
{
    struct Case {
        int blocks;
        uint32_t dropped, analysed;
    };
    // 20 blocks: 7340 samples, 66 %: nothing dropped, seven frames. 28 blocks: 10276 samples,
    // 93 %: three frames dropped (to 65 %), then seven.
    const Case cases[] = {{20, 0, 7}, {28, 3, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        EngineRig rig;
        ReportLog log;
        rig.engine.setObserver(&log);
        ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
        rig.deliverBlocks(c.blocks, Sine440);
        const uint64_t before = rig.clock.nowMs();
        rig.engine.tick();
        EXPECT_EQ(rig.clock.nowMs(), before); // no waiting
        EXPECT_EQ(rig.engine.counters().nSndinDrop, c.dropped);
        EXPECT_EQ(rig.engine.counters().totalFrames, c.analysed);
        EXPECT_EQ(rig.engine.counters().blitCount, 1u);
        EXPECT_EQ(rig.soundIn.availableSamples(),
                  c.blocks * 367u - (c.dropped + c.analysed) * 1024);
        // Each report names the frame before: frame k ends at (dropped + k) * 1024 samples.
        ASSERT_EQ(log.reports.size(), c.analysed);
        for (uint32_t k = 1; k < c.analysed; ++k) {
            EXPECT_TRUE(log.reports[k].hasFrame);
            EXPECT_EQ(log.reports[k].frameEndSample, (c.dropped + k) * 1024u);
        }
    }
}

TEST(TunerEngineCycle, FrozenTicksConsumeAndPresentButAnalyseNothing)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    rig.deliverBlocks(3, Sine440);
    rig.engine.tick();
    ASSERT_EQ(rig.engine.counters().totalFrames, 1u);
    const uint32_t tunerTime = rig.engine.counters().tunerTimeMs;

    EXPECT_TRUE(rig.engine.command(services::kCmdPause));
    EXPECT_TRUE(rig.engine.frozen());
    rig.deliverBlocks(12, Sine440);
    const unsigned available = rig.soundIn.availableSamples();
    const auto trace = Pixels(rig.engine.traceLayer());
    const size_t presented = rig.blit.presented.size();
    rig.clock.sleep(300);
    rig.engine.tick();
    EXPECT_EQ(rig.soundIn.availableSamples(), available - 1024); // one frame read, no more
    EXPECT_EQ(rig.engine.counters().totalFrames, 1u);
    EXPECT_EQ(rig.engine.counters().tunerTimeMs, tunerTime);
    EXPECT_EQ(Pixels(rig.engine.traceLayer()), trace); // nothing faded or traced
    EXPECT_EQ(rig.engine.counters().blitCount, 2u);
    EXPECT_GT(rig.blit.presented.size(), presented);

    // Time spent frozen is not tuner time.
    EXPECT_TRUE(rig.engine.command(services::kCmdPause));
    rig.engine.tick();
    EXPECT_GT(rig.engine.counters().totalFrames, 1u);
    EXPECT_LT(rig.engine.counters().tunerTimeMs - tunerTime, 300u);
}

TEST(TunerEngineCycle, WhileAToneSoundsCaptureIsOnlyDrained)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    rig.engine.synth().playNote(27, 112, 69, 5000, 440.0f);
    rig.deliverBlocks(28, Sine440); // 93 %
    rig.engine.tick();
    EXPECT_EQ(rig.engine.counters().nSndinDrop, 3u);
    EXPECT_EQ(rig.engine.counters().totalFrames, 0u);
    EXPECT_EQ(rig.engine.counters().blitCount, 0u);
    EXPECT_EQ(rig.engine.traceLayer().colour, app::kToneTraceColour);
    // The submit waited for the output to take the block.
    EXPECT_GE(rig.soundOut.writeCount(), 1u);
    EXPECT_FALSE(rig.engine.analyser().pairPending()); // tone traces do not touch the pairing
}

TEST(TunerEngineCycle, TraceOnlyFrameTracesTheFirst1024Samples)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    std::vector<int16_t> block(4410, 0);
    for (size_t i = 1024; i < block.size(); ++i)
        block[i] = 32767; // would draw away from the centre if read
    rig.engine.analyseFrame(block.data(), 4410, app::FrameUse::TraceOnly);
    const auto pixels = Pixels(rig.engine.traceLayer());
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool centre = x == kWidth / 2 && y == views::kSpiralCentreY;
            ASSERT_EQ(pixels[size_t(x + y * kWidth)], centre ? app::kToneTraceColour : 0)
                << x << "," << y;
        }
    }
    EXPECT_EQ(rig.engine.counters().totalFrames, 0u);
    EXPECT_FALSE(rig.engine.analyser().pairPending());
}

TEST(TunerEngineCycle, ALongCountIsCutToTheFrameBuffers)
{
    // Analysing 4410 samples holds and scales only frameSize entries (a longer copy or scale
    // would write past the 1024-entry buffers).
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    std::vector<int16_t> block(4410);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = Sine440(i);
    rig.engine.analyseFrame(block.data(), 4410, app::FrameUse::Analyse);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(rig.engine.analyser().heldFrame()[i], block[size_t(i)]) << i;
    rig.engine.analyseFrame(block.data(), 4410, app::FrameUse::Analyse);
    EXPECT_EQ(rig.engine.counters().totalFrames, 2u);
    EXPECT_FALSE(rig.engine.analyser().pairPending());
}

TEST(TunerEngineCycle, DeadCaptureRestartsAndKeepsTheWindowAlive)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    const uint64_t begin = rig.clock.nowMs();
    const int opensBefore = rig.capture.opens();
    rig.shell.onEvents = [&] {
        if (rig.clock.nowMs() - begin >= 3500)
            rig.engine.command(services::kCmdExit); // ends the wait
    };
    rig.engine.tick();
    EXPECT_FALSE(rig.engine.running());
    // A restart after 46 polls (506 ms), then its 500 ms pause: three in 3.5 s.
    EXPECT_EQ(rig.engine.counters().nSndinRestart, 3u);
    EXPECT_EQ(rig.capture.opens() - opensBefore, 3);
    EXPECT_EQ(rig.engine.counters().totalFrames, 0u);
    EXPECT_EQ(rig.engine.counters().blitCount, 0u);
    uint64_t last = begin;
    for (uint64_t t : rig.shell.eventTurns) {
        EXPECT_LE(t - last, 100u) << t;
        last = t;
    }
    EXPECT_GE(last - begin, 3500u);
}

TEST(TunerEngineCycle, AFailedRestartIsReportedOnce)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    rig.capture.failOpens(-1);
    const uint64_t begin = rig.clock.nowMs();
    rig.shell.onEvents = [&] {
        if (rig.clock.nowMs() - begin >= 2500)
            rig.engine.command(services::kCmdExit);
    };
    rig.engine.tick();
    EXPECT_EQ(rig.engine.counters().nSndinRestart, 2u);
    ASSERT_EQ(rig.shell.notices.size(), 1u);
    EXPECT_EQ(rig.shell.notices[0].first, "Error");
    EXPECT_EQ(rig.shell.notices[0].second.rfind(
                  std::string(audio::SoundIn::kResumeFailedMessage) + "\n\nCode = ", 0),
              0u);
}

TEST(TunerEngineCycle, PauseDuringTheWaitEndsTheTick)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    const uint64_t begin = rig.clock.nowMs();
    rig.shell.onEvents = [&] {
        if (rig.clock.nowMs() - begin >= 300)
            rig.engine.pause(); // as Ctrl+Q does before it closes the window
    };
    rig.engine.tick();
    EXPECT_TRUE(rig.engine.running());
    EXPECT_LT(rig.clock.nowMs() - begin, 400u);
    EXPECT_EQ(rig.engine.counters().blitCount, 0u);
    // The stall goes on counting in the next waits: more than 250 ms of it were counted, so the
    // restart comes less than 250 ms after the resume.
    rig.engine.resume();
    const uint64_t resumed = rig.clock.nowMs();
    rig.shell.onEvents = [&] {
        if (rig.clock.nowMs() - resumed >= 250)
            rig.engine.command(services::kCmdExit);
    };
    rig.engine.tick();
    EXPECT_EQ(rig.engine.counters().nSndinRestart, 1u);
}

TEST(TunerEngineCycle, StallCountsOnlyTimeWithoutSamples)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    // Samples arrive 400 ms into the wait: no restart, and the stall count starts afresh.
    bool delivered = false;
    const uint64_t begin = rig.clock.nowMs();
    rig.shell.onEvents = [&] {
        if (!delivered && rig.clock.nowMs() - begin >= 400) {
            delivered = true;
            rig.deliverBlocks(1, Sine440);
        }
    };
    rig.engine.tick();
    EXPECT_EQ(rig.engine.counters().nSndinRestart, 0u);
    EXPECT_EQ(rig.engine.counters().totalFrames, 1u);
    EXPECT_EQ(rig.engine.counters().blitCount, 1u);
    // The next wait counts from nothing: 450 ms more of it (850 ms with the first) restart
    // nothing.
    const uint64_t again = rig.clock.nowMs();
    rig.shell.onEvents = [&] {
        if (rig.clock.nowMs() - again >= 450)
            rig.engine.command(services::kCmdExit);
    };
    rig.engine.tick();
    EXPECT_EQ(rig.engine.counters().nSndinRestart, 0u);
}

TEST(TunerEngineCycle, PausedTicksSleepAndResumeDiscardsThePile)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    rig.engine.pause();
    EXPECT_TRUE(rig.output.isPaused());
    const uint64_t before = rig.clock.nowMs();
    rig.engine.tick();
    EXPECT_EQ(rig.clock.nowMs() - before, 20u);
    EXPECT_EQ(rig.engine.counters().totalFrames, 0u);
    rig.deliverBlocks(28, Sine440);
    rig.engine.resume();
    EXPECT_FALSE(rig.output.isPaused());
    rig.engine.tick();
    EXPECT_EQ(rig.engine.counters().nSndinDrop, 3u);
}

// Whether any of the readout's text is on the static layer: in the strip, or in the note's tops
// above it (the memory BlitBuf inks the whole box, but the glyphs start kNoteInkTop rows in).
bool ReadoutShown(const EngineRig& rig)
{
    const views::NoteReadout& r = rig.engine.controller().readout;
    const gfx::PixelLayer& layer = rig.engine.staticLayer();
    auto any = [&](int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                if (layer.pixels[x + y * layer.width] != 0)
                    return true;
        return false;
    };
    const int inkTop = r.bottom - r.height + 2 + views::kNoteInkTop;
    return any(r.x, r.bottom - 22, r.width, 20) ||
           any(r.x + 15, inkTop, 50, r.bottom - 22 - inkTop);
}

// The pixels of the status word's colour in its place.
int StatusWordPixels(const EngineRig& rig)
{
    const views::NoteReadout& r = rig.engine.controller().readout;
    const gfx::PixelLayer& layer = rig.engine.staticLayer();
    int n = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < app::kStatusWordWidth; ++x)
            n += layer.pixels[(r.x + app::kStatusWordX + x) +
                              (r.bottom - r.height + app::kStatusWordY + y) * layer.width] ==
                 app::kStatusWordColour;
    return n;
}

bool TraceLayerBlack(const EngineRig& rig)
{
    const gfx::PixelLayer& layer = rig.engine.traceLayer();
    return std::all_of(layer.pixels, layer.pixels + layer.pixelCount,
                       [](uint16_t p) { return p == 0; });
}

// Plays A4 until the readout shows it, then stops the capture: the wait ends (by a pause, as
// Ctrl+Q does) once `stalledMs` have passed; `during` runs at each event turn of the wait.
void StallAfterAReading(EngineRig& rig, uint64_t stalledMs, const std::function<void()>& during)
{
    rig.blit.textInk =
        gfx::palette::kYellow; // the memory BlitBuf's stand-in for the readout's glyphs
    rig.capture.pace(rig.clock, Sine440);
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    rig.engine.command(services::kCmdGeneral);
    while (rig.clock.nowMs() < 1500)
        rig.engine.tick();
    ASSERT_FALSE(rig.blit.texts.empty()); // the readout was shown
    ASSERT_FALSE(rig.engine.inputStalled());
    ASSERT_STREQ(rig.engine.statusWord(), "");
    ASSERT_EQ(StatusWordPixels(rig), 0); // live: the picture as it always was
    ASSERT_TRUE(ReadoutShown(rig));
    rig.capture.stall(true);
    const uint64_t stallAt = rig.clock.nowMs();
    rig.shell.onEvents = [&, stallAt, stalledMs] {
        if (during)
            during();
        if (rig.clock.nowMs() - stallAt >= stalledMs)
            rig.engine.pause();
    };
    while (!rig.engine.paused())
        rig.engine.tick();
    rig.shell.onEvents = nullptr;
    rig.engine.resume();
}

// An input that stops delivering (a suspended source, a server gone) leaves no reading on the
// screen that looks current: after 300 ms without audio the note, the needle and the marker go,
// and the flag tells the shell; the next audio makes it live again.
TEST(TunerEngineCycle, AStalledInputTakesTheReadingOffTheScreen)
{
    EngineRig rig;
    bool flaggedEarly = false;
    uint64_t stallAt = 0;
    StallAfterAReading(rig, 600, [&] {
        if (stallAt == 0)
            stallAt = rig.clock.nowMs();
        flaggedEarly |= rig.engine.inputStalled() && rig.clock.nowMs() - stallAt < 200;
    });
    EXPECT_FALSE(flaggedEarly);
    EXPECT_TRUE(rig.engine.inputStalled());
    EXPECT_STREQ(rig.engine.statusWord(), "NO INPUT");
    EXPECT_GT(StatusWordPixels(rig), 20);
    EXPECT_FALSE(ReadoutShown(rig));
    EXPECT_TRUE(TraceLayerBlack(rig));
    EXPECT_EQ(rig.engine.counters().nSndinRestart, 1u); // the stall's restart goes on as before

    rig.capture.stall(false);
    rig.blit.texts.clear();
    const uint64_t back = rig.clock.nowMs();
    while (rig.clock.nowMs() < back + 1000)
        rig.engine.tick();
    EXPECT_FALSE(rig.engine.inputStalled());
    EXPECT_STREQ(rig.engine.statusWord(), "");
    EXPECT_EQ(StatusWordPixels(rig), 0);
    EXPECT_FALSE(rig.blit.texts.empty()); // readings again
    EXPECT_FALSE(TraceLayerBlack(rig));
}

// A reading frozen by the pause button is the user's to keep, even with the input gone; once
// released while the input is still away, it goes.
TEST(TunerEngineCycle, AFrozenReadingStaysThroughAStallUntilReleased)
{
    EngineRig rig;
    bool frozenOnce = false;
    StallAfterAReading(rig, 400, [&] {
        if (!frozenOnce) {
            frozenOnce = true;
            rig.engine.command(services::kCmdPause);
        }
    });
    EXPECT_TRUE(rig.engine.frozen());
    EXPECT_TRUE(rig.engine.inputStalled());
    EXPECT_TRUE(ReadoutShown(rig));
    EXPECT_STREQ(rig.engine.statusWord(), "PAUSED");
    const int pausedPixels = StatusWordPixels(rig);
    EXPECT_GT(pausedPixels, 20);
    // A mode picked while frozen redraws the picture: the word stays.
    rig.engine.command(services::kCmdCello);
    EXPECT_EQ(StatusWordPixels(rig), pausedPixels);

    rig.engine.command(services::kCmdPause);
    ASSERT_FALSE(rig.engine.frozen());
    const uint64_t released = rig.clock.nowMs();
    rig.shell.onEvents = [&] {
        if (rig.clock.nowMs() - released >= 400)
            rig.engine.pause();
    };
    while (!rig.engine.paused())
        rig.engine.tick();
    EXPECT_TRUE(rig.engine.inputStalled());
    EXPECT_GE(rig.clock.nowMs() - released, 400u);
    EXPECT_STREQ(rig.engine.statusWord(), "NO INPUT");
    EXPECT_FALSE(ReadoutShown(rig));
    EXPECT_TRUE(TraceLayerBlack(rig));
}

// A reading left on the screen once the sound stops is dimmed after a second without a pitch,
// and bright again with the next one; what the frames report does not change.
TEST(TunerEngineCycle, ALastReadingIsHeldDimmedASecondAfterThePitchStops)
{
    EngineRig rig;
    ReportLog log;
    rig.engine.setObserver(&log);
    // A4 for 1.5 s, 2 s of silence, then A4 again.
    rig.capture.pace(rig.clock, [](uint64_t i) {
        return i < 3 * kCaptureRate / 2 || i >= 7 * kCaptureRate / 2 ? Sine440(i) : int16_t{0};
    });
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    rig.engine.command(services::kCmdGeneral);
    const auto until = [&](uint64_t ms) {
        while (rig.clock.nowMs() < ms)
            rig.engine.tick();
    };
    until(1500);
    ASSERT_EQ(rig.engine.controller().readout.state(), views::ReadingState::Shown);
    EXPECT_FALSE(rig.engine.readingHeld());
    until(2300); // 0.8 s without the tone: still as shown
    EXPECT_FALSE(rig.engine.readingHeld());
    rig.blit.texts.clear();
    until(2800);
    EXPECT_TRUE(rig.engine.readingHeld());
    ASSERT_FALSE(rig.blit.texts.empty()); // drawn again, once, in the held colour
    for (const platform::MemoryBlitBuf::TextCall& t : rig.blit.texts)
        EXPECT_EQ(t.style.foreground, gfx::palette::kDimYellow) << t.text;
    const size_t heldTexts = rig.blit.texts.size();
    until(3400);
    EXPECT_EQ(rig.blit.texts.size(), heldTexts);
    until(4500);
    EXPECT_FALSE(rig.engine.readingHeld());
    EXPECT_EQ(rig.blit.texts.back().style.foreground, gfx::palette::kYellow);
    EXPECT_EQ(rig.engine.controller().readout.state(), views::ReadingState::Shown);
    ASSERT_TRUE(log.reports.back().yields);
}

TEST(TunerEngineCycle, SteadySineReportsA4WithinACent)
{
    EngineRig rig;
    ReportLog log;
    rig.engine.setObserver(&log);
    rig.blit.textInk =
        gfx::palette::kYellow; // the memory BlitBuf's stand-in for the readout's glyphs
    rig.capture.pace(rig.clock, Sine440);
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    rig.engine.command(services::kCmdGeneral);
    while (rig.clock.nowMs() < 2000)
        rig.engine.tick();
    ASSERT_GT(log.reports.size(), 20u);
    const app::FrameReport& last = log.reports.back();
    ASSERT_TRUE(last.yields);
    EXPECT_EQ(last.target, 69);
    EXPECT_NEAR(last.freqHz, 440.0f, 0.25f);
    EXPECT_LT(std::fabs(last.cents), 1.0f);
    EXPECT_EQ(rig.engine.controller().tracker.target, 69);
    EXPECT_GT(rig.engine.counters().tunerTimeMs, 1500u);
    EXPECT_EQ(rig.engine.counters().nSndinRestart, 0u);
    // The trace follows a quarter period of the pitch at the capture rate.
    audio::WaveTrace expected;
    expected.setDelay(static_cast<double>(static_cast<float>(kCaptureRate) / last.freqHz * 0.25f));
    EXPECT_EQ(rig.engine.scope().delayInt, expected.delayInt);
    EXPECT_EQ(rig.engine.scope().delayFrac, expected.delayFrac);
}

// The frame cycle's order: frames are paired for one transform, and each frame is analysed one
// frame late, so every report carries the pitch of the frame before it, from whichever half of
// the pair it came. Neighbouring pitches are neither octaves nor close, so each one replaces
// the last at once.
TEST(TunerEngineOrder, EachReportCarriesThePitchOfTheFrameBefore)
{
    const float pitches[] = {220.0f, 330.0f, 262.0f, 392.0f, 294.0f, 349.0f, 247.0f, 415.0f};
    EngineRig rig;
    ReportLog log;
    rig.engine.setObserver(&log);
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    std::vector<int16_t> frame(1024);
    for (const float hz : pitches) {
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<int16_t>(std::lround(
                12000.0 * std::sin(2.0 * std::numbers::pi * hz * double(i) / kCaptureRate)));
        rig.engine.analyseFrame(frame.data(), 1024, app::FrameUse::Analyse);
    }
    ASSERT_EQ(log.reports.size(), std::size(pitches));
    EXPECT_FALSE(log.reports[0].yields); // the first sees the empty spectrum
    for (size_t k = 1; k < log.reports.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(log.reports[k].yields);
        EXPECT_NEAR(log.reports[k].freqHz, pitches[k - 1], 1.0f);
    }
}

// The trace layer fades at 40 percent per analysed frame: a pixel nothing draws over darkens
// one step on the third frame, again on the fifth, and not in between.
TEST(TunerEngineOrder, TheTraceFadesOneStepEveryTwoAndAHalfFrames)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    // Before any pitch, a tap on the calibrate icon is refused with a flash on the trace layer.
    ASSERT_TRUE(rig.engine.tap(kWidth - 15, 10));
    const uint16_t flash = rig.engine.traceLayer().getPixel(kWidth - 19, 5);
    ASSERT_NE(flash, 0);
    const std::vector<int16_t> silence(1024, 0);
    const uint16_t one = gfx::FadeStep(flash), two = gfx::FadeStep(one);
    const uint16_t expected[] = {flash, flash, one, one, two};
    for (const uint16_t want : expected) {
        rig.engine.analyseFrame(silence.data(), 1024, app::FrameUse::Analyse);
        EXPECT_EQ(rig.engine.traceLayer().getPixel(kWidth - 19, 5), want);
    }
}

// ---------------------------------------------------------------- pitches on the screen

TEST(TunerEnginePitch, GeneralWindowFollowsANoteSlidingPastTheTop)
{
    // C2..C5 is shown; the note holds at 70, slides up two semitones a second to 74 and holds.
    const std::vector<int16_t> tone =
        Tone(3.5, [](double t) { return 70 + 2 * std::clamp(t - 0.8, 0.0, 2.0); });
    PitchWatch watch; // outlives the engine
    EngineRig rig;
    rig.engine.setObserver(&watch);
    PaceTone(rig, tone);
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    rig.engine.command(services::kCmdGeneral);
    const tuning::TunerController& c = rig.engine.controller();
    ASSERT_EQ(c.spiral.base, 36);

    bool passedTop = false; // a held pitch above the window with its margin, seen so far
    int below = 0, above = 0;
    float highest = 0;
    watch.check = [&](const app::FrameReport& report) {
        passedTop = passedTop || (c.tracker.consistent && report.note > 72.5f);
        ASSERT_EQ(c.spiral.base, passedTop ? 48 : 36) << report.note;
        (passedTop ? above : below) += report.note > 71.0f;
        highest = std::max(highest, report.note);
        // The marker is drawn inside the window of this frame.
        const views::Point p = c.spiral.notePoint(report.note, 0);
        EXPECT_EQ(rig.engine.traceLayer().getPixel(p.x, p.y), gfx::palette::kLightGreen)
            << report.note;
    };
    while (rig.clock.nowMs() < 3400)
        rig.engine.tick();
    EXPECT_GT(below, 3);  // frames on the slide before the window moved
    EXPECT_GT(above, 10); // and after
    EXPECT_NEAR(highest, 74.0f, 0.05f);
    EXPECT_EQ(c.spiral.base, 48);
}

TEST(TunerEnginePitch, GuitarPitchAboveItsOctavesShowsTheArrowOnly)
{
    // A2 ten cents sharp, then a pitch far above the window (C2..C5 with its margin, to 73.5).
    const std::vector<int16_t> tone = Tone(2.6, [](double t) { return t < 1.2 ? 45.1 : 90.0; });
    FrameWatch watch; // outlives the engine
    EngineRig rig;
    rig.engine.setObserver(&watch);
    PaceTone(rig, tone);
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    const tuning::TunerController& c = rig.engine.controller();
    ASSERT_EQ(c.mode, tuning::Mode::Guitar); // the zero record's
    const gfx::PixelLayer& trace = rig.engine.traceLayer();
    const gfx::PixelLayer& picture = rig.engine.staticLayer();
    const views::Point arrow = c.spiral.rightArrowPoint();
    // The trace fades rather than clears between frames. On a frame whose fade darkened it (every
    // second or third), whatever that frame drew stands out: a lit pixel that is not the darkened
    // one it had after the frame before.
    std::vector<uint16_t> before(trace.pixels, trace.pixels + trace.pixelCount);
    int32_t accumulatorBefore = trace.fadeAccumulator;
    const auto drawnIn = [&](int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const uint16_t now = trace.getPixel(x, y);
                if (now != 0 && now != gfx::FadeStep(before[size_t(x + y * trace.width)]))
                    return true;
            }
        return false;
    };
    // The needle, or the triangle above or below the scale.
    const int meterX = c.meter.x - 2, meterY = c.meter.y - 8;
    const int meterW = c.meter.width + 4, meterH = c.meter.height + 17;
    const auto readoutRows = [&] {
        const int top = c.readout.bottom - c.readout.height;
        return std::vector<uint16_t>(picture.pixels + top * kWidth,
                                     picture.pixels + c.readout.bottom * kWidth);
    };

    int inside = 0, outside = 0, insideFaded = 0, outsideFaded = 0;
    size_t texts = 0;
    std::vector<uint16_t> readout;
    watch.check = [&](const app::FrameReport& report) {
        const bool faded = trace.fadeAccumulator != accumulatorBefore + trace.fadeRate;
        const auto look = [&] {
            EXPECT_EQ(c.spiral.base, 36); // the string modes never move the window
            if (!report.yields)
                return;
            const bool arrowDrawn =
                trace.getPixel(arrow.x + 2, arrow.y) == gfx::palette::kLightGreen; // its apex
            const bool meterDrawn = drawnIn(meterX, meterY, meterW, meterH);
            if (report.note <= 73.5f) {
                ++inside;
                if (faded) {
                    ++insideFaded;
                    EXPECT_FALSE(arrowDrawn) << report.note;
                    EXPECT_TRUE(meterDrawn) << report.note;
                }
                texts = rig.blit.texts.size();
                readout = readoutRows();
                return;
            }
            ++outside;
            EXPECT_EQ(report.target, 64) << "the nearest string, E4";
            if (faded) {
                ++outsideFaded;
                EXPECT_TRUE(arrowDrawn) << report.note;
                EXPECT_FALSE(meterDrawn) << report.note;
            }
            EXPECT_EQ(rig.blit.texts.size(), texts) << "no new readout text";
            EXPECT_EQ(readoutRows(), readout) << "the readout shows the last pitch inside";
        };
        look();
        before.assign(trace.pixels, trace.pixels + trace.pixelCount);
        accumulatorBefore = trace.fadeAccumulator;
    };
    while (rig.clock.nowMs() < 2500)
        rig.engine.tick();
    EXPECT_GT(inside, 5);
    EXPECT_GT(outside, 5);
    EXPECT_GT(insideFaded, 2);
    EXPECT_GT(outsideFaded, 2);
    ASSERT_FALSE(readout.empty());
}

// ---------------------------------------------------------------- commands

TEST(TunerEngineCommand, RoutesTheMenuCommands)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    EXPECT_TRUE(rig.engine.command(services::kCmdViolin));
    EXPECT_EQ(rig.engine.controller().mode, tuning::Mode::Violin);
    EXPECT_TRUE(rig.engine.command(services::kCmdInfo));
    ASSERT_EQ(rig.shell.notices.size(), 1u);
    EXPECT_EQ(rig.shell.notices[0].first, "Instrument Information");
    EXPECT_FALSE(rig.shell.notices[0].second.empty());
    for (const services::MenuCommand& c : services::kTestMenuCommands)
        EXPECT_FALSE(rig.engine.command(c.id)) << c.id;
    EXPECT_FALSE(rig.engine.command(12345));

    struct Diagnostics final : app::DiagnosticsHandler {
        int seen = 0;
        bool command(app::TunerEngine&, int id) override
        {
            seen = id;
            return true;
        }
    } diagnostics;
    rig.engine.setDiagnostics(&diagnostics);
    EXPECT_TRUE(rig.engine.command(services::kCmdTime));
    EXPECT_EQ(diagnostics.seen, services::kCmdTime);

    EXPECT_TRUE(rig.engine.command(services::kCmdExit));
    EXPECT_FALSE(rig.engine.running());
    EXPECT_EQ(rig.shell.calls.back(), "quit");
    rig.engine.shutdown();
}

// ---------------------------------------------------------------- taps

struct ToneCase {
    int note;
    int8_t volume;
};

TEST(TunerEngineTap, PlaysTheTappedNote)
{
    const ToneCase cases[] = {{40, 119}, {69, 112}, {72, 111}}; // 72: the window's top
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.note);
        EngineRig rig;
        ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
        const views::SpiralView& spiral = rig.engine.controller().spiral;
        ASSERT_LE(c.note, spiral.base + 36);
        const views::Point p = spiral.notePoint(static_cast<float>(c.note), 0);
        EXPECT_TRUE(rig.engine.tap(p.x, p.y));
        EXPECT_EQ(spiral.selected, -1);
        const float a4 = rig.engine.controller().a4Hz();
        audio::Synth reference;
        reference.init(22050);
        reference.playNote(27, c.volume, static_cast<int8_t>(c.note), 5000, a4);
        bool matched = false;
        for (int i = 0; i < audio::Synth::kVoiceCount; ++i) {
            const audio::SynthVoice& got = rig.engine.synth().voice(i);
            if (!got.active)
                continue;
            for (int j = 0; j < audio::Synth::kVoiceCount; ++j) {
                const audio::SynthVoice& want = reference.voice(j);
                if (want.active && got.peak == want.peak && got.phaseStep == want.phaseStep &&
                    got.durationSamples == want.durationSamples)
                    matched = true;
            }
        }
        EXPECT_TRUE(matched);
        audio::WaveTrace expected;
        expected.setDelay(static_cast<double>(
            22050.0f / analysis::NoteToFreq(static_cast<float>(c.note), a4) * 0.125f));
        EXPECT_EQ(rig.engine.scope().delayInt, expected.delayInt);
        EXPECT_EQ(rig.engine.scope().delayFrac, expected.delayFrac);
    }
}

TEST(TunerEngineTap, TheToneDelayComesFromTheOutputStreamAlsoWhenItIsMissing)
{
    // Without an output device the stream was never opened and reports a rate of 0: the tone
    // still plays into the trace, with the delay that rate gives.
    EngineRig rig;
    rig.output.failOpens(common::kErrAudioNoDevice);
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    ASSERT_FALSE(rig.engine.toneOutputOpen());
    const float f = analysis::NoteToFreq(69.0f, rig.engine.controller().a4Hz());
    audio::WaveTrace expected;
    expected.setDelay(
        static_cast<double>(static_cast<float>(rig.soundOut.sampleRate()) / f * 0.125f));
    // A captured A4 first gives the trace the capture's delay, which the tap must replace.
    rig.deliverBlocks(6, Sine440);
    rig.engine.tick();
    ASSERT_NE(rig.engine.scope().delayInt, expected.delayInt);
    const views::Point p = rig.engine.controller().spiral.notePoint(69.0f, 0);
    ASSERT_TRUE(rig.engine.tap(p.x, p.y));
    EXPECT_FALSE(rig.engine.synth().isIdle());
    EXPECT_EQ(rig.engine.scope().delayInt, expected.delayInt);
    EXPECT_EQ(rig.engine.scope().delayFrac, expected.delayFrac);
}

// Between tones the output rests paused; a tone's first block goes out without waiting behind
// held silence; a lost output is closed, the tone goes on at its pace, and the next tone opens a
// new one.
TEST(TunerEngineTap, OutputRestsBetweenTonesAndTheNextToneReopensALostOne)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    rig.clock.sleep(400); // open's two blocks of silence come back
    rig.deliverBlocks(3, Sine440);
    rig.engine.tick();
    EXPECT_TRUE(rig.output.isPaused());

    const size_t before = rig.output.samples().size();
    rig.engine.synth().playNote(27, 112, 69, 5000, 440.0f);
    const uint64_t t0 = rig.clock.nowMs();
    rig.engine.tick();
    EXPECT_EQ(rig.clock.nowMs(), t0) << "the first block waits for nothing";
    EXPECT_FALSE(rig.output.isPaused());
    rig.clock.sleep(200);
    const std::vector<int16_t> played = rig.output.samples();
    ASSERT_GE(played.size(), before + 4410);
    EXPECT_TRUE(std::any_of(played.begin() + static_cast<long>(before),
                            played.begin() + static_cast<long>(before) + 4410,
                            [](int16_t v) { return v != 0; }))
        << "the tone's first block is the first heard";

    rig.output.loseStream();
    const uint64_t t1 = rig.clock.nowMs();
    rig.engine.tick();
    EXPECT_FALSE(rig.output.isOpen());
    EXPECT_GE(rig.clock.nowMs() - t1, 200u) << "the tone keeps its pace, unheard";
    for (int i = 0; i < 200 && !rig.engine.synth().isIdle(); ++i)
        rig.engine.tick();
    ASSERT_TRUE(rig.engine.synth().isIdle());
    rig.deliverBlocks(3, Sine440);
    rig.engine.tick();
    rig.engine.synth().playNote(27, 112, 69, 1000, 440.0f);
    rig.engine.tick();
    EXPECT_TRUE(rig.output.isOpen());
    EXPECT_FALSE(rig.output.lost());
    EXPECT_FALSE(rig.output.isPaused());
}

TEST(TunerEngineTap, NegativeYIsNotHandled)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    const views::Point p = rig.engine.controller().spiral.notePoint(69.0f, 0);
    EXPECT_FALSE(rig.engine.tap(p.x, -1));
    EXPECT_FALSE(rig.engine.tap(p.x, 0xFFFF)); // -1 as 16 bits
    EXPECT_TRUE(rig.engine.synth().isIdle());
}

TEST(TunerEngineTap, OnlyAHittingTapReleasesTheFreeze)
{
    EngineRig rig;
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    rig.engine.command(services::kCmdPause);
    EXPECT_FALSE(rig.engine.tap(1, kHeight - 1));
    EXPECT_TRUE(rig.engine.frozen());
    EXPECT_TRUE(rig.shell.calls.empty());

    const views::Point p = rig.engine.controller().spiral.notePoint(64.0f, 0);
    EXPECT_TRUE(rig.engine.tap(p.x, p.y));
    EXPECT_FALSE(rig.engine.frozen());
    EXPECT_EQ(rig.shell.calls, (std::vector<std::string>{"check 101 0", "command 101"}));
}

// ---------------------------------------------------------------- settings

TEST(TunerEngineSettings, SurviveShutdownAndANewEngine)
{
    platform::MemorySettingsStore store;
    std::vector<int> notes;
    {
        EngineRig rig(&store);
        ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
        notes = support::EditCustom2(rig);
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_FLOAT_EQ(rig.engine.controller().a4Hz(), 441.5f);
        rig.engine.shutdown();
        EXPECT_FALSE(rig.engine.running());
        EXPECT_FALSE(rig.capture.isOpen());
        EXPECT_FALSE(rig.engine.holdsBuffers());
        const int writes = store.writeCount;
        rig.engine.shutdown(); // a second shutdown stores nothing
        EXPECT_EQ(store.writeCount, writes);
    }
    ASSERT_TRUE(store.hasValue("SOFTWARE\\Ovik", "257"));
    EXPECT_EQ(store.value("SOFTWARE\\Ovik", "257").size(), 104u);

    EngineRig rig(&store);
    ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
    const tuning::TunerController& c = rig.engine.controller();
    EXPECT_EQ(c.mode, tuning::Mode::Custom2);
    EXPECT_FLOAT_EQ(c.a4Hz(), 441.5f);
    ASSERT_EQ(c.currentTuning.count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.currentTuning.notes[i], notes[size_t(i)]);
}

TEST(TunerEngineSettings, ARunWritesTheRecordOnlyWhenItChangedIt)
{
    platform::MemorySettingsStore store;
    const auto storedMode = [&store] {
        tuning::TunerSettings record{};
        const std::vector<std::byte> bytes = store.value("SOFTWARE\\Ovik", "257");
        EXPECT_EQ(bytes.size(), sizeof record);
        std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
        return tuning::ModeOfCode(record.modeCode);
    };
    {
        EngineRig first(&store); // nothing stored yet: the first run writes its record
        ASSERT_EQ(first.engine.start(kWidth, kHeight), 0);
        first.engine.shutdown();
        EXPECT_EQ(store.writeCount, 1);
    }
    // A run that started before another and ends after it, changing nothing, leaves the other's
    // change in place; one that changed something writes it.
    for (const bool staleRunChanges : {false, true}) {
        SCOPED_TRACE(staleRunChanges ? "the long run changes the mode" : "it changes nothing");
        EngineRig longRun(&store);
        ASSERT_EQ(longRun.engine.start(kWidth, kHeight), 0);
        {
            EngineRig window(&store);
            ASSERT_EQ(window.engine.start(kWidth, kHeight), 0);
            EXPECT_TRUE(window.engine.command(services::kCmdViolin));
            window.engine.shutdown();
        }
        const int writes = store.writeCount;
        if (staleRunChanges) {
            EXPECT_TRUE(longRun.engine.command(services::kCmdCello));
        }
        longRun.engine.shutdown();
        EXPECT_EQ(longRun.engine.settingsWriteResult(), 0);
        EXPECT_EQ(store.writeCount, writes + (staleRunChanges ? 1 : 0));
        EXPECT_EQ(storedMode(), staleRunChanges ? tuning::Mode::Cello : tuning::Mode::Violin);
    }
}

// Two runs at once, each changing settings at its own time: of each setting the later change is
// the one kept, whichever run quits last. A run stores a change soon after making it (the
// program calls saveSettingsChanges every half second) and merges at its shutdown.
TEST(TunerEngineSettings, TheLaterChangeOfEachSettingWins)
{
    platform::MemorySettingsStore store;
    const auto stored = [&store] {
        tuning::TunerSettings record{};
        const std::vector<std::byte> bytes = store.value("SOFTWARE\\Ovik", "257");
        std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
        return record;
    };
    EngineRig headless(&store);
    ASSERT_EQ(headless.engine.start(kWidth, kHeight), 0);
    EXPECT_TRUE(headless.engine.command(services::kCmdViola));
    ASSERT_EQ(headless.engine.saveSettingsChanges(), 0);
    const int writes = store.writeCount;
    EXPECT_EQ(headless.engine.saveSettingsChanges(), 0); // nothing new: nothing written
    EXPECT_EQ(store.writeCount, writes);
    {
        EngineRig window(&store);
        ASSERT_EQ(window.engine.start(kWidth, kHeight), 0);
        EXPECT_EQ(window.engine.controller().mode, tuning::Mode::Viola);
        EXPECT_TRUE(window.engine.command(services::kCmdCello));
        window.engine.shutdown();
    }
    EXPECT_EQ(tuning::ModeOfCode(stored().modeCode), tuning::Mode::Cello);
    headless.engine.setReference(442.0f); // a setting the window did not change
    headless.engine.shutdown();
    EXPECT_EQ(tuning::ModeOfCode(stored().modeCode), tuning::Mode::Cello) << "the older change won";
    EXPECT_FLOAT_EQ(stored().a4Hz, 442.0f);
}

} // namespace
