// The processor's features, from the compiler's cpuid probe; each answer is kept after the
// first question.
#include "common/CpuFeatures.h"

namespace common {

#if TUNER_X86

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool HasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw");
    return has;
}

bool HasAvx512Vnni()
{
    static const bool has = HasAvx512() && __builtin_cpu_supports("avx512vnni");
    return has;
}

#else

bool HasAvx2()
{
    return false;
}

bool HasAvx512()
{
    return false;
}

bool HasAvx512Vnni()
{
    return false;
}

#endif

} // namespace common
