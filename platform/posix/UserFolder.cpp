// Folders of one user; see UserFolder.h.
#include "platform/posix/UserFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

int LastError()
{
    return errno != 0 ? errno : EIO;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string Parent(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// path without trailing slashes ("/" stays).
std::string Trimmed(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsInside(const std::string& path, const std::string& folder)
{
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                              (folder == "/" || path[folder.size()] == '/'));
}

// The nearest folder of path that exists (path itself, else a parent), with its status.
std::string NearestExisting(std::string path, struct stat& status)
{
    for (;;) {
        if (::stat(path.c_str(), &status) == 0)
            return path;
        if (path == "/")
            return std::string();
        path = Parent(path);
    }
}

} // namespace

int FindFolderOwner(const std::string& rootPath, FolderOwner& owner)
{
    const std::string root = Trimmed(rootPath);
    std::string anchor = root;
    // Inside the home: the home's owner, however the folders below it stand.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        const std::string homePath = Trimmed(home);
        if (IsInside(root, homePath))
            anchor = homePath;
    }
    struct stat status {};
    errno = 0;
    if (NearestExisting(anchor, status).empty())
        return LastError();
    if (!S_ISDIR(status.st_mode))
        return ENOTDIR;
    if ((status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0) {
        // A shared sticky folder (/tmp): what a user makes in it is that user's.
        owner.uid = ::geteuid();
        owner.gid = ::getegid();
        return 0;
    }
    owner.uid = status.st_uid;
    owner.gid = status.st_gid;
    return 0;
}

bool BelongsTo(int fd, const FolderOwner& owner)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && status.st_uid == owner.uid;
}

int GiveToOwner(int folderFd, const char* name, int fd, const FolderOwner& owner)
{
    if (::geteuid() != 0 || owner.uid == 0)
        return 0;
    errno = 0;
    const int result = fd >= 0
                           ? ::fchown(fd, owner.uid, owner.gid)
                           : ::fchownat(folderFd, name, owner.uid, owner.gid, AT_SYMLINK_NOFOLLOW);
    return result == 0 ? 0 : LastError();
}

int OpenUserFolder(const std::string& rootPath, std::string_view name, MissingFolder whenMissing,
                   int& folderFd, FolderOwner& owner)
{
    const bool create = whenMissing == MissingFolder::Make;
    folderFd = -1;
    const std::string root = Trimmed(rootPath);
    if (root.empty() || root[0] != '/' || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string_view::npos)
        return EINVAL;
    if (const int result = FindFolderOwner(root, owner); result != 0)
        return result;
    const bool mayCreate = create && (::geteuid() == owner.uid || ::geteuid() == 0);

    // The part of root that exists is opened as it is (a configuration folder may be a link
    // within the user's files), and must be the owner's, or a shared sticky folder.
    struct stat status {};
    const std::string existing = NearestExisting(root, status);
    if (existing.empty())
        return ENOENT;
    Descriptor fd(::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return LastError();
    if (::fstat(fd.get(), &status) != 0)
        return LastError();
    const bool shared = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
    if (existing == root && !BelongsTo(fd.get(), owner))
        return EACCES;
    if (existing != root && !shared && status.st_uid != owner.uid)
        return EACCES;

    // The rest, one folder at a time, made for the owner; then the named folder, never a link.
    std::vector<std::string> missing;
    for (std::string rest = root; rest != existing; rest = Parent(rest))
        missing.insert(missing.begin(), rest.substr(rest.find_last_of('/') + 1));
    missing.emplace_back(name);
    for (std::size_t i = 0; i < missing.size(); ++i) {
        const char* part = missing[i].c_str();
        errno = 0;
        Descriptor next(::openat(fd.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0 && errno == ENOENT) {
            if (!create)
                return ENOENT;
            if (!mayCreate)
                return EACCES;
            errno = 0;
            if (::mkdirat(fd.get(), part, 0700) != 0 && errno != EEXIST)
                return LastError();
            if (const int result = GiveToOwner(fd.get(), part, -1, owner); result != 0)
                return result;
            errno = 0;
            next.reset(::openat(fd.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (next.get() < 0) {
            const int error = LastError();
            struct stat link {};
            // With O_DIRECTORY, Linux reports a link as ENOTDIR: say what it is.
            if (error == ENOTDIR && ::fstatat(fd.get(), part, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(link.st_mode))
                return ELOOP;
            return error;
        }
        if (!BelongsTo(next.get(), owner))
            return EACCES;
        fd.reset(next.release());
    }
    folderFd = fd.release();
    return 0;
}

} // namespace platform
