// TuningRecord: a tuning's name and up to six target notes, 19 bytes with no padding, the same in
// memory, in the instrument table and inside the settings record. Moved only by CopyTuning.
#pragma once

#include <cstdint>

namespace analysis {

inline constexpr int kTuningNameBytes = 12; // NUL-padded; a 12-character name has no terminator
inline constexpr int kMaxTuningNotes = 6;

struct TuningRecord {
    char name[kTuningNameBytes];
    int8_t count;                  // 0..6; readers treat a negative count as no notes
    int8_t notes[kMaxTuningNotes]; // NoteNumbers, lowest string first; the first count are used
};
static_assert(sizeof(TuningRecord) == 19 && alignof(TuningRecord) == 1);

// Copies the name, min(source count, 6) as the count (a negative count unchanged) and that many
// notes; note bytes beyond the copied count keep what the destination held.
void CopyTuning(TuningRecord& destination, const TuningRecord& source);

} // namespace analysis
