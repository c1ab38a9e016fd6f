// The harmonic pitch detector's two steps; see PitchDetector.h.
//
// Sections:
//   ---- constants
//   ---- harmonic analysis
//   ---- validation
//   ---- the program's detector
#include "analysis/PitchDetector.h"

#include <climits>
#include <cmath>

namespace analysis {
namespace {

// ---------------------------------------------------------------- constants

constexpr float kLevelFloor = 2e-6f; // bits 0x360637BD
constexpr float kMinFreqHz = 30.0f;
constexpr float kOctaveCheckHz = 90.0f; // three times the minimum frequency
constexpr float kOneThird = 0.33333334f;
constexpr float kOneSeventh = 1.0f / 7.0f; // bits 0x3E124925

// The peak scan reads two bins on each side.
constexpr int kFirstScannableBin = 2;

struct ModeParameters {
    float up, lo, smoothing, levelFactor;
    bool octaveFold;
};
constexpr ModeParameters kSinging{1.05f, 0.95f, 0.5f, 100.0f, false};
constexpr ModeParameters kInstrument{1.015f, 0.985f, 0.85f, 6.0f, true};

inline bool InOpenRange(double r, double lo, double hi)
{
    return lo < r && r < hi;
}

constinit PitchDetector programDetector;

} // namespace

// ---------------------------------------------------------------- harmonic analysis

HarmonicResult PitchDetector::analyzeHarmonics(float* v, int count, float binWidthHz)
{
    // 1. Threshold from the mean over all count bins, the two zeroed ones included.
    v[0] = 0.0f;
    v[1] = 0.0f;
    float sum = 0.0f;
    for (int k = 2; k < count; ++k)
        sum += v[k];
    const float mean = sum / static_cast<float>(count);
    const float threshold = mean * 2.0f + kLevelFloor;

    // 2. Scan for peaks from the first bin above the minimum frequency.
    candidateCount_ = 0;
    // Converted only when it names a bin of the spectrum: a width that is zero, negative, NaN or
    // tiny would overflow the conversion, and scans nothing either way.
    const float firstPosition = kMinFreqHz / binWidthHz;
    int firstBin = count;
    if (firstPosition >= 0.0f && firstPosition < static_cast<float>(count))
        firstBin = static_cast<int>(firstPosition);
    if (firstBin < kFirstScannableBin)
        firstBin = kFirstScannableBin;
    for (int k = firstBin; k < count; ++k) {
        const float centre = v[k];
        if (!(centre > threshold && centre > v[k - 2] + v[k + 2] && centre > v[k - 1] &&
              centre > v[k + 1]))
            continue;

        // 3. Energy and centre of mass of the five bins k-2 .. k+2, in bins.
        const float energy = ((v[k + 1] + v[k - 1]) + (v[k + 2] + v[k - 2])) + centre;
        const float p = static_cast<float>(k) +
                        ((2.0f * v[k + 2] - (2.0f * v[k - 2] + v[k - 1])) + v[k + 1]) / energy;

        // 4. The first candidate that takes the peak as one of its harmonics claims it.
        bool claimed = false;
        for (int c = 0; c < candidateCount_ && !claimed; ++c) {
            HarmonicCandidate& cand = candidates_[c];
            const int h = cand.nextHarmonic;
            int t = 0;
            // 4.1 A peak at 1.5 times a one-peak candidate, with energy at a third of it: the
            // first peak was the second harmonic of a missing fundamental.
            if (h == 2 && p * binWidthHz > kOctaveCheckHz) {
                const float r = (1.5f / p) * cand.f0;
                // Only a bin inside the spectrum is converted and read: with a bin width the
                // engine never passes a position can be infinite, and its conversion would
                // overflow.
                const double third = static_cast<double>(p * kOneThird) + 0.5;
                if (InOpenRange(r, 0.96, 1.04) && third > -1.0 &&
                    third < static_cast<double>(count) + 2.0 && v[static_cast<int>(third)] > mean) {
                    cand.harmonicSum = 2.0f;
                    cand.f0 = cand.f0 * 0.5f;
                    t = 3;
                }
            }
            // 4.2, 4.3 The expected harmonic, or the one after it (which wins).
            const float r2 = (static_cast<float>(h) * (1.0f / p)) * cand.f0;
            if (InOpenRange(r2, 0.97, 1.03))
                t = h;
            const float r3 = (static_cast<float>(h + 1) * (1.0f / p)) * cand.f0;
            if (InOpenRange(r3, 0.97, 1.03))
                t = h + 1;
            // 4.4 Assign.
            if (t != 0) {
                cand.harmonicSum += static_cast<float>(t);
                cand.positionSum += p;
                cand.f0 = cand.positionSum / cand.harmonicSum;
                cand.nextHarmonic = t + 1;
                cand.energy += energy;
                claimed = true;
            }
        }

        // 5, 6. An unclaimed peak above the minimum frequency starts a series. The entry after
        // the last one in use takes it, but the table stops growing at kMaxCandidates, so beyond
        // that the peak is written into the spare entry and forgotten.
        if (!claimed && p * binWidthHz > kMinFreqHz) {
            candidates_[candidateCount_] = HarmonicCandidate{p, 2, 1.0f, p, energy};
            if (candidateCount_ < kMaxCandidates)
                ++candidateCount_;
        }
    }

    // 7. The series with the most energy above the minimum wins; ties keep the earlier one.
    HarmonicResult result{0.0f, 0.0f};
    for (int c = 0; c < candidateCount_; ++c) {
        const HarmonicCandidate& cand = candidates_[c];
        if (cand.energy > result.level && cand.energy > kLevelFloor * 10.0f) {
            result.freqHz = cand.f0 * binWidthHz;
            result.level = cand.energy;
        }
    }

    // 8. Missing fundamental: the first two series as harmonics 2 and 3, or 3 and 4, of one note.
    if (candidateCount_ >= 2) {
        const HarmonicCandidate& c0 = candidates_[0];
        const HarmonicCandidate& c1 = candidates_[1];
        const double low = c0.f0;
        const double high = c1.f0;
        if (low * 1.48 < high && high < low * 1.52) {
            result.freqHz = ((c1.f0 + c0.f0) * binWidthHz) * 0.2f;
            result.level = c1.energy + c0.energy;
        } else if (low * 1.32 < high && high < low * 1.35) {
            result.freqHz = ((c1.f0 + c0.f0) * binWidthHz) * kOneSeventh;
            result.level = c1.energy + c0.energy;
        }
    }
    return result;
}

// ---------------------------------------------------------------- validation

bool PitchDetector::validatePitch(float f, float e, bool singing)
{
    const ModeParameters& mode = singing ? kSinging : kInstrument;
    ValidatorFields& s = validator_;
    const float a = mode.smoothing;
    bool yields = false;

    const auto near = [&mode](float x, float target) {
        return x < target * mode.up && x > target * mode.lo;
    };
    const auto smoothTowards = [&s, a](float x, float level) {
        const float newWeight = s.weight * a + level;
        s.trackFreq = ((s.weight * s.trackFreq) * a + level * x) / newWeight;
        s.weight = newWeight;
    };

    // A NaN or infinite reading is no pitch either: it must never reach the mean.
    if (!(f > 0.0f && e > 0.0f) || !std::isfinite(f) || !std::isfinite(e)) {
        // 1. No pitch this frame.
        s.state = ValidatorState::Idle;
        e = 0.0f;
    } else {
        // Strength against the peak level left by the previous call.
        const bool strong = static_cast<double>(e) > static_cast<double>(s.peakLevel) * 0.5;
        const bool notWeak = e * mode.levelFactor > s.peakLevel;

        // 2. An octave-up reading of a held note is folded back (not for the voice).
        if (mode.octaveFold &&
            (s.state == ValidatorState::Locked || s.state == ValidatorState::JumpPending) &&
            f < (mode.up + 1.0f) * s.trackFreq && f > (mode.lo + 1.0f) * s.trackFreq)
            f = f * 0.5f;

        // 3. The state machine.
        switch (s.state) {
        case ValidatorState::Idle:
            s.trackFreq = f;
            s.altFreq = 0.0f;
            s.frameCount = 0;
            s.weight = e;
            if (strong) {
                s.outFreq = f;
                s.state = ValidatorState::Locked;
                yields = true;
            } else {
                s.state = ValidatorState::Tentative;
            }
            break;
        case ValidatorState::Tentative:
            if (near(f, s.trackFreq)) {
                smoothTowards(f, e);
                if (notWeak || s.frameCount >= 2) {
                    s.outFreq = s.trackFreq;
                    s.frameCount = 0;
                    s.state = ValidatorState::Locked;
                    yields = true;
                }
            } else {
                s.frameCount = 0;
                s.trackFreq = f;
                s.weight = e;
                if (strong) {
                    s.outFreq = f;
                    s.state = ValidatorState::Locked;
                    yields = true;
                }
            }
            break;
        case ValidatorState::Locked:
            if (near(f, s.trackFreq)) {
                // A weak frame holds the mean as it is.
                if (notWeak)
                    smoothTowards(f, e);
                s.outFreq = s.trackFreq;
                yields = true;
            } else if (static_cast<double>(e) >= static_cast<double>(s.peakLevel) * 0.5) {
                s.frameCount = 0;
                s.trackFreq = f;
                s.weight = e;
                s.outFreq = f;
                yields = true;
            } else {
                s.frameCount = 0;
                s.altFreq = f;
                s.state = ValidatorState::JumpPending;
            }
            break;
        case ValidatorState::JumpPending:
            if (near(f, s.trackFreq)) {
                smoothTowards(f, e);
                s.outFreq = s.trackFreq;
                s.state = ValidatorState::Locked;
                yields = notWeak;
            } else if (near(f, s.altFreq)) {
                // The new pitch seen twice: merge it with the frame that first showed it.
                const float newWeight = s.prevLevel * a + e;
                s.trackFreq = ((s.prevLevel * s.altFreq) * a + e * f) / newWeight;
                s.weight = newWeight;
                s.outFreq = s.trackFreq;
                s.frameCount = 0;
                s.state = ValidatorState::Locked;
                yields = notWeak;
            } else if (strong) {
                s.altFreq = f;
                s.outFreq = f;
                yields = true;
            } else {
                s.trackFreq = f;
                s.weight = e;
                s.frameCount = 0;
                s.state = ValidatorState::Tentative;
            }
            break;
        }
    }

    // Levels far beyond any real spectrum (above about 1e36) overflow the weighted mean; such a
    // frame shows nothing and the next one starts afresh.
    if (!std::isfinite(s.trackFreq) || !std::isfinite(s.weight) || !std::isfinite(s.outFreq)) {
        s.state = ValidatorState::Idle;
        s.trackFreq = 0.0f;
        s.weight = 0.0f;
        if (!std::isfinite(s.outFreq))
            s.outFreq = 0.0f;
        yields = false;
    }

    // 4. Closing steps on every call.
    if (s.peakLevel > kLevelFloor * 100.0f)
        s.peakLevel = static_cast<float>(static_cast<double>(s.peakLevel) * 0.995);
    if (e > s.peakLevel)
        s.peakLevel = e;
    s.prevLevel = e;
    // Only "at least 2" is ever asked, so the count stops short of overflowing.
    if (s.frameCount < INT_MAX)
        ++s.frameCount;
    return yields;
}

// ---------------------------------------------------------------- the program's detector

PitchResult PitchDetector::detectPitch(bool singing, float* spectrum, int n, float binWidthHz)
{
    const HarmonicResult raw = analyzeHarmonics(spectrum, n / 2, binWidthHz);
    const bool yields = validatePitch(raw.freqHz, raw.level, singing);
    return PitchResult{yields, validatedFreq()};
}

PitchDetector& ProgramDetector()
{
    return programDetector;
}

HarmonicResult AnalyzeHarmonics(float* spectrum, int count, float binWidthHz)
{
    return programDetector.analyzeHarmonics(spectrum, count, binWidthHz);
}

bool ValidatePitch(float freqHz, float level, bool singing)
{
    return programDetector.validatePitch(freqHz, level, singing);
}

float ValidatedFreq()
{
    return programDetector.validatedFreq();
}

PitchResult DetectPitch(bool singing, float* spectrum, int n, float binWidthHz)
{
    return programDetector.detectPitch(singing, spectrum, n, binWidthHz);
}

} // namespace analysis
