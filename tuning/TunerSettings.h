// TunerSettings: everything the tuner remembers between runs, as one 104-byte record. The bytes in
// memory are the bytes on disk (little-endian, no padding), so the record is read and written
// whole. The controller fills it from its tuning state and restores that state from it;
// app/Settings moves it to and from the settings store.
#pragma once

#include "analysis/TuningRecord.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tuning {

inline constexpr int kSettingsBytes = 104;
inline constexpr int kSettingsReservedBytes = 58;
inline constexpr int kCustomTuningCount = 2;

struct TunerSettings {
    float a4Hz;                // used only within 430..450 Hz; anything else means 440
    int32_t instrumentCommand; // menu command id of the last instrument selection; others: Guitar
    analysis::TuningRecord customTunings[kCustomTuningCount]; // stored names are not used
    uint8_t reserved[kSettingsReservedBytes]; // carried through read and write unchanged
};

// The record is copied byte for byte to and from storage: the layout must be exactly this.
static_assert(std::endian::native == std::endian::little, "the record is stored little-endian");
static_assert(sizeof(float) == 4 && sizeof(TunerSettings) == kSettingsBytes);
static_assert(offsetof(TunerSettings, a4Hz) == 0);
static_assert(offsetof(TunerSettings, instrumentCommand) == 4);
static_assert(offsetof(TunerSettings, customTunings) == 8);
static_assert(offsetof(TunerSettings, customTunings) + sizeof(analysis::TuningRecord) == 27);
static_assert(offsetof(TunerSettings, reserved) == 46);

} // namespace tuning
