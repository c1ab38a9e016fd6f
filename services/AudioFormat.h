// The PCM format record shared by the capture and output devices. Their failure codes (the
// common::kErrAudio* of common/ErrorCodes.h) pass through the audio layer unchanged.
#pragma once

#include "common/ErrorCodes.h"

#include <cstdint>

namespace services {

// The rate the tuner captures and analyses at, in samples a second: every device is opened at
// it, files and servers are converted to it, and the samples the engine, the level and Auto
// count are at it.
inline constexpr uint32_t kCaptureRate = 11025;

struct WaveFormat {
    uint16_t formatTag = 1; // 1 = PCM
    uint16_t channels = 1;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0; // samplesPerSec x blockAlign
    uint16_t blockAlign = 0;     // channels x bitsPerSample / 8
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};

// Mono 16-bit PCM at rate: what every device of this program accepts.
inline WaveFormat MonoPcm16(uint32_t rate)
{
    return WaveFormat{1, 1, rate, rate * 2, 2, 16, 0};
}

inline bool IsMonoPcm16(const WaveFormat& f)
{
    return f.formatTag == 1 && f.channels == 1 && f.bitsPerSample == 16 && f.blockAlign == 2 &&
           f.samplesPerSec > 0;
}

} // namespace services
