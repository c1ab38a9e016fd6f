// Any floats as power spectra, NaN, infinities, denormals and the largest finite values
// included, through a fresh detector for a few frames in a row: whatever comes in, a frame that
// yields a pitch yields a finite, positive frequency. A power is never negative, so the bytes are
// read as floats and their sign dropped (NaN stays NaN, -inf becomes inf).
//
// Input: one control byte (bit f: frame f is sung; bits 4-5: frames - 1), then the spectra,
// 4096 bytes (1024 floats) per frame, zero-filled where the input ends. A payload of one frame or
// less is played in every frame, so that a small seed can lock the validator; frames past the end
// of a longer payload repeat its last one.
#include "analysis/PitchDetector.h"
#include "services/AudioFormat.h"
#include "tests/fuzz/FuzzInput.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

using services::kCaptureRate;

namespace {

constexpr int kBins = 1024;
constexpr float kBinWidthHz = static_cast<float>(kCaptureRate) / 1024.0f;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t control = data[0];
    const int frames = 1 + (control >> 4 & 3);
    const uint8_t* payload = data + 1;
    const size_t payloadSize = size - 1;
    constexpr size_t kFrameBytes = kBins * sizeof(float);
    const size_t slices =
        payloadSize <= kFrameBytes ? 1 : (payloadSize + kFrameBytes - 1) / kFrameBytes;

    analysis::PitchDetector detector;
    std::array<float, kBins> spectrum;
    for (int f = 0; f < frames; ++f) {
        const size_t slice = static_cast<size_t>(f) < slices ? static_cast<size_t>(f) : slices - 1;
        const size_t offset = slice * kFrameBytes;
        fuzz::FuzzInput(payload + offset, payloadSize - offset).bytes(spectrum.data(), kFrameBytes);
        for (float& v : spectrum) {
            v = std::fabs(v);
        }
        const bool singing = (control >> f & 1) != 0;
        const analysis::PitchResult result =
            detector.detectPitch(singing, spectrum.data(), kBins, kBinWidthHz);
        if (result.yields) {
            fuzz::Check(std::isfinite(result.freqHz), "yielded pitch is not finite");
            fuzz::Check(result.freqHz > 0, "yielded pitch is not positive");
            fuzz::Check(detector.validatedFreq() == result.freqHz,
                        "validatedFreq differs from the yielded pitch");
        }
    }
    return 0;
}
