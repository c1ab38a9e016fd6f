// MemorySettingsStore: a SettingsStore held in memory for engine and controller tests. It records
// the names it was asked for and can be told to fail key creation, reads or writes with a code.
#pragma once

#include "services/SettingsStore.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class MemorySettingsStore final : public services::SettingsStore {
public:
    int readValue(std::string_view keyPath, std::string_view valueName, std::span<std::byte> buffer,
                  std::size_t& bytesRead) override;
    int writeValue(std::string_view keyPath, std::string_view valueName,
                   std::span<const std::byte> data) override;

    // Test set-up and inspection. A value set here need not have the record's length.
    void setValue(std::string_view keyPath, std::string_view valueName,
                  std::span<const std::byte> data);
    bool hasValue(std::string_view keyPath, std::string_view valueName) const;
    std::vector<std::byte> value(std::string_view keyPath, std::string_view valueName) const;
    bool hasKey(std::string_view keyPath) const;

    // Non-zero codes make the next operations fail: createKeyError for both reads and writes
    // (nothing is created), readError for reads after the key was created, writeError for writes
    // (the stored value is kept).
    int createKeyError = 0;
    int readError = 0;
    int writeError = 0;

    int readCount = 0;  // calls of readValue, failed or not
    int writeCount = 0; // calls of writeValue, failed or not
    std::string lastKeyPath;
    std::string lastValueName;

private:
    using Name = std::pair<std::string, std::string>;
    std::set<std::string> keys_;
    std::map<Name, std::vector<std::byte>> values_;
};

} // namespace platform
