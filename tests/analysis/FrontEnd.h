// Test support: synthesized frames through the engine's analysis front end (the double FFT with
// divisor 2 and the Gaussian window, then the float conversion) ready for the detector.
#pragma once

#include "analysis/DblFft.h"
#include "analysis/Trig.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace analysis::testing {

inline constexpr int kFrameSize = 1024;
inline constexpr int kFrameLog2 = 10;
inline constexpr double kSampleRate = 11025.0;
inline constexpr float kBinWidth = 11025.0f / 1024.0f;          // 10.7666015625 Hz
inline constexpr double kPowerToFloat = 1.4901161415892264e-08; // nearest double to 1/(2^26-1)

using Frame = std::array<int16_t, kFrameSize>;

// A sum of sines: (frequency Hz, amplitude) pairs, phase-continuous across frames through
// firstSample.
inline Frame Tone(std::initializer_list<std::pair<double, double>> partials, long firstSample)
{
    Frame frame{};
    for (int n = 0; n < kFrameSize; ++n) {
        double s = 0;
        for (const auto& [hz, amplitude] : partials)
            s += amplitude *
                 std::sin(2 * M_PI * hz * static_cast<double>(firstSample + n) / kSampleRate);
        frame[n] = static_cast<int16_t>(s);
    }
    return frame;
}

// Transforms current (paired with other, as the engine pairs a frame with its neighbour) and
// converts current's power spectrum to floats in spectrum, all kFrameSize entries.
class FrontEnd {
public:
    FrontEnd() { BuildTrigTables(); }

    float* analyse(const Frame& current, const Frame& other)
    {
        const GaussWindow window;
        DblFft(kFrameLog2, 2, current.data(), other.data(), window, re_.data(), im_.data());
        for (int k = 0; k < kFrameSize; ++k)
            spectrum_[k] = static_cast<float>(static_cast<double>(re_[k]) * kPowerToFloat);
        return spectrum_.data();
    }

    float* analyse(const Frame& current) { return analyse(current, current); }

private:
    std::array<int32_t, kFrameSize> re_{};
    std::array<int32_t, kFrameSize> im_{};
    std::array<float, kFrameSize> spectrum_{};
};

} // namespace analysis::testing
