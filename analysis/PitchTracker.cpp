#include "analysis/PitchTracker.h"

#include "analysis/NoteMath.h"
#include "analysis/Temperament.h"

#include <cmath>

namespace analysis {

void TrackerUpdate(PitchTracker& t, float freqHz)
{
    // 1. Shift.
    t.prevFreq = t.freq;
    t.freq = freqHz;
    t.prevNote = t.note;
    t.note = FreqToNote(freqHz, t.a4);

    // 2. Target, kept in 8 bits. With no notes NearestNote is exactly the rounded note
    // trunc(note + 0.5), which the free modes want; a temperament compares with tempered pitches.
    static const TuningRecord noNotes{};
    const int target =
        NearestTemperedNote(t.note, t.temperament, t.stringMode ? t.tuning : noNotes);
    t.target = static_cast<int8_t>(static_cast<uint8_t>(target & 0xFF));
    t.targetPitch = TemperedPitch(t.target, t.temperament);

    // 3, 4. Flags.
    t.steady = std::fabs(t.note - t.prevNote) < 0.012f;
    if (t.freq == 0.0f || t.prevFreq == 0.0f) {
        t.consistent = false;
    } else {
        const double ratio = static_cast<double>(t.freq / t.prevFreq);
        t.consistent = 0.96 < ratio && ratio < 1.04;
    }
}

void TrackerReset(PitchTracker& t)
{
    t.a4 = kConcertA4Hz;
    t.stringMode = false;
    // Three cents below A4 (NoteNumber 68.97), so that a first real A4 is not steady.
    const float startHz = static_cast<float>((440.0 / std::pow(2.0, 5.75)) * std::pow(2.0, 5.7475));
    TrackerUpdate(t, startHz);
}

} // namespace analysis
