// The take's FLAC file: its temporary name, the writer thread, the completion and the rename.
//
// Sections:
//   ---- the file through libsndfile
//   ---- start and the samples
//   ---- the writer thread
//   ---- stop
#include "platform/sndfile/TakeRecorder.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

// ---------------------------------------------------------------- the file through libsndfile

// libsndfile writes through these callbacks, so that a write that fails is seen whole: the
// part of it that went out is cut off again, and the file ends where the last complete write
// ended (a FLAC file ends cleanly between frames). After the first failure nothing more is
// written.
struct TakeRecorder::Writer {
    int fd = -1;
    SNDFILE* file = nullptr;
    int error = 0; // the errno of the first failed write

    static sf_count_t Length(void* user)
    {
        struct stat st {};
        return fstat(static_cast<Writer*>(user)->fd, &st) == 0 ? st.st_size : -1;
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user)
    {
        return lseek(static_cast<Writer*>(user)->fd, offset, whence);
    }
    static sf_count_t Read(void* data, sf_count_t bytes, void* user)
    {
        const ssize_t n = read(static_cast<Writer*>(user)->fd, data, static_cast<size_t>(bytes));
        return n < 0 ? 0 : n;
    }
    static sf_count_t Tell(void* user)
    {
        return lseek(static_cast<Writer*>(user)->fd, 0, SEEK_CUR);
    }
    static sf_count_t Write(const void* data, sf_count_t bytes, void* user)
    {
        auto* w = static_cast<Writer*>(user);
        if (w->error != 0)
            return 0;
        const off_t at = lseek(w->fd, 0, SEEK_CUR);
        const sf_count_t end = Length(user);
        sf_count_t done = 0;
        while (done < bytes) {
            const ssize_t n = write(w->fd, static_cast<const char*>(data) + done,
                                    static_cast<size_t>(bytes - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                w->error = n < 0 ? errno : ENOSPC;
                break;
            }
            done += n;
        }
        if (done == bytes)
            return bytes;
        // Only what this write added is taken back; what was there before stays.
        if (at >= 0 && at >= end)
            (void)!ftruncate(w->fd, at); // a failure leaves a torn last frame, which readers skip
        return 0;
    }
};

namespace {

// The FLAC header's count of samples (36 bits from the low half of byte 21), for a file whose
// encoder stopped on a failed write and so never wrote it (0: unknown length).
bool WriteFlacLength(int fd, uint64_t samples)
{
    unsigned char head[26];
    if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        std::memcmp(head, "fLaC", 4) != 0 || (head[4] & 0x7F) != 0) {
        return false;
    }
    head[21] = static_cast<unsigned char>((head[21] & 0xF0) | ((samples >> 32) & 0x0F));
    head[22] = static_cast<unsigned char>(samples >> 24);
    head[23] = static_cast<unsigned char>(samples >> 16);
    head[24] = static_cast<unsigned char>(samples >> 8);
    head[25] = static_cast<unsigned char>(samples);
    return pwrite(fd, head + 21, 5, 21) == 5;
}

// The samples a FLAC file holds, decoded from its start to its end; -1 when it does not read.
int64_t CountSamples(int folderFd, const std::string& name)
{
    const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file)
        return -1;
    int64_t total = 0;
    short chunk[4096];
    for (sf_count_t n; (n = sf_readf_short(file, chunk, 4096 / std::max(info.channels, 1))) > 0;)
        total += n;
    sf_close(file);
    return total;
}

// "Take.flac" as "Take (2).flac".
std::string Numbered(const std::string& name, int n)
{
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    return stem + " (" + std::to_string(n) + ")" + ext;
}

} // namespace

// ---------------------------------------------------------------- start and the samples

TakeRecorder::~TakeRecorder()
{
    (void)stop(); // a take still running is kept
}

int TakeRecorder::start(const std::string& folder, const std::string& name, uint32_t rate,
                        Naming naming)
{
    if (running_)
        return EBUSY;
    error_.clear();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        error_ = "not a file name: " + name;
        return EINVAL;
    }
    // 1. The folder, held open: the file and its rename are made inside it, wherever it moves.
    const int linkFlag = naming == Naming::Made ? O_NOFOLLOW : 0;
    folderFd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | linkFlag);
    if (folderFd_ < 0) {
        const int code = errno;
        error_ = "cannot open the folder " + folder + ": " + std::strerror(code);
        return code;
    }
    // 2. The temporary name, hidden beside the final one and never an existing file.
    auto* w = new Writer;
    for (int i = 0; i < 100 && w->fd < 0; ++i) {
        tempName_ = "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(i) + ".part";
        w->fd = openat(folderFd_, tempName_.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (w->fd < 0 && errno != EEXIST)
            break;
    }
    if (w->fd < 0) {
        const int code = errno;
        error_ = "cannot write in the folder " + folder + ": " + std::strerror(code);
        delete w;
        close(folderFd_);
        folderFd_ = -1;
        return code;
    }
    // 3. The encoder.
    SF_VIRTUAL_IO io{Writer::Length, Writer::Seek, Writer::Read, Writer::Write, Writer::Tell};
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    w->file = sf_open_virtual(&io, SFM_WRITE, &info, w);
    if (!w->file) {
        const int code = w->error != 0 ? w->error : EIO;
        error_ = "cannot write the take in " + folder + ": " +
                 (w->error != 0 ? std::string(std::strerror(w->error)) : sf_strerror(nullptr));
        close(w->fd);
        (void)unlinkat(folderFd_, tempName_.c_str(), 0);
        delete w;
        close(folderFd_);
        folderFd_ = -1;
        return code;
    }
    writer_ = w;
    name_ = name;
    naming_ = naming;
    path_ = folder + "/" + name;
    rate_ = rate;
    taken_ = 0;
    queue_.clear();
    queue_.reserve(kQueueSamples);
    stopping_ = false;
    failCode_ = 0;
    failText_.clear();
    failed_.store(false);
    try {
        thread_ = std::thread([this] { writerLoop(); });
    } catch (const std::system_error& e) {
        // No writer thread: the take never began, and its temporary file goes.
        const int code = e.code().value() != 0 ? e.code().value() : EAGAIN;
        error_ = "cannot start writing the take in " + folder + ": " + std::strerror(code);
        writer_ = nullptr;
        sf_close(w->file);
        close(w->fd);
        (void)unlinkat(folderFd_, tempName_.c_str(), 0);
        delete w;
        close(folderFd_);
        folderFd_ = -1;
        return code;
    }
    running_ = true;
    return 0;
}

double TakeRecorder::seconds() const
{
    return rate_ > 0 ? static_cast<double>(taken_) / rate_ : 0.0;
}

void TakeRecorder::takeSamples(const int16_t* samples, uint32_t count)
{
    if (!running_ || failed_.load(std::memory_order_relaxed) || count == 0)
        return;
    bool full = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (queue_.size() + count > kQueueSamples) {
            full = true;
        } else {
            // Within the capacity reserved at start: no allocation here.
            queue_.insert(queue_.end(), samples, samples + count);
        }
    }
    if (full) {
        fail(EIO, "the disk did not keep up with the take");
        return;
    }
    taken_ += count;
    wake_.notify_one();
}

void TakeRecorder::fail(int code, const std::string& why)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (failCode_ == 0) {
        failCode_ = code;
        failText_ = why;
    }
    failed_.store(true, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- the writer thread

void TakeRecorder::writerLoop()
{
    std::vector<int16_t> batch;
    batch.reserve(kQueueSamples);
    const size_t enough = rate_ / 4; // a quarter of a second
    for (bool last = false; !last;) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait_for(hold, std::chrono::milliseconds(200),
                           [&] { return stopping_ || queue_.size() >= enough; });
            batch.swap(queue_); // both keep their reserved capacity
            last = stopping_;
        }
        if (!batch.empty() && !failed_.load(std::memory_order_relaxed)) {
            const auto n = static_cast<sf_count_t>(batch.size());
            if (sf_writef_short(writer_->file, batch.data(), n) != n) {
                const int code = writer_->error != 0 ? writer_->error : EIO;
                fail(code, writer_->error != 0 ? std::strerror(writer_->error)
                                               : sf_strerror(writer_->file));
            }
        }
        batch.clear();
    }
}

// ---------------------------------------------------------------- stop

int TakeRecorder::stop()
{
    if (!running_)
        return 0;
    // 1. The writer writes what waits and ends.
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    running_ = false;

    // 2. The encoder's last frame and its header (its length, its checksum).
    Writer* w = writer_;
    writer_ = nullptr;
    const bool failedBefore = failed_.load();
    if (sf_close(w->file) != 0 && !failedBefore)
        fail(w->error != 0 ? w->error : EIO, w->error != 0 ? std::strerror(w->error)
                                                           : "cannot "
                                                             "complete the "
                                                             "file");
    if (w->error != 0 && !failed_.load())
        fail(w->error, std::strerror(w->error));
    int code = failCode_;
    std::string why = failText_;
    // 3. A take cut short: its header never got its length, which the samples kept give.
    bool keep = true;
    if (failed_.load()) {
        const int64_t kept = CountSamples(folderFd_, tempName_);
        keep = kept > 0 && WriteFlacLength(w->fd, static_cast<uint64_t>(kept));
        if (kept > 0)
            taken_ = static_cast<uint64_t>(kept);
    }
    if (fsync(w->fd) != 0 && code == 0) {
        code = errno;
        why = std::strerror(code);
    }
    close(w->fd);
    delete w;

    // 4. Renamed to its name, or removed when nothing of it could be kept.
    const std::string folder = path_.substr(0, path_.size() - name_.size() - 1);
    if (!keep) {
        (void)unlinkat(folderFd_, tempName_.c_str(), 0);
        error_ = "the take stopped: " + why + "; nothing of it could be kept";
        path_.clear();
        taken_ = 0;
    } else {
        std::string finalName = name_;
        int renamed = -1;
        if (naming_ == Naming::Given) {
            renamed = renameat(folderFd_, tempName_.c_str(), folderFd_, finalName.c_str());
        } else {
            for (int n = 2; n < 1000; ++n) {
                renamed = renameat2(folderFd_, tempName_.c_str(), folderFd_, finalName.c_str(),
                                    RENAME_NOREPLACE);
                if (renamed == 0 || errno != EEXIST)
                    break;
                finalName = Numbered(name_, n);
            }
        }
        if (renamed != 0) {
            const int renameCode = errno;
            // The take stays under its temporary name, which is then its name.
            finalName = tempName_;
            if (code == 0) {
                code = renameCode;
                why = std::string("cannot name it ") + name_ + ": " + std::strerror(renameCode);
            }
        }
        path_ = folder + "/" + finalName;
        if (code != 0)
            error_ = "the take stopped: " + why;
    }
    close(folderFd_);
    folderFd_ = -1;
    return code;
}

} // namespace platform
