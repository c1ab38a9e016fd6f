// Where a copy of the captured samples can go as the tuner reads them (after the sensitivity):
// a take being recorded. Called on the engine thread; an implementation only copies and returns,
// never waits for a disk.
#pragma once

#include <cstdint>

namespace services {

class SampleSink {
public:
    virtual ~SampleSink() = default;
    virtual void takeSamples(const int16_t* samples, uint32_t count) = 0;
};

} // namespace services
