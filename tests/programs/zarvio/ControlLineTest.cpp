// The --control line parser: the three commands, their bounds, and the lines it must refuse.
#include "programs/zarvio/Options.h"

#include <gtest/gtest.h>

namespace {

using zarvio::ControlCommand;
using Kind = zarvio::ControlCommand::Kind;

TEST(ControlLine, AcceptsTheThreeCommandsAndSkipsBlankAndCommentLines)
{
    ControlCommand c = zarvio::ParseControlLine("tap 65 135");
    EXPECT_EQ(c.kind, Kind::Tap);
    EXPECT_EQ(c.x, 65);
    EXPECT_EQ(c.y, 135);
    c = zarvio::ParseControlLine("tap 239 267");
    EXPECT_EQ(c.kind, Kind::Tap);
    c = zarvio::ParseControlLine("command 40019");
    EXPECT_EQ(c.kind, Kind::Command);
    EXPECT_EQ(c.id, 40019);
    EXPECT_EQ(zarvio::ParseControlLine("quit").kind, Kind::Quit);
    EXPECT_EQ(zarvio::ParseControlLine("").kind, Kind::Skip);
    EXPECT_EQ(zarvio::ParseControlLine("# tap 1 2").kind, Kind::Skip);
}

TEST(ControlLine, RefusesMalformedLinesWithAMessage)
{
    const char* const bad[] = {
        "tap 240 10",      "tap 10 268", "tap -1 10", "tap 10",        "tap 10 10 10",
        "tap  10 10",      " quit",      "quit ",     "quit now",      "tap 1e2 5",
        "tap 0x10 5",      "tap +5 5",   "command 0", "command 65536", "command",
        "command 12a",     "Quit",       "tap\t1 2",  "quit\r",        "tap 99999999999 1",
        "command 40019 1", "TAP 1 2",    "sleep 5",
    };
    for (const char* line : bad) {
        const ControlCommand c = zarvio::ParseControlLine(line);
        EXPECT_EQ(c.kind, Kind::Malformed) << line;
        EXPECT_FALSE(c.message.empty()) << line;
        EXPECT_EQ(c.message.find('\n'), std::string::npos) << line;
    }
    // A control byte is never echoed back into the message.
    const ControlCommand c = zarvio::ParseControlLine(std::string("tap 1\x1b[2J 2"));
    EXPECT_EQ(c.kind, Kind::Malformed);
    EXPECT_EQ(c.message.find('\x1b'), std::string::npos);
    EXPECT_EQ(zarvio::ParseControlLine(std::string(300, 'a')).kind, Kind::Malformed);
    EXPECT_EQ(zarvio::ParseControlLine(std::string("quit\0", 5)).kind, Kind::Malformed);
}

TEST(ControlLine, TheLongestLineAndEachEndOfThePrintableBytes)
{
    // 256 bytes is the longest line taken (leading zeros pad a command to it), 257 is refused.
    const std::string longest = "command " + std::string(247, '0') + "1";
    ASSERT_EQ(longest.size(), static_cast<size_t>(zarvio::kMaxControlLine));
    EXPECT_EQ(zarvio::ParseControlLine(longest).kind, Kind::Command);
    EXPECT_EQ(zarvio::ParseControlLine(longest).id, 1);
    const ControlCommand tooLong = zarvio::ParseControlLine("command 0" + longest.substr(8));
    EXPECT_EQ(tooLong.kind, Kind::Malformed);
    EXPECT_NE(tooLong.message.find("longer than 256"), std::string::npos) << tooLong.message;

    // Space and '~' are the printable ends: such a line is quoted back. The bytes beyond them
    // (below space, DEL, non-ASCII) never are.
    const ControlCommand tilde = zarvio::ParseControlLine("quit~");
    EXPECT_EQ(tilde.kind, Kind::Malformed);
    EXPECT_NE(tilde.message.find("'quit~'"), std::string::npos) << tilde.message;
    for (const char byte : {'\x1f', '\x7f', '\x80', '\xff'}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(byte)));
        const ControlCommand c = zarvio::ParseControlLine(std::string("quit") + byte);
        EXPECT_EQ(c.kind, Kind::Malformed);
        EXPECT_EQ(c.message.find(byte), std::string::npos) << c.message;
    }
}

} // namespace
