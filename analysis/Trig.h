// The process-wide trigonometric and window tables that the FFT, the pitch spiral and the tone
// synthesizer share. Built once at start-up by BuildTrigTables, read-only afterwards, so any
// thread may read them without a lock once the build has happened.
#pragma once

#include <array>
#include <cstdint>

namespace analysis {

inline constexpr int kTrigTableSize = 1024; // entries per turn
inline constexpr int kTrigTableLog2 = 10;
inline constexpr int32_t kQ31One = 2147483647; // 1.0 in Q31
inline constexpr int16_t kQ15One = 32767;      // 1.0 in Q15

// A phase is a 30-bit quantity: 2^30 units per turn, 0x10000000 a quarter turn.
using Phase30 = int32_t;
inline constexpr Phase30 kPhaseMask = 0x3FFFFFFF;

// Fills the cosine, sine and window tables, once per process; later calls, from any thread, wait
// for that build and change nothing.
void BuildTrigTables();

// Table lookups without interpolation, 1024 steps per turn: entry phase >> 20. Callers pass a
// phase in 0 .. 2^30 - 1; the index is masked as well, so no phase reads outside the table.
int32_t CosQ31(Phase30 phase);
int32_t SinQ31(Phase30 phase);

// The Gaussian window in Q15 for a frame of 2^log2n samples (log2n 1..10): entry
// index << (10 - log2n), sign-extended.
int16_t WindowCoef(int index, int log2n);

// Direct access for code that indexes the tables itself (the synthesizer masks its own indices).
const std::array<int32_t, kTrigTableSize>& CosineTable();
const std::array<int32_t, kTrigTableSize>& SineTable();
const std::array<int16_t, kTrigTableSize>& WindowTable();

} // namespace analysis
