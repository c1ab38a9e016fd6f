// The desktop preferences at their bounds: the longest key and one longer, every end of the key's
// characters, a value at its length limit and one byte past it, the control characters at each
// end of the printable range, integers at both ends of their range and one past each, and a file
// at its size limit.
#include "platform/posix/DesktopPreferences.h"
#include "platform/virtual/MemorySettingsStore.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using platform::DesktopPreferences;

TEST(DesktopPreferencesLimits, KeysOfUpTo64CharactersOfAToZ0To9AndDots)
{
    struct Case {
        std::string key;
        bool kept;
    };
    const Case cases[] = {
        {std::string(64, 'k'), true},
        {std::string(65, 'k'), false},
        {"a.z", true},
        {"z0.9", true},
        {"A", false},
        {"`", false},
        {"{", false},
        {"/", false},
        {":", false},
        {"", false},
    };
    platform::MemorySettingsStore store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        DesktopPreferences prefs(store);
        prefs.setText(c.key, "1");
        EXPECT_EQ(prefs.text(c.key).has_value(), c.kept);
        // A file's line is read by the same rule.
        DesktopPreferences read(store);
        read.parse(c.key + "=1\n");
        EXPECT_EQ(read.text(c.key).has_value(), c.kept);
    }
}

TEST(DesktopPreferencesLimits, ValuesAreCutAtTheirLimitAndControlCharactersBecomeSpaces)
{
    platform::MemorySettingsStore store;
    DesktopPreferences prefs(store);
    const size_t limit = DesktopPreferences::kMaxValueBytes;
    for (size_t length : {limit - 1, limit, limit + 1}) {
        SCOPED_TRACE(length);
        prefs.setText("k", std::string(length, 'v'));
        EXPECT_EQ(prefs.text("k"), std::string(std::min(length, limit), 'v'));
    }
    // Below 0x20 and DEL are control characters; space and '~' are the printable range's ends.
    prefs.setText("k", std::string("\x01\x1f \x7e\x7f\t", 6));
    EXPECT_EQ(prefs.text("k"), "   ~  ");
    // Lines of a file written on another system end in CR LF; '=' may appear in a value.
    prefs.parse("a=1\r\nb=x=y\r\nc=2");
    EXPECT_EQ(prefs.integer("a", 1, 1), 1);
    EXPECT_EQ(prefs.text("b"), "x=y");
    EXPECT_EQ(prefs.integer("c", 2, 2), 2);
}

TEST(DesktopPreferencesLimits, IntegersAtEachEndOfTheirRangeAndOnePast)
{
    platform::MemorySettingsStore store;
    DesktopPreferences prefs(store);
    struct Case {
        int value;
        std::optional<int> read; // within [-3, 8]
    };
    const Case cases[] = {{-4, std::nullopt}, {-3, -3}, {8, 8}, {9, std::nullopt}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        prefs.setInteger("n", c.value);
        EXPECT_EQ(prefs.integer("n", -3, 8), c.read);
    }
}

TEST(DesktopPreferencesLimits, AFileUpToItsSizeLimitIsReadWholeAndOnePastIsRefused)
{
    const size_t limit = DesktopPreferences::kMaxFileBytes;
    // A long comment line, then an entry whose line ends exactly at the limit.
    const std::string last = "window.scale=3\n";
    const std::string atLimit = "#" + std::string(limit - last.size() - 2, 'c') + "\n" + last;
    ASSERT_EQ(atLimit.size(), limit);
    for (const bool onePast : {false, true}) {
        SCOPED_TRACE(onePast ? "one byte past the limit" : "at the limit");
        const std::string file = onePast ? "#" + atLimit : atLimit;
        platform::MemorySettingsStore store;
        store.setValue(DesktopPreferences::kKeyPath, DesktopPreferences::kValueName,
                       std::as_bytes(std::span(file)));
        DesktopPreferences prefs(store);
        EXPECT_EQ(prefs.load(), onePast ? EFBIG : 0);
        EXPECT_EQ(prefs.integer(platform::kPrefWindowScale, 1, 8),
                  onePast ? std::nullopt : std::optional<int>(3));
    }
}

} // namespace
