// AutoGain: the sensitivity chosen as the input goes, for players who should not have to pick a
// step. It looks at the samples as captured, before any gain, and chooses the gain for them
// within 0 .. +30 dB from two levels: the quiet between notes (the background, in the pitch
// detector's own spectral terms, so that the room's noise stays below the detector's floor) and
// the peaks of what is played (raised to kHeadroomDb below full scale at most, so that no note
// clips that did not clip as captured). Once it has heard the first frame it takes its first
// target at once; from then on the gain rises by at most kRiseDbPerS, and drops at once to a
// lower target and where a block would clip. Engine thread only: the capture module applies it
// as the engine reads.
#pragma once

#include "analysis/FrameAnalyser.h"
#include "analysis/PitchDetector.h"
#include "services/AudioFormat.h"

#include <array>
#include <cstdint>

namespace audio {

class AutoGain {
public:
    static constexpr float kMaxGainDb = 30.0f;
    static constexpr float kSilentDbfs = -200.0f; // what a peak of 0 counts as
    // The background is judged on whole frames of the detector's size, at the capture rate.
    static constexpr int kFrameOrder = 10;
    static constexpr int kFrameSamples = 1 << kFrameOrder;
    // The quiet is the least background of the last kBackgroundFrames frames (about 10 s):
    // longer than a plucked string rings while it is tuned, since a low note's dense partials
    // look like noise to BackgroundLevel, and a window that such a note fills takes the note
    // for the room and takes its gain away mid-decay. The price: a room that turns noisier is
    // believed only that long after.
    static constexpr int kBackgroundFrames = 108;
    // The gained background's level (see BackgroundLevel) is kept at or below this, in the
    // detector's power units: 6 to 8 dB under the level (2e-7 to 3e-7) at which white, pink
    // and brown noise alike began to show notes of their own. Twice as much let brown noise
    // show a note now and then.
    static constexpr float kBackgroundCeiling = 5.0e-8f;
    // The recent peak is raised to no more than this far below full scale: some 23 dB over the
    // detector's floor, where it reads notes well at 0 dB. Raising it further reads no
    // note better; it only lifts weak lower partials (an attack's, a tail's) over the floor,
    // where they can turn a reading an octave low.
    static constexpr float kHeadroomDb = 10.0f;
    // A peak counts in full for this long, then its hold decays at kPeakReleaseDbPerS. Short
    // enough that the gain follows a fast decay (a high piano note's) before it sinks under
    // the floor; a louder note that comes after the gain has risen still goes in at its own.
    static constexpr uint32_t kPeakHoldSamples = services::kCaptureRate / 4;
    static constexpr float kPeakReleaseDbPerS = 20.0f;
    // How fast the gain may rise, in dB per second of samples (it falls at once).
    static constexpr float kRiseDbPerS = 20.0f;

    AutoGain();
    AutoGain(const AutoGain&) = delete;
    AutoGain& operator=(const AutoGain&) = delete;

    // Makes the spectrum's buffers. 0, or common::kErrNoMemory (holding nothing).
    [[nodiscard]] int init();
    bool ready() const { return analyser_.ready(); }
    // Forgets what was heard: 0 dB, no background, no peak (a new input, a new run).
    void reset();

    // Measures samples[0..n-1] as captured, then scales them in place by the gain chosen for
    // them (rounded, and within the 16-bit range: the gain never takes a sample past it).
    // rate: the capture rate, for the gain's speed. Only after a successful init.
    void apply(int16_t* samples, uint32_t n, uint32_t rate);

    // The gain applied to the last samples, in dB (0 .. 30).
    float gainDb() const { return gainDb_; }
    // The background the gain is held to: the least level of the recent frames (0: none yet,
    // or silence).
    float background() const { return background_; }

    // What noise in a power spectrum (count bins, as the detector reads them) can do against
    // the detector's floor: the largest, over octave bands from bin 2, of each band's lower
    // quartile. A note's few peaks barely move it; noise of any colour raises it in the bands
    // where its power lies. scratch holds count floats.
    static float BackgroundLevel(const float* spectrum, int count, float* scratch);

private:
    void closeFrame();
    float targetDb() const;

    analysis::PitchDetector unusedDetector_; // the analyser's; only its spectra are used here
    analysis::FrameAnalyser analyser_;
    std::array<int16_t, kFrameSamples> frame_{};
    std::array<float, kFrameSamples / 2> scratch_{};
    std::array<float, kBackgroundFrames> recent_{}; // the frames' background levels, a ring
    int frameFill_ = 0;
    int previousShift_ = 0;    // how far the frame whose spectrum comes next was shifted up
    bool spectrumDue_ = false; // a frame went in before the last one: spectra are real
    int recentCount_ = 0;
    int recentNext_ = 0;
    float background_ = 0.0f;
    float heldPeakDb_ = kSilentDbfs; // the recent peak, dBFS
    uint32_t holdLeft_ = 0;          // samples before it begins to decay
    float gainDb_ = 0.0f;
    bool started_ = false; // the first target has been taken
};

} // namespace audio
