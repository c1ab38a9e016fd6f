// An output that plays into nothing at the clock's pace: for running without sound hardware.
#pragma once

#include "platform/virtual/PacedOutputDevice.h"

namespace platform {

class NullOutputDevice final : public PacedOutputDevice {
public:
    using PacedOutputDevice::PacedOutputDevice;
};

} // namespace platform
