// What the processor offers beyond the build's baseline, asked once at run time, so that the
// fast paths compiled for AVX2 and AVX-512 run only where they can. Any thread.
#pragma once

namespace common {

// AVX2 (false off x86).
bool HasAvx2();
// AVX2, AVX-512F and AVX-512BW together, what the wide paths use (false off x86).
bool HasAvx512();

} // namespace common
