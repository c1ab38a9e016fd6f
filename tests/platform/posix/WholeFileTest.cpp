// Whole files at a path the user named: written and put in place, or a failure with its reason,
// never a short or empty file reported as written.
#include "platform/posix/WholeFile.h"

#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Folder : support::TempFolder {
    Folder() : TempFolder("zarvio-whole-file") {}
};

std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WholeFile, ReplacesARegularFileWholeAndKeepsItsMode)
{
    const Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path target = folder.path / "picture.png";
    const std::string bytes(100000, 'x');
    std::string why;
    ASSERT_EQ(platform::CheckWritable(target.string(), why), 0) << why;
    ASSERT_EQ(platform::WriteWholeFile(target.string(), bytes, why), 0) << why;
    EXPECT_EQ(Read(target), bytes);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(platform::WriteWholeFile(target.string(), std::string("new"), why), 0) << why;
    EXPECT_EQ(Read(target), "new");
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1)
        << "a temporary file was left behind";
}

TEST(WholeFile, FailuresSayWhyAndLeaveNoShortFile)
{
    const Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string bytes(4096, 'p');
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"/dev/full", "No space left on device"},             // a full disk, written in place
        {folder.path.string(), "folder"},                     // a folder by that name
        {(folder.path / "missing/x.png").string(), "folder"}, // no such folder
        {"/proc/version", "cannot"},                          // not writable, even for root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_NE(platform::WriteWholeFile(c.path, bytes, why), 0);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // What can be seen before writing is refused before writing.
    for (const Case& c : {cases[1], cases[2]}) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_NE(platform::CheckWritable(c.path, why), 0);
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(fs::exists(folder.path / "missing"));
}

// A small file the user names is read whole, up to its limit; anything that is not a regular
// file is refused without waiting on it, and a refusal leaves no partial text.
TEST(WholeFile, ReadsABoundedRegularFileOnly)
{
    support::TempFolder folder("wholefile-read");
    ASSERT_FALSE(folder.path.empty());
    const std::string small = (folder.path / "small.scl").string();
    std::ofstream(small) << "twelve bytes";
    std::string text = "old";
    std::string why;
    ASSERT_EQ(platform::ReadBoundedFile(small, 12, text, why), 0) << why;
    EXPECT_EQ(text, "twelve bytes");
    EXPECT_EQ(platform::ReadBoundedFile(small, 11, text, why), EFBIG);
    EXPECT_EQ(why, "is larger than 11 bytes: File too large");
    EXPECT_EQ(text, "");

    const std::string fifo = (folder.path / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(platform::ReadBoundedFile(fifo, 100, text, why), EINVAL); // no writer: not waited on
    EXPECT_EQ(why, "is not a regular file: Invalid argument");
    EXPECT_EQ(platform::ReadBoundedFile(folder.path.string(), 100, text, why), EISDIR);
    EXPECT_EQ(platform::ReadBoundedFile((folder.path / "none").string(), 100, text, why), ENOENT);
    EXPECT_EQ(why, "cannot open: No such file or directory");
}

} // namespace
