/*
 * Copies one tuning into another, capping the count first so the note loop stays inside both
 * arrays.
 */
#include "analysis/TuningRecord.h"

#include <cstring>

namespace analysis {

void CopyTuning(TuningRecord& destination, const TuningRecord& source)
{
    // Fixed size, since a 12-character name has no terminator to stop a string copy.
    std::memcpy(destination.name, source.name, sizeof destination.name);
    const int8_t count =
        source.count > kMaxTuningNotes ? static_cast<int8_t>(kMaxTuningNotes) : source.count;
    destination.count = count;
    for (int i = 0; i < count; ++i)
        destination.notes[i] = source.notes[i];
}

} // namespace analysis
