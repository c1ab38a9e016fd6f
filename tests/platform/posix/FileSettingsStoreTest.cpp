// The settings store on real files: round trips, hostile names and files, the configuration
// folder of the environment, other users' folders and links, and writes that fail or are killed.
//
// Sections:
//   ---- the fixture
//   ---- round trips
//   ---- what is read and what is refused
//   ---- the configuration folder
//   ---- other users and links
//   ---- failing disks and killed writers
#include "platform/posix/FileSettingsStore.h"

#include "tests/support/TempFolder.h"
#include "tuning/TunerSettings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using platform::FileSettingsStore;

namespace {

constexpr const char* kKey = "SOFTWARE\\Ovik";
constexpr const char* kValue = "257";
constexpr std::size_t kRecord = tuning::kSettingsBytes;

using Bytes = std::vector<std::byte>;

// ---------------------------------------------------------------- the fixture

Bytes RandomBytes(std::size_t length, std::mt19937& random)
{
    Bytes bytes(length);
    for (std::byte& b : bytes)
        b = static_cast<std::byte>(random());
    return bytes;
}

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::optional<Bytes> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

std::vector<std::string> Temporaries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(
                FileSettingsStore::TemporaryPrefix(kValue)))
            names.push_back(entry.path().filename().string());
    }
    return names;
}

class FileSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp_.path.empty());
        root_ = temp_.path;
        folder_ = root_ / "config" / "Ovik";
        file_ = folder_ / "257";
    }

    const support::TempFolder temp_{"settings"};
    fs::path root_, folder_, file_;

    // A store whose configuration folder does not exist yet.
    FileSettingsStore makeStore() const { return FileSettingsStore((root_ / "config").string()); }
};

} // namespace

// ---------------------------------------------------------------- round trips

TEST_F(FileSettingsStoreTest, FirstRunCreatesTheFolderAndTheWriteLeavesExactlyTheRecord)
{
    FileSettingsStore store = makeStore();
    Bytes buffer(kRecord, std::byte{0});
    std::size_t bytesRead = 99;
    EXPECT_EQ(store.readValue(kKey, kValue, buffer, bytesRead), ENOENT);
    EXPECT_EQ(bytesRead, 0u);
    ASSERT_TRUE(fs::is_directory(folder_)); // the read created the key
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(file_));

    std::mt19937 random(1);
    const Bytes record = RandomBytes(kRecord, random);
    ASSERT_EQ(store.writeValue(kKey, kValue, record), 0);
    EXPECT_EQ(ReadFile(file_), record);
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(Temporaries(folder_).empty());

    ASSERT_EQ(store.readValue(kKey, kValue, buffer, bytesRead), 0);
    EXPECT_EQ(bytesRead, kRecord);
    EXPECT_EQ(buffer, record);
}

TEST_F(FileSettingsStoreTest, ATwentyByteFileFillsTheStartOfTheRecord)
{
    FileSettingsStore store = makeStore();
    fs::create_directories(folder_);
    std::mt19937 random(2);
    const Bytes stored = RandomBytes(20, random);
    WriteFile(file_, stored);

    tuning::TunerSettings settings{};
    std::size_t bytesRead = 0;
    ASSERT_EQ(
        store.readValue(kKey, kValue, std::as_writable_bytes(std::span(&settings, 1)), bytesRead),
        0);
    ASSERT_EQ(bytesRead, 20u);
    // A4, the command and the first 12 bytes of custom tuning 1 (its name); the rest stays zero.
    float a4 = 0;
    std::memcpy(&a4, stored.data(), 4);
    EXPECT_EQ(std::memcmp(&settings.a4Hz, &a4, 4), 0);
    EXPECT_EQ(std::memcmp(&settings.modeCode, stored.data() + 4, 4), 0);
    EXPECT_EQ(std::memcmp(settings.customTunings[0].name, stored.data() + 8, 12), 0);
    EXPECT_EQ(settings.customTunings[0].count, 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&settings);
    EXPECT_TRUE(std::all_of(bytes + 20, bytes + kRecord, [](unsigned char b) { return b == 0; }));
}

TEST_F(FileSettingsStoreTest, ReadsAtMostTheBufferFromFilesOfAnyLength)
{
    // Every length from empty to well past the record, random content, and a large file.
    FileSettingsStore store = makeStore();
    fs::create_directories(folder_);
    std::mt19937 random(3);
    std::vector<std::size_t> lengths(301);
    for (std::size_t i = 0; i < lengths.size(); ++i)
        lengths[i] = i;
    lengths.push_back(5000);
    for (std::size_t length : lengths) {
        SCOPED_TRACE(length);
        const Bytes stored = RandomBytes(length, random);
        WriteFile(file_, stored);
        // The buffer sits inside a larger block whose guard bytes must stay untouched.
        Bytes block(kRecord + 64, std::byte{0xEE});
        const std::span<std::byte> buffer(block.data() + 32, kRecord);
        std::size_t bytesRead = 0;
        ASSERT_EQ(store.readValue(kKey, kValue, buffer, bytesRead), 0);
        const std::size_t expected = std::min(length, kRecord);
        ASSERT_EQ(bytesRead, expected);
        ASSERT_TRUE(std::equal(stored.begin(), stored.begin() + expected, buffer.begin()));
        for (std::size_t i = 0; i < block.size(); ++i) {
            if (i < 32 || i >= 32 + expected) {
                ASSERT_EQ(block[i], std::byte{0xEE}) << i;
            }
        }
    }
}

TEST_F(FileSettingsStoreTest, ReservedBytesSurviveReadAndWrite)
{
    FileSettingsStore store = makeStore();
    fs::create_directories(folder_);
    std::mt19937 random(4);
    const Bytes stored = RandomBytes(kRecord, random);
    WriteFile(file_, stored);

    tuning::TunerSettings settings{};
    std::size_t bytesRead = 0;
    ASSERT_EQ(
        store.readValue(kKey, kValue, std::as_writable_bytes(std::span(&settings, 1)), bytesRead),
        0);
    settings.a4Hz = 440.0f;
    settings.modeCode = 40019;
    ASSERT_EQ(store.writeValue(kKey, kValue, std::as_bytes(std::span(&settings, 1))), 0);
    const std::optional<Bytes> written = ReadFile(file_);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), kRecord);
    EXPECT_TRUE(std::equal(stored.begin() + 8, stored.end(), written->begin() + 8));
}

// ---------------------------------------------------------------- what is read and what is refused

TEST_F(FileSettingsStoreTest, OnlyRegularFilesAreRead)
{
    FileSettingsStore store = makeStore();
    fs::create_directories(folder_);
    Bytes buffer(kRecord);
    std::size_t bytesRead = 0;
    // A FIFO would block a plain open for reading until a writer came.
    ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
    EXPECT_NE(store.readValue(kKey, kValue, buffer, bytesRead), 0);
    fs::remove(file_);
    fs::create_directory(file_);
    EXPECT_NE(store.readValue(kKey, kValue, buffer, bytesRead), 0);
    EXPECT_EQ(bytesRead, 0u);
}

TEST_F(FileSettingsStoreTest, HostileNamesAreRefusedAndCreateNothing)
{
    FileSettingsStore store = makeStore();
    using namespace std::string_view_literals;
    const std::string_view badKeys[] = {"SOFTWARE\\"sv,
                                        "SOFTWARE\\."sv,
                                        "SOFTWARE\\.."sv,
                                        "SOFTWARE\\../x"sv,
                                        "SOFTWARE\\a/b"sv,
                                        "SOFTWARE\\a\\b"sv,
                                        "SOFTWARE\\/etc"sv,
                                        "SOFTWARE\\.hidden"sv,
                                        "Ovik"sv,
                                        "SOFTWARE/Ovik"sv,
                                        "software\\Ovik"sv,
                                        "SOFTWARE\\Ov\0ik"sv,
                                        ""sv,
                                        "SOFTWARE\\..\\.."sv};
    const std::string_view badValues[] = {""sv,
                                          "."sv,
                                          ".."sv,
                                          "../257"sv,
                                          "a/b"sv,
                                          "/tmp/x"sv,
                                          "a\\b"sv,
                                          ".257.tmp-1-1"sv,
                                          "25\0"
                                          "7"sv};
    const Bytes record(kRecord, std::byte{1});
    Bytes buffer(kRecord);
    std::size_t bytesRead = 0;
    for (std::string_view key : badKeys) {
        SCOPED_TRACE(std::string(key));
        EXPECT_EQ(store.readValue(key, kValue, buffer, bytesRead), EINVAL);
        EXPECT_EQ(store.writeValue(key, kValue, record), EINVAL);
    }
    const std::string longName(300, 'x');
    std::vector<std::string_view> values(std::begin(badValues), std::end(badValues));
    values.push_back(longName);
    for (std::string_view value : values) {
        SCOPED_TRACE(std::string(value));
        EXPECT_EQ(store.readValue(kKey, value, buffer, bytesRead), EINVAL);
        EXPECT_EQ(store.writeValue(kKey, value, record), EINVAL);
    }
    // Nothing was created anywhere, not even the configuration folder.
    EXPECT_TRUE(fs::is_empty(root_));
}

// ---------------------------------------------------------------- the configuration folder

TEST_F(FileSettingsStoreTest, FollowsTheConfigurationFolderOfTheEnvironment)
{
    struct SavedVariable {
        const char* name;
        std::optional<std::string> value;
        explicit SavedVariable(const char* n) : name(n)
        {
            if (const char* v = std::getenv(n))
                value = v;
        }
        ~SavedVariable()
        {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    };
    const SavedVariable xdg("XDG_CONFIG_HOME"), home("HOME");
    FileSettingsStore store; // resolves the folder on every call
    const Bytes record(kRecord, std::byte{7});

    setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    ASSERT_EQ(store.writeValue(kKey, kValue, record), 0);
    EXPECT_EQ(ReadFile(root_ / "xdg" / "Ovik" / "257"), record);

    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    ASSERT_EQ(store.writeValue(kKey, kValue, record), 0);
    EXPECT_EQ(ReadFile(root_ / "home" / ".config" / "Ovik" / "257"), record);
    EXPECT_FALSE(fs::exists("relative"));

    // Neither set: the password database's home folder.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    std::string found;
    ASSERT_EQ(FileSettingsStore::FindConfigRoot(found), 0);
    EXPECT_TRUE(found.starts_with("/") && found.ends_with("/.config")) << found;
}

// ---- Files of one user stay that user's ------------------------------------------------------

namespace {

constexpr uid_t kOtherUser = 4321; // no account needed: ownership is all that is tested
constexpr gid_t kOtherGroup = 4322;

// ---------------------------------------------------------------- other users and links

// Sets HOME (and clears XDG_CONFIG_HOME) for one test, restoring both after it.
struct HomeFor {
    std::optional<std::string> home, xdg;
    explicit HomeFor(const fs::path& path)
    {
        if (const char* v = std::getenv("HOME"))
            home = v;
        if (const char* v = std::getenv("XDG_CONFIG_HOME"))
            xdg = v;
        setenv("HOME", path.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    ~HomeFor()
    {
        home ? setenv("HOME", home->c_str(), 1) : unsetenv("HOME");
        xdg ? setenv("XDG_CONFIG_HOME", xdg->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    }
};

uid_t OwnerOf(const fs::path& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
}

// writeValue as the other user, in a child process; its result (or -1 if the child failed).
int WriteAsOtherUser(const Bytes& record)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (setresgid(kOtherGroup, kOtherGroup, kOtherGroup) != 0 ||
            setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            _exit(255);
        FileSettingsStore store;
        _exit(store.writeValue(kKey, kValue, record));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

} // namespace

TEST_F(FileSettingsStoreTest, ARootRunWithAUsersHomeLeavesTheUsersFilesTheirs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    const fs::path home = root_ / "home";
    fs::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), kOtherUser, kOtherGroup), 0);
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0); // the way to the home is open to its owner
    const HomeFor env(home);
    FileSettingsStore store;
    const Bytes rootsRecord(kRecord, std::byte{1});
    ASSERT_EQ(store.writeValue(kKey, kValue, rootsRecord), 0);
    ASSERT_EQ(store.writeValue(kKey, "desktop", Bytes{std::byte{'x'}}), 0); // beside the record
    for (const fs::path& made : {home / ".config", home / ".config/Ovik", home / ".config/Ovik/257",
                                 home / ".config/Ovik/desktop"})
        EXPECT_EQ(OwnerOf(made), kOtherUser) << made;
    // The user's own next run saves its change.
    const Bytes usersRecord(kRecord, std::byte{2});
    EXPECT_EQ(WriteAsOtherUser(usersRecord), 0);
    EXPECT_EQ(ReadFile(home / ".config/Ovik/257"), usersRecord);
}

TEST_F(FileSettingsStoreTest, NothingIsMadeUnderSomeoneElsesHome)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    const fs::path home = root_ / "roots-home"; // the root user's, made by mkdtemp's owner
    fs::create_directory(home);
    fs::permissions(home, fs::perms::all); // even open to all, it is not the other user's
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    const HomeFor env(home);
    EXPECT_EQ(WriteAsOtherUser(Bytes(kRecord, std::byte{3})), EACCES);
    EXPECT_FALSE(fs::exists(home / ".config"));
}

TEST_F(FileSettingsStoreTest, NoLinkIsFollowedOutOfTheConfigurationFolder)
{
    const fs::path config = root_ / "config", elsewhere = root_ / "elsewhere";
    fs::create_directories(config);
    fs::create_directories(elsewhere);
    FileSettingsStore store = makeStore();
    const Bytes record(kRecord, std::byte{5});
    Bytes buffer(kRecord);
    std::size_t got = 0;

    // The settings folder as a link to another place: neither read nor written through.
    fs::create_directory_symlink(elsewhere, folder_);
    WriteFile(elsewhere / "257", Bytes(kRecord, std::byte{9}));
    EXPECT_EQ(store.readValue(kKey, kValue, buffer, got), ELOOP);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(store.writeValue(kKey, kValue, record), ELOOP);
    EXPECT_EQ(ReadFile(elsewhere / "257"), Bytes(kRecord, std::byte{9}));
    fs::remove(folder_);

    // The value as a link to a file outside: not read; a write replaces the link, not its file.
    fs::create_directory(folder_);
    const fs::path outside = root_ / "outside";
    WriteFile(outside, Bytes(kRecord, std::byte{8}));
    fs::create_symlink(outside, file_);
    EXPECT_EQ(store.readValue(kKey, kValue, buffer, got), ELOOP);
    ASSERT_EQ(store.writeValue(kKey, kValue, record), 0);
    EXPECT_FALSE(fs::is_symlink(file_));
    EXPECT_EQ(ReadFile(file_), record);
    EXPECT_EQ(ReadFile(outside), Bytes(kRecord, std::byte{8}));

    // A file of another user in the folder (a hard link to it, say) is not this user's value.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(file_.c_str(), kOtherUser, kOtherGroup), 0);
        EXPECT_EQ(store.readValue(kKey, kValue, buffer, got), EACCES);
    }
}

// ---- Failing disks -------------------------------------------------------------------------

namespace {

int gInjected = 0;   // errno that the failing call sets
int gWriteCalls = 0; // calls of the write hook so far

// ---------------------------------------------------------------- failing disks and killed writers

ssize_t WriteHalfThenFail(int fd, const void* data, size_t count)
{
    if (gWriteCalls++ == 0)
        return ::write(fd, data, count / 2); // a real partial write: the file has content
    errno = gInjected;
    return -1;
}
ssize_t WriteNothing(int, const void*, size_t)
{
    return 0;
}
ssize_t WriteInterruptedBytewise(int fd, const void* data, size_t count)
{
    if (gWriteCalls++ % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, std::min<size_t>(count, 1));
}
int FsyncFails(int)
{
    errno = gInjected;
    return -1;
}
int RenameFails(int, const char*, int, const char*)
{
    errno = gInjected;
    return -1;
}

} // namespace

TEST_F(FileSettingsStoreTest, AFailedWriteKeepsTheOldRecordAndReportsTheCode)
{
    using Calls = FileSettingsStore::WriteCalls;
    constexpr Calls kSystem = FileSettingsStore::kSystemCalls;
    struct Case {
        const char* what;
        Calls calls;
        int injected;
        int expected;
    };
    const Case cases[] = {
        {"disk full mid-write",
         {WriteHalfThenFail, kSystem.fsync, kSystem.renameat},
         ENOSPC,
         ENOSPC},
        {"I/O error mid-write", {WriteHalfThenFail, kSystem.fsync, kSystem.renameat}, EIO, EIO},
        {"write makes no progress", {WriteNothing, kSystem.fsync, kSystem.renameat}, 0, EIO},
        {"fsync fails", {kSystem.write, FsyncFails, kSystem.renameat}, EIO, EIO},
        {"fsync reports the full disk",
         {kSystem.write, FsyncFails, kSystem.renameat},
         ENOSPC,
         ENOSPC},
        {"rename fails", {kSystem.write, kSystem.fsync, RenameFails}, EACCES, EACCES},
    };
    FileSettingsStore store = makeStore();
    std::mt19937 random(5);
    const Bytes old = RandomBytes(kRecord, random);
    ASSERT_EQ(store.writeValue(kKey, kValue, old), 0);
    const Bytes fresh = RandomBytes(kRecord, random);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gInjected = c.injected;
        gWriteCalls = 0;
        store.setWriteCalls(c.calls);
        EXPECT_EQ(store.writeValue(kKey, kValue, fresh), c.expected);
        EXPECT_EQ(ReadFile(file_), old);
        EXPECT_TRUE(Temporaries(folder_).empty());
        Bytes buffer(kRecord);
        std::size_t bytesRead = 0;
        ASSERT_EQ(store.readValue(kKey, kValue, buffer, bytesRead), 0);
        EXPECT_EQ(buffer, old);
    }
    // Interrupted and one-byte writes are resumed until every byte is down.
    gWriteCalls = 0;
    store.setWriteCalls({WriteInterruptedBytewise, kSystem.fsync, kSystem.renameat});
    EXPECT_EQ(store.writeValue(kKey, kValue, fresh), 0);
    EXPECT_EQ(ReadFile(file_), fresh);
}

TEST_F(FileSettingsStoreTest, StaleTemporariesAreNeverReadAndAreCleanedByTheNextWrite)
{
    FileSettingsStore store = makeStore();
    std::mt19937 random(6);
    const Bytes record = RandomBytes(kRecord, random);
    ASSERT_EQ(store.writeValue(kKey, kValue, record), 0);
    const std::string prefix = FileSettingsStore::TemporaryPrefix(kValue);
    WriteFile(folder_ / (prefix + "1-1"), RandomBytes(50, random));
    WriteFile(folder_ / (prefix + "999999-7"), RandomBytes(kRecord, random));
    WriteFile(folder_ / ".other.tmp-1-1", RandomBytes(10, random)); // another value's: kept

    Bytes buffer(kRecord);
    std::size_t bytesRead = 0;
    ASSERT_EQ(store.readValue(kKey, kValue, buffer, bytesRead), 0);
    EXPECT_EQ(buffer, record);
    ASSERT_EQ(store.writeValue(kKey, kValue, record), 0);
    EXPECT_TRUE(Temporaries(folder_).empty());
    EXPECT_TRUE(fs::exists(folder_ / ".other.tmp-1-1"));
}

// ---- Crashes -------------------------------------------------------------------------------

// A writer process replaces the value with two records that differ in every byte, over and over,
// and is killed at random moments: a mix of the two, a short file or no file would show.
TEST_F(FileSettingsStoreTest, AWriterKilledAtAnyMomentLeavesAWholeRecord)
{
    FileSettingsStore store = makeStore();
    std::mt19937 random(7);
    const Bytes first = RandomBytes(kRecord, random);
    Bytes second(kRecord);
    std::transform(first.begin(), first.end(), second.begin(), [](std::byte b) { return ~b; });
    ASSERT_EQ(store.writeValue(kKey, kValue, first), 0);

    // Kill within a few writes' time, whatever this disk's fsync costs.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(store.writeValue(kKey, kValue, i % 2 ? first : second), 0);
    const long writeMicros = std::clamp<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                      .count() /
                                                  10,
                                              20, 20000);
    std::uniform_int_distribution<long> delay(0, 3 * writeMicros);

    constexpr int kKills = 220;
    int sawFirst = 0, sawSecond = 0, killedMidWrite = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (int kill = 0; kill < kKills; ++kill) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t parent = getpid();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The writer must not outlive a test that failed or crashed.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(4);
            close(ready[0]);
            FileSettingsStore writer((root_ / "config").string());
            const char go = 1;
            if (::write(ready[1], &go, 1) != 1)
                _exit(2);
            for (unsigned n = 0;; ++n) {
                if (writer.writeValue(kKey, kValue, n % 2 ? first : second) != 0)
                    _exit(3);
            }
        }
        // Kills and reaps the writer however this turn ends, failed assertions included.
        struct Reaper {
            pid_t pid;
            ~Reaper()
            {
                if (pid > 0) {
                    ::kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
            }
        } reaper{child};
        close(ready[1]);
        char go = 0;
        ASSERT_EQ(::read(ready[0], &go, 1), 1);
        close(ready[0]);
        usleep(static_cast<useconds_t>(delay(random)));

        // A reader beside the running writer sees a whole record too.
        Bytes buffer(kRecord);
        std::size_t bytesRead = 0;
        ASSERT_EQ(store.readValue(kKey, kValue, buffer, bytesRead), 0);
        ASSERT_EQ(bytesRead, kRecord);
        ASSERT_TRUE(buffer == first || buffer == second);

        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        reaper.pid = 0;
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

        const std::optional<Bytes> onDisk = ReadFile(file_);
        ASSERT_TRUE(onDisk) << "after kill " << kill;
        ASSERT_EQ(onDisk->size(), kRecord) << "after kill " << kill;
        ASSERT_TRUE(*onDisk == first || *onDisk == second) << "after kill " << kill;
        (*onDisk == first ? sawFirst : sawSecond)++;
        killedMidWrite += Temporaries(folder_).empty() ? 0 : 1;
        if (std::chrono::steady_clock::now() > deadline && kill >= 200)
            break;
    }
    // The kills fell at different moments of the writer's loop.
    EXPECT_GT(sawFirst, 0);
    EXPECT_GT(sawSecond, 0);

    // Some kills fell inside a write, after its temporary file was made and before the rename.
    EXPECT_GT(killedMidWrite, 0);
    // Whatever temporaries the kills left are gone after the next write.
    ASSERT_EQ(store.writeValue(kKey, kValue, first), 0);
    EXPECT_TRUE(Temporaries(folder_).empty());
    EXPECT_EQ(ReadFile(file_), first);
}
