// Reading and writing the settings record through a SettingsStore: the key path is
// "SOFTWARE\<key word>", the value name the value number in decimal. Failures are silent: a record
// that cannot be read is all zeros (440 Hz, Guitar, empty custom tunings to the tuning modes).
// Called from the window thread.
#pragma once

#include "services/SettingsStore.h"
#include "tuning/TunerSettings.h"

#include <cstddef>

namespace app {

inline constexpr const char* kSettingsKeyWord = "Ovik";
inline constexpr long kSettingsValueNumber = 257;

// Fills record[0..size) with zeros, then reads the stored value over its start: never more than
// min(size, 104) bytes, and a shorter value fills only its own length. If the store fails, the
// record stays all zeros. A null record or key word reads nothing.
void readSettings(void* record, std::size_t size, const char* keyWord, long valueNumber,
                  services::SettingsStore& store);

// Stores the first min(size, 104) bytes of record as the value. Returns 0 or the store's code;
// nothing is reported to the user. A null record or key word writes nothing and returns
// common::kErrBadArgument.
[[nodiscard]] int writeSettings(const void* record, std::size_t size, const char* keyWord,
                                long valueNumber, services::SettingsStore& store);

// The record to store when runs overlap: each setting (A4, the mode, each custom tuning) as
// current has it where current differs from baseline (this run changed it since baseline was
// read or written), else as stored has it (another run may have changed it); the reserved bytes
// as stored. So the later change of each setting is the one kept.
tuning::TunerSettings MergeChanges(const tuning::TunerSettings& stored,
                                   const tuning::TunerSettings& baseline,
                                   const tuning::TunerSettings& current);

} // namespace app
