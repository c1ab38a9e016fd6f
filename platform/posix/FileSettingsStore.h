// FileSettingsStore: the settings store on Linux. The key path "SOFTWARE\<name>" is the folder
// <name> in the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), and each value is
// a file in it holding exactly the value's bytes: "SOFTWARE\Ovik" and "257" give
// ~/.config/Ovik/257. Writes replace the file atomically (temporary file, fsync, rename, fsync of
// the folder), so a crash or a full disk leaves either the old value or the new one, never a mix.
// Names that could reach outside the folder are refused, and the folder and its files are
// those of the home's owner (UserFolder.h): no link is followed out of the configuration folder,
// nothing is made under someone else's folder, and a root run gives what it makes to the owner.
// Called from one thread at a time.
#pragma once

#include "services/SettingsStore.h"

#include <atomic>
#include <cstdio> // renameat
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace platform {

struct FolderOwner;

class FileSettingsStore final : public services::SettingsStore {
public:
    // The calls a write goes through, replaceable so that tests can make the disk fail.
    struct WriteCalls {
        ssize_t (*write)(int fd, const void* data, size_t count);
        int (*fsync)(int fd);
        int (*renameat)(int fromDirFd, const char* from, int toDirFd, const char* to);
    };
    static constexpr WriteCalls kSystemCalls{::write, ::fsync, ::renameat};

    // Finds the configuration folder again on every call, so it follows the environment.
    constexpr FileSettingsStore() = default;
    // Keeps the key folders under configRoot instead (tests and fuzzers); created if missing.
    explicit FileSettingsStore(std::string configRoot) : configRoot_(std::move(configRoot)) {}

    FileSettingsStore(const FileSettingsStore&) = delete;
    FileSettingsStore& operator=(const FileSettingsStore&) = delete;

    // Also creates the key's folder (mode 0700) when it is missing. Only regular files of the
    // folder's owner are read, never through a link; a file longer than the buffer gives its
    // first buffer.size() bytes.
    int readValue(std::string_view keyPath, std::string_view valueName, std::span<std::byte> buffer,
                  std::size_t& bytesRead) override;
    // The file gets mode 0600. Temporary files left by an interrupted write are never read and
    // are removed by the next successful write of the same value.
    int writeValue(std::string_view keyPath, std::string_view valueName,
                   std::span<const std::byte> data) override;

    void setWriteCalls(const WriteCalls& calls) { calls_ = calls; }

    // The user's configuration folder: $XDG_CONFIG_HOME if set and absolute, else $HOME/.config
    // if $HOME is absolute, else the password database's home folder + "/.config". Returns 0 or
    // ENOENT when none is known.
    [[nodiscard]] static int FindConfigRoot(std::string& root);

    // The prefix of a value's temporary files: "." + value name + ".tmp-".
    static std::string TemporaryPrefix(std::string_view valueName);

private:
    [[nodiscard]] int openKeyFolder(std::string_view keyPath, int& folderFd,
                                    FolderOwner& owner) const;
    void removeStaleTemporaries(int folderFd, const std::string& prefix) const;

    std::string configRoot_;
    WriteCalls calls_ = kSystemCalls;
    mutable std::atomic<unsigned> temporaryCount_{0};
};

// The program's real store, in the user's configuration folder. The programs hand it to the
// engine; tests hand it a MemorySettingsStore.
services::SettingsStore& DefaultSettingsStore();

} // namespace platform
