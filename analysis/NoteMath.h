// The pitch vocabulary: NoteNumbers (A4 = 69, C4 = 60) against an adjustable A4 reference, note
// names, the nearest target note of a tuning and the A4 slider's mapping. Pure arithmetic.
#pragma once

#include "analysis/TuningRecord.h"

namespace analysis {

// Fractional NoteNumber of a frequency (Hz, > 0) against the reference A4 (Hz).
float FreqToNote(float freqHz, float a4Hz);
// Frequency of a NoteNumber against the reference A4.
float NoteToFreq(float note, float a4Hz);
// Writes letter, '#' or space, octave character and NUL into name[4], from the low 8 bits of
// note taken as signed; returns that value divided by 12.
int NoteName(char name[4], int note);
// The note of the record nearest to note (ties to the one listed first), or the rounded note
// when the record has no notes.
int NearestNote(float note, const TuningRecord& record);
// A4 in Hz for a slider value: (value - maximum / 2) * step + 440.
float RefFromSlider(int value, int maximum, float stepHz);

// How a reference between two steps lands on the slider.
enum class SliderRounding {
    Down,    // the step at or below it (towards zero): a stored reference being loaded
    Nearest, // the nearest step, halves up: a reference just set from a played pitch
};
// The slider value for a reference a4Hz, the inverse of RefFromSlider: the steps from the
// bottom, RefFromSlider(0, maximum, stepHz). Not clamped to 0 .. maximum; a reference too far
// out for an int (or NaN) gives 0 or maximum.
int SliderFromRef(float a4Hz, int maximum, float stepHz, SliderRounding rounding);

} // namespace analysis
