/*
 * Runs the Test menu's commands against the live engine and reports through the shell's notice
 * boxes. A command id is dispatched to one diag method, which either calls an engine or
 * synthesizer self-test, times an operation or formats counters. Timings go through timeRuns,
 * which brackets a loop with two timeStat calls; the start tick lives in the one timeStamp field,
 * so a timing must end before another starts. The operations are the engine's own, so tones,
 * layers and buffers stay as the last run left them.
 */
#include "diag/Diagnostics.h"

#include "services/CommandIds.h"

#include <cstdio>

namespace diag {
namespace {

// Size of each text buffer here; snprintf cuts longer text to 199 characters and the terminator.
constexpr int kTextBytes = 200;
constexpr int8_t kTestProgram = 26;
constexpr int8_t kTestVolume = 127;
constexpr float kTestToneHz = 88.0f;
constexpr int32_t kTestToneMs = 10000;

void StartTestTone(app::TunerEngine& engine)
{
    engine.synth().startVoice(kTestProgram, kTestVolume, kTestToneHz, kTestToneMs);
}

} // namespace

// Runs the command to its end before returning true; for an id it does not know it returns false
// and leaves the engine untouched.
bool Diagnostics::command(app::TunerEngine& engine, int commandId)
{
    switch (commandId) {
    case services::kCmdTest:
        diagTest(engine);
        return true;
    case services::kCmdTestSynth:
        diagTestSynth(engine);
        return true;
    case services::kCmdTestApi:
        diagTestApi(engine);
        return true;
    case services::kCmdTestAll:
        diagTestAll(engine);
        return true;
    case services::kCmdTime:
        diagTime(engine);
        return true;
    case services::kCmdStatistics:
        diagStatistics(engine);
        return true;
    default:
        return false;
    }
}

void Diagnostics::timeStat(app::TunerEngine& engine, const char* label, int iterations)
{
    // The clock is read before anything else, so formatting and the notice box stay out of the
    // measured time.
    const uint32_t now = engine.services().clock.GetTickCount();
    if (label[0] == '\0') {
        timeStamp = now;
        return;
    }
    // Unsigned subtraction keeps the difference right when the tick count wraps: from 0xFFFFFFF0
    // to 0x10 is 32 ms. With 100 iterations, 250 ms elapsed shows as 2.5 ms; iterations must not
    // be 0.
    const float perIteration = static_cast<float>(now - timeStamp) / static_cast<float>(iterations);
    char text[kTextBytes];
    std::snprintf(text, sizeof text, "%s\n\nTime = %f ms", label,
                  static_cast<double>(perIteration));
    engine.services().shell.noticeBox("Time Stat", text);
}

// The label must not be empty, or the closing call would restart the timing instead of showing it.
// Averaging over many runs resolves times below the clock's 1 ms step.
template <typename Run>
void Diagnostics::timeRuns(app::TunerEngine& engine, const char* label, int iterations, Run run)
{
    timeStat(engine, "", iterations);
    for (int i = 0; i < iterations; ++i) {
        run();
    }
    timeStat(engine, label, iterations);
}

void Diagnostics::timeToneAnalysis(app::TunerEngine& engine)
{
    // The first 1024 samples of a test tone become the capture frame; the tone goes on sounding
    // through the tone path afterwards.
    StartTestTone(engine);
    engine.renderToneFrame();
    // Nothing renders between the runs, so all 100 analyse the same frame.
    timeRuns(engine, "SndProc", 100, [&engine] { engine.analyseCurrentFrame(); });
}

void Diagnostics::diagTest(app::TunerEngine& engine)
{
    timeToneAnalysis(engine);
}

void Diagnostics::diagTestSynth(app::TunerEngine& engine)
{
    engine.synth().testSynth();
}

void Diagnostics::diagTestApi(app::TunerEngine& engine)
{
    engine.testSurface();
}

void Diagnostics::diagTestAll(app::TunerEngine& engine)
{
    diagTest(engine);
    engine.selfTest();
}

void Diagnostics::diagTime(app::TunerEngine& engine)
{
    char label[kTextBytes];
    std::snprintf(label, sizeof label, "%dpt dbl FFT", engine.analyser().frameSize());
    timeRuns(engine, label, 100, [&engine] { engine.transformFramePair(); });

    timeRuns(engine, "BlitBuf.MergePaint() ", 10, [&engine] { engine.composeScreen(); });

    timeRuns(engine, "fade() ", 100, [&engine] { engine.fadeTrace(); });

    // One start per voice, to load the synthesizer before its rendering is timed.
    for (int v = 0; v < audio::Synth::kVoiceCount; ++v) {
        StartTestTone(engine);
    }
    std::snprintf(label, sizeof label, "Synth 8 channels:\n %d samples", 22050);
    // One second of sound per pass while the output is open; nothing to render when it is not.
    const uint32_t blocksPerSecond =
        engine.services().soundOut.sampleRate() / static_cast<uint32_t>(engine.toneBlockSamples());
    // The block count is rounded down, so a pass renders at most one second, and ten passes no
    // more than the 10000 ms a test tone is given.
    timeRuns(engine, label, 10, [&engine, blocksPerSecond] {
        for (uint32_t b = 0; b < blocksPerSecond; ++b) {
            engine.renderToneBlock();
        }
    });

    timeToneAnalysis(engine);
}

void Diagnostics::FormatTimingStats(const app::TunerEngine::Counters& counters, char* text,
                                    std::size_t size)
{
    // Rates per second of tuner time; before any tuner time has passed they read 0.0.
    const int32_t tunerTime = static_cast<int32_t>(counters.tunerTimeMs);
    float framesPerSecond = 0.0f;
    float blitsPerSecond = 0.0f;
    if (tunerTime != 0) {
        // For example, 300 frames in 12000 ms give 300 * 1000 / 12000 = 25.0 per second.
        framesPerSecond =
            static_cast<float>(counters.totalFrames * 1000u) / static_cast<float>(tunerTime);
        blitsPerSecond =
            static_cast<float>(counters.blitCount * 1000u) / static_cast<float>(tunerTime);
    }
    // TunerTime is printed in whole seconds, so 12500 ms reads 12, while the rates above use the
    // full milliseconds.
    std::snprintf(text, size,
                  "%s\nTunerTime = %ld\ntotal Frames = %ld\nTuner Frame Per Sec = %4.1f\n"
                  "Blit per Sec = %4.1f\nnSndinRestart = %ld\nnSndinDrop = %ld",
                  "(Release Build)", static_cast<long>(counters.tunerTimeMs / 1000),
                  static_cast<long>(counters.totalFrames), static_cast<double>(framesPerSecond),
                  static_cast<double>(blitsPerSecond), static_cast<long>(counters.nSndinRestart),
                  static_cast<long>(counters.nSndinDrop));
}

void Diagnostics::diagStatistics(app::TunerEngine& engine)
{
    char text[kTextBytes];
    FormatTimingStats(engine.counters(), text, sizeof text);
    engine.services().shell.noticeBox("timing and FPS stat", text);

    engine.services().soundOut.formatStats(text, sizeof text);
    engine.services().shell.noticeBox("Sound Out Stat", text);

    // The capture's counters, then the input's recent peak and the sensitivity it was taken at.
    const int used = engine.services().soundIn.formatStats(text, sizeof text);
    // The peak and gain are appended only if the first part fitted: a negative or too large count
    // would put the write position outside text and make the remaining size wrap. With 150
    // characters used, 50 bytes remain, terminator included.
    if (used >= 0 && static_cast<size_t>(used) < sizeof text) {
        const float peak = engine.services().soundIn.level().peakDbfs();
        const int gain = engine.services().soundIn.gainDb();
        if (peak <= audio::InputLevel::kSilentDbfs) {
            std::snprintf(text + used, sizeof text - used, "\n\npeak = silent\ngain = %d dB", gain);
        } else {
            std::snprintf(text + used, sizeof text - used, "\n\npeak = %.1f dBFS\ngain = %d dB",
                          static_cast<double>(peak), gain);
        }
    }
    engine.services().shell.noticeBox("Sound In Stat", text);
}

} // namespace diag
