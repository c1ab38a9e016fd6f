// The synthesizer's built-in timbres: 13 rows sorted by program number, each an attack time, two
// decay time constants and the weights of harmonics 1 to 5. Read-only; any thread may read it.
#pragma once

#include <array>
#include <cstdint>

namespace audio {

// One timbre. `attack` is in 1/1024 s; `decay` (during the note) and `release` (after its
// duration) are time constants of about value / 5120 s. The byte after `program` is always zero.
struct TimbreRow {
    int8_t program;
    uint8_t zero;
    int16_t attack;
    int16_t decay;
    int16_t release;
    std::array<int16_t, 5> weights; // harmonics 1 to 5
};

inline constexpr int kTimbreRows = 13;

// Programs used by the program itself: string tones and the Test menu's tones.
inline constexpr int8_t kStringToneProgram = 27;
inline constexpr int8_t kTestToneProgram = 26;

extern const std::array<TimbreRow, kTimbreRows> TimbreTable;

// The row nearest to program: the first row from 0 to 11 whose program is >= the request (row 12
// if none), or the row before it when that one is strictly nearer; a request exactly half-way
// between two rows takes the upper one.
int ChooseTimbreRow(int8_t program);

} // namespace audio
