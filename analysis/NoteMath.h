// The pitch vocabulary: NoteNumbers (A4 = 69, C4 = 60) against an adjustable A4 reference, note
// names, the nearest target note of a tuning and the A4 slider's mapping. Pure arithmetic.
#pragma once

#include "analysis/TuningRecord.h"

namespace analysis {

// The A4 reference's range: concert pitch give or take 10 Hz, set in half-hertz steps on the
// slider (or anywhere in the range from a played pitch).
inline constexpr float kConcertA4Hz = 440.0f;
inline constexpr float kA4ToleranceHz = 10.0f;
inline constexpr float kA4StepHz = 0.5f;
// Whether hz may be the reference: 430 to 450 inclusive; not NaN.
constexpr bool IsA4InRange(double hz)
{
    return hz >= kConcertA4Hz - kA4ToleranceHz && hz <= kConcertA4Hz + kA4ToleranceHz;
}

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
// A4 in Hz for a slider value: (value - maximum / 2) * step + kConcertA4Hz.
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
