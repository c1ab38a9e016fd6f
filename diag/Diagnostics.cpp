#include "diag/Diagnostics.h"

#include "platform/CommandIds.h"

#include <cstdio>

namespace diag {
namespace {

constexpr int kTextBytes = 200;
constexpr int8_t kTestProgram = 26;
constexpr int8_t kTestVolume = 127;
constexpr float kTestToneHz = 88.0f;
constexpr int32_t kTestToneMs = 10000;

void StartTestTone(app::TunerEngine& engine)
{
    engine.synth.startVoice(kTestProgram, kTestVolume, kTestToneHz, kTestToneMs);
}

} // namespace

bool Diagnostics::command(app::TunerEngine& engine, int commandId)
{
    switch (commandId) {
    case platform::kCmdTest:
        diagTest(engine);
        return true;
    case platform::kCmdTestSynth:
        diagTestSynth(engine);
        return true;
    case platform::kCmdTestApi:
        diagTestApi(engine);
        return true;
    case platform::kCmdTestAll:
        diagTestAll(engine);
        return true;
    case platform::kCmdTime:
        diagTime(engine);
        return true;
    case platform::kCmdStatistics:
        diagStatistics(engine);
        return true;
    default:
        return false;
    }
}

void Diagnostics::timeStat(app::TunerEngine& engine, const char* label, int iterations)
{
    const uint32_t now = engine.services.clock.GetTickCount();
    if (label[0] == '\0') {
        timeStamp = now;
        return;
    }
    const float perIteration = static_cast<float>(now - timeStamp) / static_cast<float>(iterations);
    char text[kTextBytes];
    std::snprintf(text, sizeof text, "%s\n\nTime = %f ms", label,
                  static_cast<double>(perIteration));
    engine.services.shell.noticeBox("Time Stat", text);
}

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
    engine.synth.render(engine.frame.get(), engine.analyser.frameSize());
    timeRuns(engine, "SndProc", 100, [&engine] {
        engine.analyseFrame(engine.frame.get(), engine.analyser.frameSize(), false);
    });
}

void Diagnostics::diagTest(app::TunerEngine& engine)
{
    timeToneAnalysis(engine);
}

void Diagnostics::diagTestSynth(app::TunerEngine& engine)
{
    engine.synth.testSynth();
}

void Diagnostics::diagTestApi(app::TunerEngine& engine)
{
    engine.staticLayer.colour = 0xFF0F;
    engine.staticLayer.putPixel(50, 150);
    engine.blitBuf.BlitTest(engine.staticLayer);
    engine.blitBuf.MergePaint(engine.traceLayer, engine.staticLayer);
}

void Diagnostics::diagTestAll(app::TunerEngine& engine)
{
    diagTest(engine);
    engine.controller.selfTest();
}

void Diagnostics::diagTime(app::TunerEngine& engine)
{
    char label[kTextBytes];
    std::snprintf(label, sizeof label, "%dpt dbl FFT", engine.analyser.frameSize());
    timeRuns(engine, label, 100, [&engine] { engine.analyser.transformPair(engine.frame.get()); });

    timeRuns(engine, "BlitBuf.MergePaint() ", 10,
             [&engine] { engine.blitBuf.MergePaint(engine.traceLayer, engine.staticLayer); });

    timeRuns(engine, "fade() ", 100, [&engine] { engine.traceLayer.fade(); });

    for (int v = 0; v < audio::Synth::kVoiceCount; ++v) {
        StartTestTone(engine);
    }
    std::snprintf(label, sizeof label, "Synth 8 channels:\n %d samples", 22050);
    // One second of sound per pass while the output is open; nothing to render when it is not.
    const uint32_t blocksPerSecond =
        engine.services.soundOut.sampleRate() / static_cast<uint32_t>(engine.outBlockSize);
    timeRuns(engine, label, 10, [&engine, blocksPerSecond] {
        for (uint32_t b = 0; b < blocksPerSecond; ++b) {
            engine.synth.render(engine.outBlock.get(), engine.outBlockSize);
        }
    });

    timeToneAnalysis(engine);
}

void Diagnostics::diagStatistics(app::TunerEngine& engine)
{
    // Rates per second of tuner time; before any tuner time has passed they read 0.0.
    const int32_t tunerTime = static_cast<int32_t>(engine.tunerTimeMs);
    float framesPerSecond = 0.0f;
    float blitsPerSecond = 0.0f;
    if (tunerTime != 0) {
        framesPerSecond =
            static_cast<float>(engine.totalFrames * 1000u) / static_cast<float>(tunerTime);
        blitsPerSecond =
            static_cast<float>(engine.blitCount * 1000u) / static_cast<float>(tunerTime);
    }
    char text[kTextBytes];
    std::snprintf(text, sizeof text,
                  "%s\nTunerTime = %ld\ntotal Frames = %ld\nTuner Frame Per Sec = %4.1f\n"
                  "Blit per Sec = %4.1f\nnSndinRestart = %ld\nnSndinDrop = %ld",
                  "(Release Build)", static_cast<long>(engine.tunerTimeMs / 1000),
                  static_cast<long>(engine.totalFrames), static_cast<double>(framesPerSecond),
                  static_cast<double>(blitsPerSecond), static_cast<long>(engine.nSndinRestart),
                  static_cast<long>(engine.nSndinDrop));
    engine.services.shell.noticeBox("timing and FPS stat", text);

    engine.services.soundOut.formatStats(text, sizeof text);
    engine.services.shell.noticeBox("Sound Out Stat", text);

    // The capture's counters, then the input's recent peak and the sensitivity it was taken at.
    const int used = engine.services.soundIn.formatStats(text, sizeof text);
    if (used >= 0 && static_cast<size_t>(used) < sizeof text) {
        const float peak = engine.services.soundIn.level().peakDbfs();
        const int gain = engine.services.soundIn.gainDb();
        if (peak <= audio::InputLevel::kSilentDbfs) {
            std::snprintf(text + used, sizeof text - used, "\n\npeak = silent\ngain = %d dB", gain);
        } else {
            std::snprintf(text + used, sizeof text - used, "\n\npeak = %.1f dBFS\ngain = %d dB",
                          static_cast<double>(peak), gain);
        }
    }
    engine.services.shell.noticeBox("Sound In Stat", text);
}

} // namespace diag
