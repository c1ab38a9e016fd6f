/*
 * Keeps each value as bytes in a map under its key path and value name, with a separate set of the
 * keys that exist. readValue and writeValue count the call and record its names before they return
 * any failure code. setValue and the queries bypass counters and codes, so a test can prepare and
 * inspect without disturbing what it measures.
 */
#include "platform/virtual/MemorySettingsStore.h"

#include <algorithm>
#include <cerrno>

namespace platform {

int MemorySettingsStore::readValue(std::string_view keyPath, std::string_view valueName,
                                   std::span<std::byte> buffer, std::size_t& bytesRead)
{
    ++readCount;
    lastKeyPath = keyPath;
    lastValueName = valueName;
    // Zeroed first, so that a failed read reports no bytes.
    bytesRead = 0;
    if (createKeyError != 0)
        return createKeyError;
    // Reading creates the key too, so hasKey holds even after ENOENT.
    keys_.emplace(keyPath);
    if (readError != 0)
        return readError;
    const auto found = values_.find(Name(keyPath, valueName));
    if (found == values_.end())
        return ENOENT;
    // A longer value is cut to the buffer and still returns 0: 12 stored bytes read into 8 give
    // bytesRead 8.
    const std::size_t count = std::min(buffer.size(), found->second.size());
    std::copy_n(found->second.begin(), count, buffer.begin());
    bytesRead = count;
    return 0;
}

int MemorySettingsStore::writeValue(std::string_view keyPath, std::string_view valueName,
                                    std::span<const std::byte> data)
{
    ++writeCount;
    lastKeyPath = keyPath;
    lastValueName = valueName;
    if (createKeyError != 0)
        return createKeyError;
    keys_.emplace(keyPath);
    if (writeError != 0)
        return writeError;
    setValue(keyPath, valueName, data);
    return 0;
}

void MemorySettingsStore::setValue(std::string_view keyPath, std::string_view valueName,
                                   std::span<const std::byte> data)
{
    keys_.emplace(keyPath);
    values_[Name(keyPath, valueName)].assign(data.begin(), data.end());
}

bool MemorySettingsStore::hasValue(std::string_view keyPath, std::string_view valueName) const
{
    return values_.count(Name(keyPath, valueName)) != 0;
}

std::vector<std::byte> MemorySettingsStore::value(std::string_view keyPath,
                                                  std::string_view valueName) const
{
    const auto found = values_.find(Name(keyPath, valueName));
    // Empty for a missing value and for one of no bytes; hasValue tells them apart.
    return found == values_.end() ? std::vector<std::byte>() : found->second;
}

bool MemorySettingsStore::hasKey(std::string_view keyPath) const
{
    return keys_.count(std::string(keyPath)) != 0;
}

} // namespace platform
