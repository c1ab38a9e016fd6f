// Whole files read and written with every error seen; see WholeFile.h.
#include "platform/posix/WholeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// errno is taken first, since building the text may change it. One that is still 0, as after a
// write that returned 0, becomes EIO, so that a failure never comes back as 0, which means
// success.
int Fail(std::string& why, const char* what)
{
    const int error = errno != 0 ? errno : EIO;
    why = std::string(what) + ": " + std::strerror(error);
    return error;
}

// "/a/b.txt" gives "/a", "b.txt" gives "." and "/b.txt" gives "/", where the plain substring would
// be empty.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int WriteAll(int fd, std::span<const char> bytes, std::string& why)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        errno = 0;
        // A write may take fewer bytes than asked: of 10 bytes with 4 taken, the next turn writes
        // 6 from offset 4.
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        // 0 counts as a failure too, or the loop could turn forever without getting on.
        if (put <= 0)
            return Fail(why, "cannot write");
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

} // namespace

// Goes through the same cases as WriteWholeFile without opening anything. The answer holds for
// this moment only, so the write must still check its own errors.
int CheckWritable(const std::string& path, std::string& why)
{
    struct stat status {};
    errno = 0;
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            errno = EISDIR;
            return Fail(why, "cannot write a folder");
        }
        if (::access(path.c_str(), W_OK) != 0)
            return Fail(why, "cannot write");
        if (!S_ISREG(status.st_mode))
            return 0; // written in place
    } else if (errno != ENOENT) {
        return Fail(why, "cannot reach");
    }
    // A regular file is replaced through a new file beside it: the folder must take one.
    const std::string folder = FolderOf(path);
    errno = 0;
    if (::stat(folder.c_str(), &status) != 0)
        return Fail(why, "cannot reach its folder");
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return Fail(why, "cannot reach its folder");
    }
    // A new entry in a folder needs both the right to write it and the right to search it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Fail(why, "cannot create files in its folder");
    return 0;
}

int WriteWholeFile(const std::string& path, std::span<const char> bytes, std::string& why)
{
    struct stat status {};
    errno = 0;
    const bool exists = ::stat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT)
        return Fail(why, "cannot reach");
    if (exists && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return Fail(why, "cannot write a folder");
    }
    if (exists && !S_ISREG(status.st_mode)) {
        // A pipe or a device: no temporary file can stand in for it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return Fail(why, "cannot open");
        int result = WriteAll(fd, bytes, why);
        errno = 0;
        // close runs whatever came before, but its error counts only after a good write, so that
        // why keeps the first failure.
        if (::close(fd) != 0 && result == 0)
            result = Fail(why, "cannot write");
        return result;
    }

    // Beside the target, so that the rename stays within one file system: "report.txt" in process
    // 812 goes through "report.txt.tmp-812".
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const mode_t mode = exists ? (status.st_mode & 07777) : 0666; // the umask applies to 0666
    // With O_EXCL a file already at the temporary name fails the open with EEXIST instead of being
    // overwritten, and the return below leaves it where it is.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return Fail(why, "cannot create a file in its folder");
    // With a umask of 022 an old mode of 0664 would come out of open as 0644. A failed fchmod does
    // not stop the write.
    if (exists)
        static_cast<void>(::fchmod(fd, mode)); // the old file's mode, past the umask
    int result = WriteAll(fd, bytes, why);
    errno = 0;
    // Each step from here runs only while result is 0; the flush comes before the rename so that
    // the name never passes to bytes not yet on the disk.
    if (result == 0 && ::fsync(fd) != 0)
        result = Fail(why, "cannot write");
    errno = 0;
    if (::close(fd) != 0 && result == 0)
        result = Fail(why, "cannot write");
    errno = 0;
    if (result == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        result = Fail(why, "cannot put the file in place");
    // Only the rename touches path, so after a failure the temporary file is all there is to clear
    // away.
    if (result != 0)
        ::unlink(temporary.c_str());
    return result;
}

int ReadBoundedFile(const std::string& path, std::size_t maxBytes, std::string& text,
                    std::string& why)
{
    text.clear();
    errno = 0;
    // Non-blocking, so that a named pipe with no writer is refused rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(why, "cannot open");
    struct stat status {};
    int error = 0;
    // The type is asked of the open descriptor, not of the path, so the file checked is the file
    // read.
    if (::fstat(fd, &status) != 0) {
        error = Fail(why, "cannot read");
    } else if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        error = Fail(why, "is not a regular file");
    } else {
        char block[4096];
        while (error == 0) {
            errno = 0;
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = Fail(why, "cannot read");
            } else if (got == 0) {
                // The limit counts bytes really read, not the size fstat gave, so a growing file
                // is caught too. With maxBytes 5000, a block of 4096 fits and a further 1000 makes
                // 5096, refused; exactly 5000 passes.
                break;
            } else if (text.size() + static_cast<std::size_t>(got) > maxBytes) {
                errno = EFBIG;
                error =
                    Fail(why, ("is larger than " + std::to_string(maxBytes) + " bytes").c_str());
            } else {
                text.append(block, static_cast<std::size_t>(got));
            }
        }
    }
    ::close(fd);
    // The blocks read before an error are dropped: the caller gets the whole file or an empty
    // text.
    if (error != 0)
        text.clear();
    return error;
}

} // namespace platform
