// SettingsStore: where the settings record persists between runs. Values are byte strings named by
// a key path ("SOFTWARE\Ovik", the tuner's group of values) and a value name ("257"). The core
// reaches storage only through this interface; platform/posix keeps values as files,
// platform/virtual in memory. Called from the window thread only.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace services {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // Opens the key, creating it if it does not exist, and copies the value's first bytes into
    // buffer: at most buffer.size(), fewer if the value is shorter. Bytes of buffer beyond
    // bytesRead are left as they were. Returns 0, or a platform code (errno values on POSIX) when
    // the key cannot be opened or created, the name is refused or the value is missing or
    // unreadable; bytesRead is then 0 and buffer may hold part of the value.
    [[nodiscard]] virtual int readValue(std::string_view keyPath, std::string_view valueName,
                                        std::span<std::byte> buffer, std::size_t& bytesRead) = 0;

    // Opens or creates the key and replaces the value with exactly data. Returns 0, or a platform
    // code; on failure the value that was stored before is still there, whole.
    [[nodiscard]] virtual int writeValue(std::string_view keyPath, std::string_view valueName,
                                         std::span<const std::byte> data) = 0;
};

} // namespace services
