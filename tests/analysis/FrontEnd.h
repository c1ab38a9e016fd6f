// Test support: synthesized frames through the engine's frame pipeline (FrameAnalyser: the double
// FFT with divisor 2 and the Gaussian window, then the float conversion) ready for the detector.
#pragma once

#include "analysis/FrameAnalyser.h"
#include "analysis/PitchDetector.h"
#include "common/ErrorCodes.h"
#include "services/AudioFormat.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <utility>

namespace analysis::testing {

inline constexpr int kFrameSize = 1024;
inline constexpr int kFrameLog2 = 10;
inline constexpr double kSampleRate = services::kCaptureRate;
inline constexpr float kBinWidth =
    static_cast<float>(services::kCaptureRate) / 1024.0f; // 10.7666015625 Hz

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

// The float power spectrum of current, all kFrameSize entries, transformed as the second frame of
// a pair after other (as the engine pairs a frame with its neighbour), without detection: a new
// pairing holds other, the pair is transformed, and the frame after it returns current's half.
class FrontEnd {
public:
    FrontEnd()
    {
        if (analyser_.init() != common::kOk)
            throw std::bad_alloc();
    }

    float* analyse(const Frame& current, const Frame& other)
    {
        analyser_.restart();
        analyser_.nextSpectrum(other.data(), kFrameSize);
        analyser_.nextSpectrum(current.data(), kFrameSize);
        return analyser_.nextSpectrum(current.data(), kFrameSize);
    }

    float* analyse(const Frame& current) { return analyse(current, current); }

private:
    PitchDetector unused_; // nextSpectrum does not detect
    FrameAnalyser analyser_{unused_, kFrameLog2};
};

} // namespace analysis::testing
