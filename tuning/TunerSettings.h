// TunerSettings: everything the tuner remembers between runs, as one 104-byte record. The bytes in
// memory are the bytes on disk (little-endian, no padding), so the record is read and written
// whole. The controller fills it from its tuning state and restores that state from it;
// app/Settings moves it to and from the settings store.
#pragma once

#include "analysis/TuningRecord.h"
#include "tuning/Mode.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tuning {

inline constexpr int kSettingsBytes = 104;
inline constexpr int kSettingsReservedBytes = 58;
inline constexpr int kCustomTuningCount = 2;

struct TunerSettings {
    float a4Hz;       // used only within 430..450 Hz; anything else means 440
    int32_t modeCode; // the mode last selected, as kModeCodes has it; any other code: Guitar
    analysis::TuningRecord customTunings[kCustomTuningCount]; // stored names are not used
    uint8_t reserved[kSettingsReservedBytes]; // carried through read and write unchanged
};

// The record is copied byte for byte to and from storage: the layout must be exactly this.
static_assert(std::endian::native == std::endian::little, "the record is stored little-endian");
static_assert(sizeof(float) == 4 && sizeof(TunerSettings) == kSettingsBytes);
static_assert(offsetof(TunerSettings, a4Hz) == 0);
static_assert(offsetof(TunerSettings, modeCode) == 4);
static_assert(offsetof(TunerSettings, customTunings) == 8);
static_assert(offsetof(TunerSettings, customTunings) + sizeof(analysis::TuningRecord) == 27);
static_assert(offsetof(TunerSettings, reserved) == 46);

// What the record stores for each mode. The codes are the file's own: every record written so far
// holds them (they have the values of the Instrument menu's ids, which the record used to store),
// and they stay as they are whatever becomes of the menu.
struct ModeCode {
    Mode mode;
    int32_t code;
};
inline constexpr ModeCode kModeCodes[] = {
    {Mode::Guitar, 40019},  {Mode::Violin, 40020},  {Mode::Viola, 40021},   {Mode::Cello, 40022},
    {Mode::Custom1, 40028}, {Mode::Custom2, 40029}, {Mode::General, 40024}, {Mode::Singing, 40023},
};

// The mode a stored code selects: Guitar for a code that is no mode's (0 in the zero record of a
// first run).
constexpr Mode ModeOfCode(int32_t code)
{
    for (const ModeCode& m : kModeCodes) {
        if (m.code == code)
            return m.mode;
    }
    return Mode::Guitar;
}

constexpr int32_t CodeOfMode(Mode mode)
{
    for (const ModeCode& m : kModeCodes) {
        if (m.mode == mode)
            return m.code;
    }
    return kModeCodes[0].code; // unreachable: every mode has its code
}

} // namespace tuning
