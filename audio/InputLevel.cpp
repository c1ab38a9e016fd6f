#include "audio/InputLevel.h"

#include <cmath>

namespace audio {

namespace {

// The magnitude of a peak in dBFS at the two thresholds, compared in integers per window.
uint32_t Magnitude(float dbfs)
{
    return static_cast<uint32_t>(std::lround(32768.0 * std::pow(10.0, dbfs / 20.0)));
}

const uint32_t kFloorMagnitude = Magnitude(InputLevel::kDetectorFloorDbfs);
const uint32_t kSilenceMagnitude = Magnitude(InputLevel::kSilenceDbfs);

} // namespace

float InputLevel::ToDbfs(uint32_t magnitude)
{
    if (magnitude == 0)
        return kSilentDbfs;
    return static_cast<float>(20.0 * std::log10(magnitude / 32768.0));
}

void InputLevel::feed(const int16_t* samples, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t s = samples[i];
        const auto magnitude = static_cast<uint32_t>(s < 0 ? -s : s);
        if (magnitude > windowPeak)
            windowPeak = magnitude;
        // Either 16-bit limit counts as clipped: the gain saturates there, and so does a
        // converter driven too hard.
        if (s >= 32767 || s <= -32768)
            sinceClip = 0;
        else if (sinceClip != 0xFFFFFFFFu)
            ++sinceClip;
        if (++windowFill == kWindowSamples)
            closeWindow();
    }
    fed += n;
}

void InputLevel::closeWindow()
{
    if (windowPeak >= kSilenceMagnitude && windowPeak < kFloorMagnitude) {
        if (quietSamples < kQuietHintSamples)
            quietSamples += kWindowSamples;
    } else {
        quietSamples = 0;
    }
    lastWindowPeak = windowPeak;
    windowPeak = 0;
    windowFill = 0;
}

float InputLevel::peakDbfs() const
{
    return ToDbfs(peak());
}

InputLevel::Hint InputLevel::hint() const
{
    if (sinceClip < kClipHoldSamples)
        return Hint::LowerSensitivity;
    if (quietSamples >= kQuietHintSamples)
        return Hint::RaiseSensitivity;
    return Hint::None;
}

} // namespace audio
