// The dip in level of a frame.
#include "analysis/LevelDip.h"

#include <algorithm>
#include <cmath>

namespace analysis {

FrameLevel MeasureFrameLevel(const int16_t* samples, int count)
{
    FrameLevel level;
    if (count < kDipWindow + kDipHop)
        return level;
    // Sums of squares: 256 x 32768^2 = 2^38, well inside 64 bits.
    int64_t quietest = INT64_MAX;
    int64_t loudest = 0;
    // Samples after the last whole window are not measured: a count of 400 gives windows at 0 and
    // 128, leaving 384 to 399 unread.
    for (int start = 0; start + kDipWindow <= count; start += kDipHop) {
        int64_t power = 0;
        for (int i = start; i < start + kDipWindow; ++i)
            power += int64_t{samples[i]} * samples[i];
        quietest = std::min(quietest, power);
        loudest = std::max(loudest, power);
    }
    // The silence test comes first because an all-zero frame fails the ratio: 0 * 16 < 0 is false.
    level.dips = loudest <= kDipSilencePower || quietest * kDipPowerRatio < loudest;
    level.rms = static_cast<float>(std::sqrt(static_cast<double>(loudest) / kDipWindow) / 32768.0);
    return level;
}

} // namespace analysis
