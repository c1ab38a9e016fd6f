#include "analysis/Trig.h"

#include <cmath>
#include <mutex>

namespace analysis {
namespace {

constinit std::array<int32_t, kTrigTableSize> cosine{};
constinit std::array<int32_t, kTrigTableSize> sine{};
constinit std::array<int16_t, kTrigTableSize> window{};

} // namespace

void BuildTrigTables()
{
    // Once per process: engines started on several threads at a time (the analyzer's workers)
    // must not write the tables while another one reads them.
    static std::once_flag built;
    std::call_once(built, [] {
        for (int i = 0; i < kTrigTableSize; ++i) {
            // The angle is (i * 2pi) / 1024 in double, in that order: the entries, and every
            // reading made with them, depend on its rounding.
            const double a = (i * 6.283185307179586) * 0.0009765625;
            cosine[i] = static_cast<int32_t>(std::cos(a) * 2147483647.0);
            sine[i] = static_cast<int32_t>(std::sin(a) * 2147483647.0);
            // x is formed in single precision, everything after it in double.
            const float x = (static_cast<float>(i) - 512.0f) * (1 / 512.0f);
            const double twoX = 2.0 * static_cast<double>(x);
            window[i] = static_cast<int16_t>(32767.0 * std::exp(-(twoX * twoX)));
        }
    });
}

int32_t CosQ31(Phase30 phase)
{
    return cosine[static_cast<uint32_t>(phase >> 20) & (kTrigTableSize - 1)];
}

int32_t SinQ31(Phase30 phase)
{
    return sine[static_cast<uint32_t>(phase >> 20) & (kTrigTableSize - 1)];
}

int16_t WindowCoef(int index, int log2n)
{
    return window[static_cast<uint32_t>(index << (kTrigTableLog2 - log2n)) & (kTrigTableSize - 1)];
}

const std::array<int32_t, kTrigTableSize>& CosineTable()
{
    return cosine;
}
const std::array<int32_t, kTrigTableSize>& SineTable()
{
    return sine;
}
const std::array<int16_t, kTrigTableSize>& WindowTable()
{
    return window;
}

} // namespace analysis
