// A fresh engine on the simulated clock, for the tests and the benchmarks: a scripted capture
// device (or another of the test's) behind a yielding clock, an output, a BlitBuf, a memory
// settings store (or any other store given) and a detector of its own (so no validator state
// crosses runs). EngineRig records what the engine shows and sends (the shell's boxes and calls,
// the output's blocks, the composed screens); QuietEngineRig keeps nothing, for runs that would
// otherwise log for ever.
#pragma once

#include "analysis/PitchDetector.h"
#include "app/TunerEngine.h"
#include "audio/SoundIn.h"
#include "audio/SoundOut.h"
#include "gfx/DrawingArea.h"
#include "gfx/NullBlitBuf.h"
#include "platform/virtual/MemoryBlitBuf.h"
#include "platform/virtual/MemorySettingsStore.h"
#include "platform/virtual/NullOutputDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "services/CommandIds.h"
#include "services/NullShell.h"
#include "services/Shell.h"
#include "tests/support/RecordingOutputDevice.h"
#include "tests/support/ScriptedCaptureDevice.h"

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace support {

// The analyzer's area: the drawing area with the menu bar's rows.
inline constexpr int kWidth = gfx::kDrawingWidth;
inline constexpr int kHeight = gfx::kWindowHeight;

// Records the boxes and calls; sent commands reach the engine, as the window's would.
struct RecordingShell final : services::Shell {
    platform::SimulatedClock& clock;
    app::TunerEngine* engine = nullptr;
    std::vector<std::pair<std::string, std::string>> notices;
    std::vector<std::string> calls; // "check 101 0", "command 101", "quit"
    std::vector<uint64_t> eventTurns;
    std::function<void()> onEvents; // runs inside processEvents

    explicit RecordingShell(platform::SimulatedClock& c) : clock(c) {}
    void noticeBox(const char* caption, const char* text) override
    {
        notices.emplace_back(caption, text);
    }
    void sendCommand(int id) override
    {
        calls.push_back("command " + std::to_string(id));
        if (engine)
            engine->command(id);
    }
    void setButtonCheck(int id, bool checked) override
    {
        calls.push_back("check " + std::to_string(id) + (checked ? " 1" : " 0"));
    }
    void quit() override { calls.push_back("quit"); }
    void processEvents() override
    {
        eventTurns.push_back(clock.nowMs());
        if (onEvents)
            onEvents();
    }
};

// Collects every frame report.
struct ReportLog final : app::EngineObserver {
    std::vector<app::FrameReport> reports;
    void frameAnalysed(const app::FrameReport& report) override { reports.push_back(report); }
};

// A part that wants the clock (RecordingShell, a generating capture device) gets it.
template <typename Part> Part MakeOnClock(platform::SimulatedClock& clock)
{
    if constexpr (std::is_constructible_v<Part, platform::SimulatedClock&>)
        return Part(clock);
    else
        return Part();
}

template <typename ShellType, typename OutputType, typename BlitType,
          typename CaptureType = support::ScriptedCaptureDevice>
struct BasicEngineRig {
    platform::SimulatedClock clock;
    ShellType shell = MakeOnClock<ShellType>(clock);
    app::YieldingClock captureClock{clock, shell};
    CaptureType capture = MakeOnClock<CaptureType>(clock);
    audio::SoundIn soundIn{captureClock, capture};
    OutputType output{clock};
    audio::SoundOut soundOut{clock, output};
    BlitType blit;
    platform::MemorySettingsStore store;
    analysis::PitchDetector detector;
    app::TunerEngine engine;

    // otherStore, when given, is the engine's store in place of the memory store.
    explicit BasicEngineRig(services::SettingsStore* otherStore = nullptr)
        : engine(app::EngineServices{soundIn, soundOut, blit, clock,
                                     otherStore ? *otherStore : store, shell, &detector})
    {
        if constexpr (std::is_same_v<ShellType, RecordingShell>)
            shell.engine = &engine;
    }
    BasicEngineRig(const BasicEngineRig&) = delete;
    BasicEngineRig& operator=(const BasicEngineRig&) = delete;
    ~BasicEngineRig()
    {
        if (engine.running())
            engine.shutdown();
    }

    // Completes `blocks` capture blocks of 367 samples from signal(i), i counting on from the
    // last call, and lets the capture thread store them in the ring.
    void deliverBlocks(int blocks, const std::function<int16_t(uint64_t)>& signal)
    {
        std::vector<int16_t> block(367);
        for (int b = 0; b < blocks; ++b) {
            for (int16_t& s : block)
                s = signal(nextSample++);
            capture.complete(block.data(), static_cast<uint32_t>(block.size()));
        }
        clock.sleep(6); // one capture turn (every 5 ms)
    }
    void deliverSilence(int blocks)
    {
        deliverBlocks(blocks, [](uint64_t) { return int16_t{0}; });
    }

    uint64_t nextSample = 0;
};

using EngineRig =
    BasicEngineRig<RecordingShell, support::RecordingOutputDevice, platform::MemoryBlitBuf>;
using QuietEngineRig =
    BasicEngineRig<services::NullShell, platform::NullOutputDevice, gfx::NullBlitBuf>;

// Selects Custom 2, taps three of its notes and the slider three steps up from 440: what a round
// trip through the settings store must bring back. Returns the notes in the order tapped.
inline std::vector<int> EditCustom2(EngineRig& rig)
{
    std::vector<int> notes;
    if (!rig.engine.command(services::kCmdCustom2))
        return notes;
    const views::SpiralView& spiral = rig.engine.controller().spiral;
    for (int k : {4, 9, 16}) {
        const int note = spiral.base + k;
        const views::Point p = spiral.notePoint(static_cast<float>(note), 0);
        if (rig.engine.tap(p.x, p.y))
            notes.push_back(note);
    }
    const views::A4Slider& slider = rig.engine.controller().slider;
    for (int i = 0; i < 3; ++i)
        rig.engine.tap(slider.x + slider.width, slider.y + slider.height / 2);
    return notes;
}

} // namespace support
