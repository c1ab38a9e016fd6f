// The harmonic pitch detector: picks the peaks of one power spectrum, groups them into harmonic
// series and takes the strongest series' fundamental (AnalyzeHarmonics), then smooths and confirms
// the successive readings with a small state machine (ValidatePitch). Single precision except
// where a step says double; no allocation per call.
//
// The program has one detector whose validator state runs for the whole session; the free
// functions work on that instance and are called only from the engine's frame cycle (not
// re-entrant). A PitchDetector object of one's own carries the same state, fresh.
#pragma once

#include <array>
#include <cstdint>

namespace analysis {

inline constexpr int kCandidateCapacity = 100; // table entries
inline constexpr int kMaxCandidates = 99;      // entries in use at most

// One harmonic series; invariant after each assignment: f0 = positionSum / harmonicSum.
struct HarmonicCandidate {
    float f0;          // fundamental estimate, bins
    int nextHarmonic;  // harmonic number expected next
    float harmonicSum; // sum of the harmonic numbers of its peaks
    float positionSum; // sum of the positions of its peaks, bins
    float energy;      // sum of the energies of its peaks
};

enum class ValidatorState : int { Idle = 0, Tentative = 1, Locked = 2, JumpPending = 3 };

// Everything starts at 0 in Idle.
struct ValidatorFields {
    ValidatorState state = ValidatorState::Idle;
    int frameCount = 0;  // frames since last cleared; counted at the end of every call
    float prevLevel = 0; // level of the previous call, 0 after a frame without pitch
    float peakLevel = 0; // decaying maximum of recent levels
    float outFreq = 0;   // Hz, the frequency last put out
    float altFreq = 0;   // Hz, a different frequency waiting to be confirmed
    float trackFreq = 0; // Hz, smoothed frequency of the current note
    float weight = 0;    // running weight of the smoothed mean
};

struct HarmonicResult {
    float freqHz; // 0 when nothing was found
    float level;
};

struct PitchResult {
    bool yields;  // a pitch is to be shown for this frame
    float freqHz; // the validated frequency; when yields is false, the last one put out
};

class PitchDetector {
public:
    // spectrum holds power per bin (index k is bin k); count bins are examined and entries up to
    // count + 1 are read. Entries 0 and 1 are overwritten with 0. binWidth in Hz per bin, at most
    // 15. Returns the fundamental in Hz and its accumulated peak energy, or (0, 0).
    HarmonicResult analyzeHarmonics(float* spectrum, int count, float binWidthHz);

    // Feeds one raw reading (0 or less for none) through the validator; true when the frame
    // yields a pitch, which validatedFreq() then returns. singing selects the wide, unfolded mode.
    bool validatePitch(float freqHz, float level, bool singing);

    float validatedFreq() const { return validator_.outFreq; }

    // analyzeHarmonics of n / 2 bins, then validatePitch. spectrum holds n entries.
    PitchResult detectPitch(bool singing, float* spectrum, int n, float binWidthHz);

    // The candidates of the last analyzeHarmonics, in the order they were created.
    const HarmonicCandidate* candidates() const { return candidates_.data(); }
    int candidateCount() const { return candidateCount_; }

    const ValidatorFields& validator() const { return validator_; }

private:
    std::array<HarmonicCandidate, kCandidateCapacity> candidates_{};
    int candidateCount_ = 0;
    ValidatorFields validator_{};
};

// The program-wide detector, for the frame cycle.
PitchDetector& ProgramDetector();

HarmonicResult AnalyzeHarmonics(float* spectrum, int count, float binWidthHz);
bool ValidatePitch(float freqHz, float level, bool singing);
float ValidatedFreq();
PitchResult DetectPitch(bool singing, float* spectrum, int n, float binWidthHz);

} // namespace analysis
