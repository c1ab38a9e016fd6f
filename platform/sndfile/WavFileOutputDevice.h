// An output that writes what it plays into a 16-bit mono WAV file, at the clock's pace.
#pragma once

#include "platform/virtual/PacedOutputDevice.h"

#include <mutex>
#include <string>

struct sf_private_tag;

namespace platform {

class WavFileOutputDevice final : public PacedOutputDevice {
public:
    WavFileOutputDevice(services::Clock& clock, std::string path);
    ~WavFileOutputDevice() override;

    // Opens the output and creates the file (common::kErrAudioFile, with errorText(), if it
    // cannot).
    int open(const services::WaveFormat& format, DoneCallback done, void* context) override;
    // Stops and completes the file.
    int close() override;
    std::string errorText() const;

protected:
    void played(const int16_t* data, size_t count) override;

private:
    std::string path_;
    mutable std::mutex fileMutex_;
    sf_private_tag* file_ = nullptr;
    std::string errorText_;
};

} // namespace platform
