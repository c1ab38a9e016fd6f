// PrintableText: outside text (file names, device names, lines read from files or pipes, text a
// library gives back) made safe to echo in a message line: control characters and bytes that
// are not UTF-8 are written as escapes, so a message stays one line and cannot move the
// terminal's cursor or change its colours. Standard library only; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// "\n", "\r", "\t" and "\\" for those; other C0 controls, DEL, the C1 controls (U+0080..U+009F,
// which some terminals obey) and every byte that is not part of a well-formed UTF-8 sequence as
// "\xHH". Printable ASCII and well-formed UTF-8 otherwise pass unchanged.
inline std::string PrintableText(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto escapeByte = [&out](unsigned char byte) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0f];
    };
    const auto byteAt = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = byteAt(i);
        if (c >= 0x20 && c < 0x7f) {
            if (c == '\\')
                out += "\\\\";
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else
                escapeByte(c);
            ++i;
            continue;
        }
        // A UTF-8 sequence: its length from the lead byte, then continuation bytes, no overlong
        // forms, no surrogates, nothing above U+10FFFF.
        std::size_t length = 0;
        char32_t code = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            code = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            code = c & 0x07;
        }
        bool wellFormed = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const unsigned char next = byteAt(i + k);
            wellFormed = (next & 0xc0) == 0x80;
            code = (code << 6) | (next & 0x3f);
        }
        if (wellFormed) {
            const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
            const bool surrogate = code >= 0xd800 && code <= 0xdfff;
            const bool c1Control = code >= 0x80 && code <= 0x9f;
            wellFormed = !overlong && !surrogate && code <= 0x10ffff && !c1Control;
        }
        if (!wellFormed) {
            escapeByte(c);
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace common
