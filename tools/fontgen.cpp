// Turns the glyph drawings in resources/fonts/small.txt and large.txt into gfx/Fonts.cpp.
// The drawings mark only the strokes; the shade border around them is computed here, so a
// glyph cannot end up with a stroke that lacks its outline or with a stray shade pixel.
//
// Usage: fontgen <small.txt> <large.txt> <Fonts.cpp>
//
// Drawing format: a line "glyph <code> <name>" starts a glyph; exactly one row per cell row
// follows, one character per cell column: '#' a stroke, '.' empty. Outside a glyph, empty lines
// and lines starting with '#' are comments. Glyphs must come in code order from 35 to 128.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kFirstCode = 35;
constexpr int kLastCode = 128;

struct FontShape {
    const char* arrayName;
    const char* rowsName;
    int width;  // drawn columns; the row word always has eight digits
    int height; // rows, one word each
};

struct Glyph {
    int code = 0;
    std::string name;
    std::vector<std::string> rows;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    std::cerr << "fontgen: " << where << ": " << what << '\n';
    std::exit(1);
}

std::vector<Glyph> ReadDrawings(const std::string& path, const FontShape& shape)
{
    std::ifstream in(path);
    if (!in) {
        Fail(path, "cannot open");
    }
    std::vector<Glyph> glyphs;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string where = path + ":" + std::to_string(lineNo);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream header(line);
        std::string keyword;
        Glyph glyph;
        if (!(header >> keyword >> glyph.code) || keyword != "glyph") {
            Fail(where, "expected \"glyph <code> <name>\"");
        }
        std::getline(header >> std::ws, glyph.name);
        const int expected = kFirstCode + static_cast<int>(glyphs.size());
        if (glyph.code != expected) {
            Fail(where, "expected glyph " + std::to_string(expected));
        }
        for (int r = 0; r < shape.height; ++r) {
            ++lineNo;
            const std::string rowWhere = path + ":" + std::to_string(lineNo);
            std::string row;
            if (!std::getline(in, row)) {
                Fail(rowWhere, "glyph cut short");
            }
            if (static_cast<int>(row.size()) != shape.width) {
                Fail(rowWhere, "row must be " + std::to_string(shape.width) + " cells wide");
            }
            for (int k = 0; k < shape.width; ++k) {
                if (row[k] != '#' && row[k] != '.') {
                    Fail(rowWhere, "cells are '#' or '.'");
                }
                const bool onRing =
                    r == 0 || r == shape.height - 1 || k == 0 || k == shape.width - 1;
                if (row[k] == '#' && onRing) {
                    Fail(rowWhere, "a stroke on the cell edge leaves no room for its border");
                }
            }
            glyph.rows.push_back(row);
        }
        glyphs.push_back(glyph);
    }
    if (glyphs.size() != kLastCode - kFirstCode + 1) {
        Fail(path,
             "expected glyphs " + std::to_string(kFirstCode) + " to " + std::to_string(kLastCode));
    }
    return glyphs;
}

// Stroke cells become 2; every other cell next to a stroke (left, right, above, below)
// becomes 1. Diagonal neighbours stay 0, which keeps the outline one pixel thin.
std::vector<uint32_t> RowWords(const Glyph& glyph, const FontShape& shape)
{
    auto stroke = [&](int r, int k) {
        return r >= 0 && r < shape.height && k >= 0 && k < shape.width && glyph.rows[r][k] == '#';
    };
    std::vector<uint32_t> words;
    for (int r = 0; r < shape.height; ++r) {
        uint32_t word = 0;
        for (int k = 0; k < 8; ++k) {
            uint32_t cell = 0;
            if (stroke(r, k)) {
                cell = 2;
            } else if (stroke(r - 1, k) || stroke(r + 1, k) || stroke(r, k - 1) ||
                       stroke(r, k + 1)) {
                cell = 1;
            }
            word = (word << 4) | cell;
        }
        words.push_back(word);
    }
    return words;
}

void WriteFont(std::ostream& out, const std::vector<Glyph>& glyphs, const FontShape& shape)
{
    out << "const uint32_t " << shape.arrayName << "[kGlyphCount][" << shape.rowsName << "] = {\n";
    for (const Glyph& glyph : glyphs) {
        out << "    {";
        const std::vector<uint32_t> words = RowWords(glyph, shape);
        for (size_t i = 0; i < words.size(); ++i) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(words[i]));
            out << (i == 0 ? "" : ", ") << hex;
        }
        out << "}, // " << glyph.code << ' ' << glyph.name << '\n';
    }
    out << "};\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: fontgen <small.txt> <large.txt> <Fonts.cpp>\n";
        return 2;
    }
    const FontShape small{"kSmallFont", "kSmallRows", 7, 9};
    const FontShape large{"kLargeFont", "kLargeRows", 8, 12};
    const std::vector<Glyph> smallGlyphs = ReadDrawings(argv[1], small);
    const std::vector<Glyph> largeGlyphs = ReadDrawings(argv[2], large);

    std::ostringstream out;
    out << "// Generated by tools/fontgen from resources/fonts/small.txt and "
           "resources/fonts/large.txt;\n"
           "// edit the drawings and rerun it rather than editing this file.\n"
           "// One glyph per line, character codes 35 to 128; cells: 0 leave, 1 shade, 2 main.\n"
           "#include \"gfx/Fonts.h\"\n\n"
           "namespace gfx {\n\n"
           "// clang-format off\n";
    WriteFont(out, smallGlyphs, small);
    out << '\n';
    WriteFont(out, largeGlyphs, large);
    out << "// clang-format on\n\n"
           "} // namespace gfx\n";

    std::ofstream file(argv[3]);
    file << out.str();
    if (!file.flush()) {
        Fail(argv[3], "cannot write");
    }
    return 0;
}
