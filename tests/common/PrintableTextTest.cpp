// Outside text echoed in messages: control characters and malformed UTF-8 become escapes, so a
// message stays one line; printable text and well-formed UTF-8 pass unchanged.
#include "common/PrintableText.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(PrintableText, EscapesControlsAndMalformedBytesAndKeepsTheRest)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"/home/ana/take 1.wav", "/home/ana/take 1.wav"},
        {"line\nbreak\r\ttab", "line\\nbreak\\r\\ttab"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"Gei\xc3\x9f \xe2\x99\xaf \xf0\x9f\x8e\xb8", "Gei\xc3\x9f \xe2\x99\xaf \xf0\x9f\x8e\xb8"},
        {"c1 \xc2\x9b csi", "c1 \\xc2\\x9b csi"},       // U+009B, a terminal's CSI
        {"lone \x80 and \xff", "lone \\x80 and \\xff"}, // not UTF-8
        {"cut \xe2\x99", "cut \\xe2\\x99"},             // a sequence cut short at the end
        {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"too high \xf4\x90\x80\x80", "too high \\xf4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) {
        const std::string out = common::PrintableText(c.in);
        EXPECT_EQ(out, c.out) << c.out;
        EXPECT_EQ(out.find('\n'), std::string::npos);
    }
}

} // namespace
