// An output for tests: plays at the clock's pace and keeps every sample played and the length
// of every finished block.
#pragma once

#include "platform/virtual/PacedOutputDevice.h"

#include <vector>

namespace support {

class RecordingOutputDevice final : public platform::PacedOutputDevice {
public:
    using platform::PacedOutputDevice::PacedOutputDevice;

    // Copies, safe to take while the device plays.
    std::vector<int16_t> samples() const;
    std::vector<size_t> blockLengths() const;

protected:
    void played(const int16_t* data, size_t count) override;

private:
    mutable std::mutex recordMutex_;
    std::vector<int16_t> samples_;
    std::vector<size_t> blockLengths_;
};

} // namespace support
