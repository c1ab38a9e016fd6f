// Values as files: names are checked before they become paths, every path is opened relative to
// the key folder's descriptor, and a value is replaced by rename so it is always whole on disk.
//
// Sections:
//   ---- names and descriptors
//   ---- folders
//   ---- reading
//   ---- writing
//   ---- the program's store
#include "platform/posix/FileSettingsStore.h"

#include "platform/posix/UserFolder.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kKeyPathRoot = "SOFTWARE\\";
// Leaves room in NAME_MAX (255) for the temporary name's prefix and suffix.
constexpr std::size_t kMaxNameBytes = 200;

// ---------------------------------------------------------------- names and descriptors

// The errno of the call that just failed; a hook that fails without setting errno still fails.
int LastError()
{
    return errno != 0 ? errno : EIO;
}

// One path component that stays inside its folder and cannot be taken for a temporary file:
// not empty, not "." or "..", no leading dot, no separator of either kind, no NUL.
bool IsSafeName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.')
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

bool IsAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result: on some file systems close is where a write fails.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : LastError();
    }

private:
    int fd_;
};

} // namespace

// ---------------------------------------------------------------- folders

int FileSettingsStore::FindConfigRoot(std::string& root)
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); IsAbsolute(xdg)) {
        root = xdg;
        return 0;
    }
    if (const char* home = std::getenv("HOME"); IsAbsolute(home)) {
        root = std::string(home) + "/.config";
        return 0;
    }
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> text(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, text.data(), text.size(), &found) == 0 && found != nullptr &&
        IsAbsolute(found->pw_dir)) {
        root = std::string(found->pw_dir) + "/.config";
        return 0;
    }
    return ENOENT;
}

// Appended piece by piece: GCC 12 reports `"." + std::string(name)` at -O3 as a memcpy of
// overlapping ranges of 2^63 bytes (-Wrestrict), a false report of its own about the standard
// library's operator+.
std::string FileSettingsStore::TemporaryPrefix(std::string_view valueName)
{
    std::string prefix = ".";
    prefix += valueName;
    prefix += ".tmp-";
    return prefix;
}

int FileSettingsStore::openKeyFolder(std::string_view keyPath, int& folderFd,
                                     FolderOwner& owner) const
{
    folderFd = -1;
    // "SOFTWARE\" stands for the configuration folder itself; one name must follow it.
    if (!keyPath.starts_with(kKeyPathRoot))
        return EINVAL;
    const std::string folderName(keyPath.substr(kKeyPathRoot.size()));
    if (!IsSafeName(folderName))
        return EINVAL;
    std::string root = configRoot_;
    if (root.empty()) {
        if (const int result = FindConfigRoot(root); result != 0)
            return result;
    }
    // The user's folder, made for its owner, and never through a link to another place.
    return OpenUserFolder(root, folderName, MissingFolder::Make, folderFd, owner);
}

// ---------------------------------------------------------------- reading

int FileSettingsStore::readValue(std::string_view keyPath, std::string_view valueName,
                                 std::span<std::byte> buffer, std::size_t& bytesRead)
{
    bytesRead = 0;
    // A refused name creates nothing, not even the key's folder.
    if (!IsSafeName(valueName))
        return EINVAL;
    int rawFolderFd = -1;
    FolderOwner owner;
    if (const int result = openKeyFolder(keyPath, rawFolderFd, owner); result != 0)
        return result;
    const FileDescriptor folderFd(rawFolderFd);
    const std::string name(valueName);
    // Non-blocking, so that a FIFO planted under the value's name cannot stall start-up; never
    // through a link, so that nothing outside the folder is read as the value.
    const FileDescriptor fd(openat(folderFd.get(), name.c_str(),
                                   O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (fd.get() < 0)
        return LastError();
    struct stat status {};
    if (fstat(fd.get(), &status) != 0)
        return LastError();
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    // Someone else's file (a hard link to it, say) is not this user's value.
    if (status.st_uid != owner.uid)
        return EACCES;
    std::size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t got = ::read(fd.get(), buffer.data() + total, buffer.size() - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    bytesRead = total;
    return 0;
}

// ---------------------------------------------------------------- writing

int FileSettingsStore::writeValue(std::string_view keyPath, std::string_view valueName,
                                  std::span<const std::byte> data)
{
    if (!IsSafeName(valueName))
        return EINVAL;
    int rawFolderFd = -1;
    FolderOwner owner;
    if (const int result = openKeyFolder(keyPath, rawFolderFd, owner); result != 0)
        return result;
    const FileDescriptor folderFd(rawFolderFd);
    // Nothing is made in someone else's folder, except by root for its owner.
    if (geteuid() != owner.uid && geteuid() != 0)
        return EACCES;
    const std::string name(valueName);
    const std::string prefix = TemporaryPrefix(valueName);

    // 1. A fresh temporary file beside the value; O_EXCL so that no other file is reused.
    std::string temporary;
    int rawFd = -1;
    for (int attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
        temporary = prefix + std::to_string(getpid()) + "-" +
                    std::to_string(temporaryCount_.fetch_add(1, std::memory_order_relaxed));
        rawFd = openat(folderFd.get(), temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (rawFd < 0 && errno != EEXIST)
            return LastError();
    }
    if (rawFd < 0)
        return EEXIST;
    FileDescriptor fd(rawFd);
    if (const int result = GiveToOwner(folderFd.get(), nullptr, fd.get(), owner); result != 0) {
        unlinkat(folderFd.get(), temporary.c_str(), 0);
        return result;
    }

    // 2. All bytes, durable, before the name points at them. Any failure takes the temporary
    // file away and leaves the old value as it was.
    const auto fail = [&](int error) {
        unlinkat(folderFd.get(), temporary.c_str(), 0);
        return error;
    };
    std::size_t written = 0;
    while (written < data.size()) {
        errno = 0;
        const ssize_t put = calls_.write(fd.get(), data.data() + written, data.size() - written);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return fail(LastError());
        }
        if (put == 0)
            return fail(EIO);
        written += static_cast<std::size_t>(put);
    }
    errno = 0;
    if (calls_.fsync(fd.get()) != 0)
        return fail(LastError());
    if (const int result = fd.close(); result != 0)
        return fail(result);

    // 3. The atomic step, then the folder's own fsync so that the rename survives a power cut.
    errno = 0;
    if (calls_.renameat(folderFd.get(), temporary.c_str(), folderFd.get(), name.c_str()) != 0)
        return fail(LastError());
    removeStaleTemporaries(folderFd.get(), prefix);
    errno = 0;
    // The new value is in place even if this fails, but it may not survive a power cut: report.
    return calls_.fsync(folderFd.get()) == 0 ? 0 : LastError();
}

void FileSettingsStore::removeStaleTemporaries(int folderFd, const std::string& prefix) const
{
    // Best effort: a write that was killed before its rename left its temporary file behind. A
    // second program writing the same value at this moment would lose its temporary file and
    // report the failure, its old value intact; the tuner runs as a single copy.
    const int listFd = dup(folderFd);
    if (listFd < 0)
        return;
    DIR* folder = fdopendir(listFd);
    if (folder == nullptr) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view entryName(entry->d_name);
        if (entryName.starts_with(prefix))
            stale.emplace_back(entryName);
    }
    closedir(folder);
    for (const std::string& staleName : stale)
        unlinkat(folderFd, staleName.c_str(), 0);
}

// ---------------------------------------------------------------- the program's store

services::SettingsStore& DefaultSettingsStore()
{
    // Made on first use, so static initialisation order never matters.
    static FileSettingsStore store;
    return store;
}

} // namespace platform
