// Where the window's takes go: the music folder from xdg-user-dir's words only when they are a
// plain absolute path other than the home, else ~/Music; the Zarvio folder made in it; the
// take's name from the date and time.
#include "programs/zarvio/TakeFolder.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(TakeFolder, MusicFolderFromXdgUserDirOnlyWhenItIsAPlainPath)
{
    struct Case {
        const char* printed;
        const char* home;
        const char* music;
    };
    const Case cases[] = {
        {"/home/ana/Musik\n", "/home/ana", "/home/ana/Musik"},
        {"/home/ana/Musik/\n", "/home/ana", "/home/ana/Musik"},
        {"/home/ana\n", "/home/ana", "/home/ana/Music"},   // no music folder set
        {"/home/ana/\n", "/home/ana/", "/home/ana/Music"}, // ... however written
        {"", "/home/ana", "/home/ana/Music"},              // xdg-user-dir missing
        {"Musik\n", "/home/ana", "/home/ana/Music"},       // not absolute
        {"/home/ana/../bob\n", "/home/ana", "/home/ana/Music"},
        {"/home/ana/./Musik\n", "/home/ana", "/home/ana/Music"},
        {"/home/ana//Musik\n", "/home/ana", "/home/ana/Music"},
        {"/home/ana/Mu\x1bsik\n", "/home/ana", "/home/ana/Music"},
        {"/home/a\nb\n", "/home/ana", "/home/ana/Music"}, // two lines
        {"/\n", "/home/ana", "/home/ana/Music"},
        {"", "", ""}, // no home: nowhere
        {"", "relative", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(zarvio::ChooseMusicFolder(c.printed, c.home), c.music);
    }
}

TEST(TakeFolder, TheZarvioFolderIsMadeInTheMusicFolderAndAFileInTheWayIsRefused)
{
    support::TempFolder dir("takes");
    ASSERT_FALSE(dir.path.empty());
    std::string folder, why;
    ASSERT_EQ(zarvio::MakeTakeFolder((dir.path / "Music").string(), folder, why), 0) << why;
    EXPECT_EQ(folder, (dir.path / "Music" / "Zarvio").string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(zarvio::MakeTakeFolder((dir.path / "Music").string(), folder, why), 0); // again
    std::ofstream(dir.path / "Songs") << "a file";
    EXPECT_NE(zarvio::MakeTakeFolder((dir.path / "Songs").string(), folder, why), 0);
    EXPECT_NE(why.find("Songs"), std::string::npos) << why;
    EXPECT_NE(zarvio::MakeTakeFolder("", folder, why), 0);
}

TEST(TakeFolder, ATakeIsNamedByItsLocalDateAndTime)
{
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(zarvio::TakeFileName(1799083805), "Take 2027-01-04 17-30-05.flac");
}

} // namespace
