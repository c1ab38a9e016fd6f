// The settings record's names and sizes; the storage itself is the SettingsStore's business.
#include "app/Settings.h"

#include "common/ErrorCodes.h"
#include "tuning/TunerSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace app {

namespace {

std::string KeyPath(const char* keyWord)
{
    return std::string("SOFTWARE\\") + keyWord;
}

// "%ld" of any long fits: at most 19 digits and a sign.
struct ValueName {
    char text[24];
    explicit ValueName(long number) { std::snprintf(text, sizeof text, "%ld", number); }
};

// The record is 104 bytes; a caller's smaller buffer is never read or written past its end.
std::size_t RecordBytes(std::size_t size)
{
    return std::min(size, static_cast<std::size_t>(tuning::kSettingsBytes));
}

} // namespace

void readSettings(void* record, std::size_t size, const char* keyWord, long valueNumber,
                  services::SettingsStore& store)
{
    if (record == nullptr)
        return;
    std::memset(record, 0, size);
    if (keyWord == nullptr)
        return;
    const ValueName valueName(valueNumber);
    std::size_t bytesRead = 0;
    const int result = store.readValue(
        KeyPath(keyWord), valueName.text,
        std::span<std::byte>(static_cast<std::byte*>(record), RecordBytes(size)), bytesRead);
    // Failure is silent by design: the tuner starts from the zero record. A read that broke off
    // may have left part of a value behind, so the zeros are restored.
    if (result != 0)
        std::memset(record, 0, size);
}

int writeSettings(const void* record, std::size_t size, const char* keyWord, long valueNumber,
                  services::SettingsStore& store)
{
    if (record == nullptr || keyWord == nullptr)
        return common::kErrBadArgument;
    const ValueName valueName(valueNumber);
    return store.writeValue(
        KeyPath(keyWord), valueName.text,
        std::span<const std::byte>(static_cast<const std::byte*>(record), RecordBytes(size)));
}

namespace {

template <typename Field>
void TakeIfChanged(Field& into, const Field& baseline, const Field& current)
{
    if (std::memcmp(&baseline, &current, sizeof current) != 0)
        std::memcpy(&into, &current, sizeof current);
}

} // namespace

tuning::TunerSettings MergeChanges(const tuning::TunerSettings& stored,
                                   const tuning::TunerSettings& baseline,
                                   const tuning::TunerSettings& current)
{
    tuning::TunerSettings merged = stored;
    TakeIfChanged(merged.a4Hz, baseline.a4Hz, current.a4Hz);
    TakeIfChanged(merged.modeCode, baseline.modeCode, current.modeCode);
    for (int i = 0; i < tuning::kCustomTuningCount; ++i)
        TakeIfChanged(merged.customTunings[i], baseline.customTunings[i], current.customTunings[i]);
    return merged;
}

} // namespace app
