// The PCM format record shared by the capture and output devices, and the devices' error codes
// (passed through unchanged by the audio layer).
#pragma once

#include <cstdint>

namespace platform {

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

inline constexpr int kErrAudioNoDevice = 101;  // no such device, or none at all
inline constexpr int kErrAudioBadFormat = 102; // the device does not take this format
inline constexpr int kErrAudioBackend = 103;   // the sound system refused (see the device's text)
inline constexpr int kErrAudioFile = 104;      // a sound file cannot be read or written
inline constexpr int kErrAudioNotOpen = 105;   // the device is not open
inline constexpr int kErrAudioStillPlaying = 106; // the block is still held by the device
inline constexpr int kErrAudioQueueFull = 107;    // the device holds as many blocks as it can
inline constexpr int kErrAudioAlreadyOpen = 108;  // the device is open already

} // namespace platform
