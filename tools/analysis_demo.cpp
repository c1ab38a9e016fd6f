// A console demonstration of the pitch analysis: synthesizes the six open strings of a guitar
// (one of them a little sharp), feeds them frame by frame through the engine's frame pipeline
// (FrameAnalyser: double FFT of frame pairs, float conversion, detector) and the tracker, and
// prints what the tuner would show for each.
#include "analysis/FrameAnalyser.h"
#include "analysis/NoteMath.h"
#include "analysis/PitchDetector.h"
#include "analysis/PitchTracker.h"
#include "analysis/Trig.h"
#include "common/ErrorCodes.h"
#include "services/AudioFormat.h"
#include "tuning/InstrumentTable.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

using services::kCaptureRate;

namespace {

using namespace analysis;

constexpr int kLog2 = 10;
constexpr int kN = 1 << kLog2;
constexpr int kSampleRate = kCaptureRate;
constexpr int kFramesPerNote = 12;

using Frame = std::array<int16_t, kN>;

// A plucked string: harmonics falling as 1/h, the whole decaying over about two seconds.
Frame PluckFrame(double hz, long firstSample)
{
    Frame frame{};
    for (int n = 0; n < kN; ++n) {
        const double t = static_cast<double>(firstSample + n) / kSampleRate;
        double s = 0;
        for (int h = 1; h <= 8 && h * hz < 5000; ++h)
            s += (1.0 / h) * std::sin(2 * M_PI * h * hz * t + 0.7 * h);
        frame[n] = static_cast<int16_t>(9000.0 * std::exp(-t * 0.6) * s);
    }
    return frame;
}

std::string Name(int note)
{
    char name[4];
    NoteName(name, note);
    return std::string(name[1] == ' ' ? std::string{name[0], name[2]} : std::string(name, 3));
}

} // namespace

int main()
{
    BuildTrigTables();
    const TuningRecord& guitar = tuning::InstrumentTable[0];
    TuningRecord current{};
    CopyTuning(current, guitar);
    PitchTracker tracker(current);
    tracker.a4 = 440.0f;
    tracker.stringMode = true;
    // The program-wide detector, as the tuner's frame cycle uses it.
    FrameAnalyser analyser(ProgramDetector(), kLog2);
    if (analyser.init() != common::kOk) {
        std::fprintf(stderr, "analysis_demo: out of memory\n");
        return 1;
    }

    // Each string's true pitch, in cents against its target: the G string is 12 cents sharp.
    const double offsetCents[6] = {0, 0, 0, 12, 0, -3};

    std::printf("Guitar, A4 = %.1f Hz, %d frames of %d samples at %d Hz per string\n\n", tracker.a4,
                kFramesPerNote, kN, kSampleRate);
    std::printf("%-6s %10s %11s %6s %7s %8s %7s\n", "string", "played Hz", "detected Hz", "note",
                "target", "cents", "steady");

    for (int s = 0; s < guitar.count; ++s) {
        const int target = guitar.notes[s];
        const double hz =
            NoteToFreq(static_cast<float>(target), 440.0f) * std::pow(2.0, offsetCents[s] / 1200.0);
        float lastHz = 0;
        int shown = 0;
        for (int f = 0; f < kFramesPerNote; ++f) {
            const Frame frame = PluckFrame(hz, f * kN);
            const PitchResult r = analyser.analyse(
                frame.data(), kN, false, static_cast<float>(kSampleRate) / static_cast<float>(kN));
            if (r.yields && r.freqHz > 0) {
                TrackerUpdate(tracker, r.freqHz);
                lastHz = r.freqHz;
                ++shown;
            }
        }
        if (shown == 0) {
            std::printf("%-6d %10.2f %11s\n", s + 1, hz, "-");
            continue;
        }
        const int nearest = static_cast<int>(std::lround(tracker.note));
        float cents = (tracker.note - static_cast<float>(tracker.target)) * 100.0f;
        if (std::fabs(cents) < 0.05f)
            cents = 0.0f; // no "-0.0"
        std::printf("%-6d %10.2f %11.2f %6s %7s %+8.1f %7s\n", s + 1, hz, lastHz,
                    Name(nearest).c_str(), Name(tracker.target).c_str(), cents,
                    tracker.steady ? "yes" : "no");
    }
    return 0;
}
