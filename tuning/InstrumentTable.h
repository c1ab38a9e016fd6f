// The built-in instrument tunings and the empty "Null" tuning of the free modes. Read-only data;
// any thread may read it. Rows 0..3 are the selectable instruments; 4..6 are kept but unused.
#pragma once

#include "analysis/TuningRecord.h"

namespace tuning {

inline constexpr int kInstrumentCount = 7;

// Indexed 0..6: Guitar, Violin, Viola, Cello, Double Bass, Pipa, Erhu. Note bytes past a row's
// count are 0.
extern const analysis::TuningRecord InstrumentTable[kInstrumentCount];

// Named "Null", no notes, every other byte 0: the target of General and Singing.
extern const analysis::TuningRecord NullTuning;

} // namespace tuning
