#include "analysis/NoteMath.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace analysis {
namespace {

// ln 2 and 2^(69/12), rounded to floats once; the readings are defined with these roundings, so
// FreqToNote divides by the float ln 2 and NoteToFreq(69, 440) is 439.99997.
float Ln2f()
{
    static const float ln2f = static_cast<float>(std::log(2.0));
    return ln2f;
}

float NoteZeroRatio()
{
    static const float p = static_cast<float>(std::pow(2.0, 5.75));
    return p;
}

// trunc(note + 0.5) in double; a note that is not finite or beyond int (from a zero frequency
// or reference) gives 0 instead of an undefined conversion.
int RoundHalfUp(float note)
{
    const double rounded = std::trunc(static_cast<double>(note) + 0.5);
    return std::isfinite(rounded) && std::fabs(rounded) < 2147483647.0 ? static_cast<int>(rounded)
                                                                       : 0;
}

constexpr char kLetters[] = "CCDDEFFGGAAB";
constexpr char kSharps[] = " # #  # # # ";

} // namespace

float FreqToNote(float freqHz, float a4Hz)
{
    const double octaves =
        (std::log(static_cast<double>(freqHz)) - std::log(static_cast<double>(a4Hz))) /
        static_cast<double>(Ln2f());
    return static_cast<float>((octaves + 5.75) * 12.0);
}

float NoteToFreq(float note, float a4Hz)
{
    const float noteZeroHz = a4Hz / NoteZeroRatio();
    const double octaves = static_cast<double>(note) * (1.0 / 12.0);
    return static_cast<float>(std::pow(2.0, octaves) * static_cast<double>(noteZeroHz));
}

int NoteName(char name[4], int note)
{
    const int m = static_cast<int8_t>(static_cast<uint8_t>(note & 0xFF));
    // The semitone is taken modulo 12 into 0..11 so that negative notes still index the texts.
    const int semitone = ((m % 12) + 12) % 12;
    const int octave = m / 12;
    name[0] = kLetters[semitone];
    name[1] = kSharps[semitone];
    name[2] = static_cast<char>(47 + octave);
    name[3] = 0;
    return octave;
}

int NearestNote(float note, const TuningRecord& record)
{
    int result = RoundHalfUp(note);
    if (record.count <= 0)
        return result;
    float best = 127.0f;
    // A count above six (a record that did not come through CopyTuning) must not read past the
    // notes.
    const int count = record.count < kMaxTuningNotes ? record.count : kMaxTuningNotes;
    for (int i = 0; i < count; ++i) {
        const float d = std::fabs(note - static_cast<float>(record.notes[i]));
        if (d < best) {
            best = d;
            result = record.notes[i];
        }
    }
    return result;
}

float RefFromSlider(int value, int maximum, float stepHz)
{
    return static_cast<float>(value - maximum / 2) * stepHz + kConcertA4Hz;
}

int SliderFromRef(float a4Hz, int maximum, float stepHz, SliderRounding rounding)
{
    // Each rounding keeps its own arithmetic: single precision from the bottom for Down, the
    // offset from concert pitch widened to double for Nearest. They give the same value on every
    // step.
    const double steps =
        rounding == SliderRounding::Down
            ? static_cast<double>((a4Hz - RefFromSlider(0, maximum, stepHz)) * (1 / stepHz))
            : static_cast<double>((a4Hz - kConcertA4Hz) / stepHz) +
                  static_cast<double>(maximum / 2) + 0.5;
    constexpr double kLimit = 1 << 30;
    if (!(steps > -kLimit && steps < kLimit))
        return steps > 0 ? maximum : 0;
    return static_cast<int>(steps);
}

} // namespace analysis
