// InputLevel: how loud the input is as the tuner hears it (after the sensitivity gain): the
// peak of the newest samples read, in dBFS, and the hint to give when it stays below what the
// pitch detector can find or when it clips. Fed with every sample that leaves the capture ring,
// so the level follows the samples, not the clock. Engine thread only.
#pragma once

#include "services/AudioFormat.h"

#include <cstdint>

namespace audio {

class InputLevel {
public:
    // The peak covers the newest one to two windows of 2048 samples (0.19 to 0.37 s).
    static constexpr uint32_t kWindowSamples = 2048;
    // Below this peak a harmonic tone shows no pitch (measured at every pitch; the detector's
    // level rule is in its spectrum, this is what it comes to at the input).
    static constexpr float kDetectorFloorDbfs = -33.0f;
    // Below this peak the input counts as silent (muted, or nothing connected): no hint then.
    static constexpr float kSilenceDbfs = -60.0f;
    // The quiet hint after this long between silence and the floor; the clip hint for this
    // long after the last clipped sample.
    static constexpr uint32_t kQuietHintSamples = 3 * services::kCaptureRate;
    static constexpr uint32_t kClipHoldSamples = 2 * services::kCaptureRate;
    // What peakDbfs says for a peak of 0.
    static constexpr float kSilentDbfs = -99.0f;

    enum class Hint { None, RaiseSensitivity, LowerSensitivity };

    void feed(const int16_t* samples, uint32_t n);
    void reset() { *this = InputLevel(); }

    // The recent peak magnitude, 0..32768.
    uint32_t peak() const { return lastWindowPeak > windowPeak ? lastWindowPeak : windowPeak; }
    // 20 log10(peak / 32768); kSilentDbfs for 0.
    float peakDbfs() const;
    Hint hint() const;
    // Samples fed so far (wraps).
    uint32_t samplesFed() const { return fed; }

    // 20 log10(magnitude / 32768); kSilentDbfs for 0.
    static float ToDbfs(uint32_t magnitude);

private:
    void closeWindow();

    uint32_t windowPeak = 0;     // of the window being filled
    uint32_t lastWindowPeak = 0; // of the one before
    uint32_t windowFill = 0;
    uint32_t quietSamples = 0;        // whole windows between silence and the floor in a row
    uint32_t sinceClip = 0xFFFFFFFFu; // samples since the last clipped one (saturates)
    uint32_t fed = 0;
};

} // namespace audio
