// A WAV tone for the program's --input in tests: 11025 Hz mono 16-bit, a sine at hz. The
// header may announce more frames than follow (a stream that goes on, as a pipe's does).
// Header-only.
#pragma once

#include "services/AudioFormat.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace support {

inline std::vector<uint8_t> ToneWavBytes(double seconds, double hz, double announcedSeconds = 0)
{
    const auto frames = static_cast<uint32_t>(services::kCaptureRate * seconds);
    const uint32_t announced =
        announcedSeconds > seconds
            ? static_cast<uint32_t>(services::kCaptureRate * announcedSeconds)
            : frames;
    std::vector<uint8_t> b;
    auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(36 + announced * 2, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(1, 2), put(1, 2), put(services::kCaptureRate, 4),
        put(2 * services::kCaptureRate, 4), put(2, 2), put(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(announced * 2, 4);
    for (uint32_t i = 0; i < frames; ++i)
        put(static_cast<uint16_t>(
                std::lround(9000.0 * std::sin(2 * M_PI * hz * i / services::kCaptureRate))),
            2);
    return b;
}

inline void WriteToneWav(const std::filesystem::path& path, double seconds, double hz)
{
    const std::vector<uint8_t> b = ToneWavBytes(seconds, hz);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

} // namespace support
