// The desktop preferences file beside the settings record: round trip through the real file
// store, a hand-edited or damaged file, and the record left alone.
#include "platform/posix/DesktopPreferences.h"

#include "platform/posix/FileSettingsStore.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::DesktopPreferences;
using platform::FileSettingsStore;

namespace {

class DesktopPreferencesFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(root.empty()); }

    fs::path file() const { return root / "Ovik" / "desktop"; }
    std::string contents() const
    {
        std::ifstream in(file(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void writeFile(const std::string& text) const
    {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
    }

    const support::TempFolder folder{"zarvio-prefs"};
    const fs::path root = folder.path;
};

TEST_F(DesktopPreferencesFile, RoundTripsBesideTheRecordAndKeepsKeysItDoesNotKnow)
{
    FileSettingsStore store(root.string());
    {
        DesktopPreferences prefs(store);
        EXPECT_EQ(prefs.load(), 0); // no file yet: nothing, no error
        EXPECT_FALSE(prefs.text(platform::kPrefInputDevice));
        prefs.setText(platform::kPrefInputDevice, "Monitor of Null Output");
        prefs.setInteger(platform::kPrefWindowScale, 3);
        prefs.setInteger(platform::kPrefWindowX, -20);
        prefs.setText("input.gain", "1.5"); // another part's key
        ASSERT_EQ(prefs.save(), 0);
    }
    EXPECT_EQ(contents(), "input.device=Monitor of Null Output\ninput.gain=1.5\n"
                          "window.scale=3\nwindow.x=-20\n");
    EXPECT_FALSE(fs::exists(root / "Ovik" / "257")); // the record is not touched

    DesktopPreferences again(store);
    ASSERT_EQ(again.load(), 0);
    EXPECT_EQ(again.text(platform::kPrefInputDevice), "Monitor of Null Output");
    EXPECT_EQ(again.integer(platform::kPrefWindowScale, 1, 8), 3);
    EXPECT_EQ(again.integer(platform::kPrefWindowX, -100000, 100000), -20);
    EXPECT_EQ(again.text("input.gain"), "1.5");
    again.remove(platform::kPrefInputDevice);
    ASSERT_EQ(again.save(), 0);
    EXPECT_EQ(contents(), "input.gain=1.5\nwindow.scale=3\nwindow.x=-20\n");
}

TEST_F(DesktopPreferencesFile, ADamagedOrHandEditedFileGivesWhatIsSoundAndNothingElse)
{
    writeFile("# my notes\r\nwindow.scale=12\nwindow.x=4x\nwindow.y=\n"
              "BAD KEY=1\nno equals sign\ninput.device=first\ninput.device=a=b\r\n"
              "window.scale=2");
    FileSettingsStore store(root.string());
    DesktopPreferences prefs(store);
    ASSERT_EQ(prefs.load(), 0);
    EXPECT_EQ(prefs.integer(platform::kPrefWindowScale, 1, 8), 2); // the last one wins
    EXPECT_FALSE(prefs.integer(platform::kPrefWindowX, -10, 10));  // malformed
    EXPECT_FALSE(prefs.integer(platform::kPrefWindowY, -10, 10));  // empty
    EXPECT_EQ(prefs.text(platform::kPrefInputDevice), "a=b");      // split at the first '='
    prefs.setInteger(platform::kPrefWindowScale, 12);
    EXPECT_FALSE(prefs.integer(platform::kPrefWindowScale, 1, 8)); // outside the range

    // A value cannot break the format; a key outside [a-z0-9.] is refused.
    prefs.setText(platform::kPrefInputDevice, "two\nlines\x7f");
    prefs.setText("Window Scale", "1");
    EXPECT_EQ(prefs.text(platform::kPrefInputDevice), "two lines ");
    EXPECT_FALSE(prefs.text("Window Scale"));
    EXPECT_EQ(prefs.format(), "input.device=two lines \nwindow.scale=12\nwindow.x=4x\nwindow.y=\n");
}

TEST_F(DesktopPreferencesFile, AnUnreadableFileIsReportedAndAFailedSaveLeavesTheOldFile)
{
    fs::create_directories(file()); // a folder where the file should be
    FileSettingsStore store(root.string());
    DesktopPreferences prefs(store);
    EXPECT_NE(prefs.load(), 0);
    EXPECT_FALSE(prefs.text(platform::kPrefWindowScale));
    fs::remove_all(file());

    writeFile("window.scale=2\n");
    ASSERT_EQ(prefs.load(), 0);
    prefs.setInteger(platform::kPrefWindowScale, 4);
    store.setWriteCalls({[](int, const void*, size_t) -> ssize_t {
                             errno = ENOSPC;
                             return -1;
                         },
                         ::fsync, ::renameat});
    EXPECT_EQ(prefs.save(), ENOSPC);
    EXPECT_EQ(contents(), "window.scale=2\n");
}

// A long file (keys of its own that other versions or the user added) is read whole, its last
// lines too, and kept whole by a save; one past the bound is refused and left untouched.
TEST_F(DesktopPreferencesFile, ALongFileIsReadWholeAndAHugeOneIsRefused)
{
    std::string text;
    for (int i = 0; text.size() < 40000; ++i)
        text += "other.key" + std::to_string(i) + "=" + std::string(60, 'x') + "\n";
    text += "window.scale=3\n";
    writeFile(text);
    FileSettingsStore store(root.string());
    DesktopPreferences prefs(store);
    ASSERT_EQ(prefs.load(), 0);
    EXPECT_EQ(prefs.integer(platform::kPrefWindowScale, 1, 8), 3);
    ASSERT_EQ(prefs.save(), 0);
    EXPECT_EQ(contents().size(), text.size());
    EXPECT_NE(contents().find("window.scale=3\n"), std::string::npos);

    const std::string huge(DesktopPreferences::kMaxFileBytes + 1, '#');
    writeFile(huge);
    EXPECT_EQ(prefs.load(), EFBIG);
    EXPECT_EQ(contents(), huge);
}

} // namespace
