// What the processor offers beyond the build's baseline, asked once at run time, so that the
// fast paths compiled for AVX2 and AVX-512 run only where they can. Any thread.
#pragma once

// 1 where the build targets x86 (32 or 64 bits), whose intrinsics the fast paths are written in;
// they are compiled only there, and run only where HasAvx2 or HasAvx512 says so.
#if defined(__x86_64__) || defined(__i386__)
#define TUNER_X86 1
#else
#define TUNER_X86 0
#endif

namespace common {

// AVX2 (false off x86).
bool HasAvx2();
// AVX2, AVX-512F and AVX-512BW together, what the wide paths use (false off x86).
bool HasAvx512();
// HasAvx512 and AVX-512 VNNI (false off x86).
bool HasAvx512Vnni();

} // namespace common
