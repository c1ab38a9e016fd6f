// The pitch tracker: turns each validated frequency into the display's quantities (fractional
// note, target note, steady and consistent flags) against the A4 reference and the current
// tuning. A plain record inside the tuning controller, used from the window thread only.
#pragma once

#include "analysis/Temperament.h"
#include "analysis/TuningRecord.h"

#include <cstdint>

namespace analysis {

struct PitchTracker {
    // tuning is the controller's current tuning and temperament its temperament; the tracker
    // only reads them.
    explicit PitchTracker(const TuningRecord& currentTuning,
                          const Temperament& currentTemperament = EqualTemperament())
        : tuning(currentTuning), temperament(currentTemperament)
    {
    }
    PitchTracker(const PitchTracker&) = delete;
    PitchTracker& operator=(const PitchTracker&) = delete;

    float freq = 0.0f;        // Hz, latest update
    float prevFreq = 0.0f;    // Hz, the update before
    float note = 0.0f;        // FreqToNote(freq, a4)
    float prevNote = 0.0f;    // note of the update before
    int8_t target = 0;        // the note the pitch is compared with
    float targetPitch = 0.0f; // target's tempered pitch as a NoteNumber (float(target) in equal)
    bool steady = false;      // note moved by less than 0.012 semitone
    bool consistent = false;  // freq within 0.96 .. 1.04 times the one before
    float a4 = 0.0f;          // Hz: the tuner's A4, which the controller owns and changes
    bool stringMode = false;  // target from tuning (true) or the nearest semitone (false)
    const TuningRecord& tuning;
    const Temperament& temperament;
};

// Shifts the current values to the previous ones and recomputes the derived fields for freqHz
// (> 0).
void TrackerUpdate(PitchTracker& tracker, float freqHz);

// a4 = 440, stringMode off, then one update at 439.23819 Hz (NoteNumber 68.97).
void TrackerReset(PitchTracker& tracker);

} // namespace analysis
