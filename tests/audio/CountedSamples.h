// A counting sample source for the capture tests, and the check that every sample read from the
// ring comes from it in order: sample i of the device is i modulo 2^15, so each value names the
// sample it came from while the reader stays less than 2^15 samples (3 s) behind.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>

namespace audio_test {

inline int16_t Count(uint64_t i)
{
    return static_cast<int16_t>(i & 0x7FFF);
}

// Each sample read must follow the one before, except where whole dropped blocks (no more than
// the overflows counted so far) or a restart lie between them. A stale or repeated block reads
// as a step backwards, which is no whole number of blocks forward, and fails.
struct CountChecker {
    uint64_t expected = 0;   // index of the next sample in order
    long dropsAccounted = 0; // dropped blocks seen as gaps
    bool restarted = false;  // the next sample may follow any gap forward up to a ring and a block

    void take(const int16_t* s, uint32_t n, long overflows, uint32_t block, uint32_t ring)
    {
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t gap =
                (static_cast<uint32_t>(s[k]) - static_cast<uint32_t>(expected)) & 0x7FFF;
            if (gap != 0) {
                if (restarted) {
                    // Lost at a restart: what waited in the ring and the device's open block.
                    ASSERT_LE(gap, ring + block) << "sample " << expected;
                } else {
                    ASSERT_EQ(gap % block, 0u) << "sample " << expected << " read as " << s[k];
                    dropsAccounted += static_cast<long>(gap / block);
                    ASSERT_LE(dropsAccounted, overflows) << "sample " << expected;
                }
                expected += gap;
            }
            restarted = false;
            ++expected;
        }
    }
};

} // namespace audio_test
