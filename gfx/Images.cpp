// The built-in packed RGB images, computed at compile time: the self-test logo is a dot-matrix
// wordmark, the calibrate icon a table of lit spans.
#include "gfx/Images.h"

#include <array>

namespace gfx {

namespace {

template <int W, int H> using Packed = std::array<uint8_t, 12 + 3 * W * H>;

template <int W, int H> constexpr void PutHeader(Packed<W, H>& out)
{
    const uint32_t words[3] = {static_cast<uint32_t>(W), static_cast<uint32_t>(H), 3};
    for (int i = 0; i < 3; ++i) { // little-endian
        for (int b = 0; b < 4; ++b) {
            out[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
        }
    }
}

template <int W, int H> constexpr void PutRgb(Packed<W, H>& out, int x, int y, int r, int g, int b)
{
    const int at = 12 + 3 * (x + y * W);
    out[at] = static_cast<uint8_t>(r);
    out[at + 1] = static_cast<uint8_t>(g);
    out[at + 2] = static_cast<uint8_t>(b);
}

// ---- Logo: "Zarvio" in 5 x 7 dots of 6 x 6 pixels, orange to yellow on deep blue ----------

// clang-format off
constexpr const char* kWordmark[7] = {
    "##### ..... ..... ..... ..#.. .....",
    "....# ..... ..... ..... ..... .....",
    "...#. .###. #.##. #...# .##.. .###.",
    "..#.. ....# ##..# #...# ..#.. #...#",
    ".#... .#### #.... #...# ..#.. #...#",
    "#.... #...# #.... .#.#. ..#.. #...#",
    "##### .#### #.... ..#.. .###. .###.",
};
// clang-format on
constexpr int kDot = 6;
constexpr int kWordmarkColumns = 35; // 6 letters of 5 dots with 5 one-dot gaps
constexpr int kLeft = (kLogoWidth - kWordmarkColumns * kDot) / 2;
constexpr int kTop = (kLogoHeight - 7 * kDot) / 2;

constexpr Packed<kLogoWidth, kLogoHeight> MakeLogo()
{
    Packed<kLogoWidth, kLogoHeight> out{};
    PutHeader<kLogoWidth, kLogoHeight>(out);
    for (int y = 0; y < kLogoHeight; ++y) {
        for (int x = 0; x < kLogoWidth; ++x) {
            // Background: a vertical blue gradient with a faint scan line every third row.
            int r = 0;
            int g = 8 + y / 4;
            int b = 64 - y + (y % 3 == 0 ? 10 : 0);
            const int col = (x - kLeft) / kDot;
            const int row = (y - kTop) / kDot;
            if (x >= kLeft && y >= kTop && col < kWordmarkColumns && row < 7 &&
                kWordmark[row][col] == '#') {
                // A round dot in its cell: odd offsets -5..5 from the centre, radius^2 <= 26.
                const int dx = 2 * ((x - kLeft) % kDot) - 5;
                const int dy = 2 * ((y - kTop) % kDot) - 5;
                if (dx * dx + dy * dy <= 26) {
                    r = 230 + 25 * (x - kLeft) / (kWordmarkColumns * kDot);
                    g = 100 + 140 * (x - kLeft) / (kWordmarkColumns * kDot);
                    b = 16;
                    if (dx <= -1 && dy <= -1 && dx * dx + dy * dy <= 10) { // glint, top-left
                        r = 255;
                        g = 250;
                        b = 200;
                    }
                }
            }
            PutRgb<kLogoWidth, kLogoHeight>(out, x, y, r, g, b);
        }
    }
    return out;
}

// ---- Calibrate icon: lit columns first..last per row, up to two spans a row ----------------

struct Span {
    int row, first, last;
};
// clang-format off
constexpr Span kIconSpans[] = {
    {2, 6, 6},
    {3, 5, 6},
    {4, 4, 6},
    {5, 3, 8},
    {6, 2, 10},
    {7, 3, 10},
    {8, 4, 6}, {8, 9, 11},
    {9, 5, 6}, {9, 10, 11},
    {10, 6, 6}, {10, 11, 11},
    {11, 11, 11},
    {12, 11, 11},
    {13, 11, 11},
};
// clang-format on

constexpr Packed<kIconWidth, kIconHeight> MakeIcon()
{
    Packed<kIconWidth, kIconHeight> out{}; // black
    PutHeader<kIconWidth, kIconHeight>(out);
    for (const Span& s : kIconSpans) {
        for (int x = s.first; x <= s.last; ++x) {
            PutRgb<kIconWidth, kIconHeight>(out, x, s.row, 254, 254, 79);
        }
    }
    return out;
}

constexpr Packed<kLogoWidth, kLogoHeight> kLogoBytes = MakeLogo();
constexpr Packed<kIconWidth, kIconHeight> kIconBytes = MakeIcon();

template <size_t N> constexpr PackedImage Describe(const std::array<uint8_t, N>& bytes)
{
    auto word = [&](int i) {
        return static_cast<int>(bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                                static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
    };
    return PackedImage{bytes.data(), N, word(0), word(1), bytes.data() + 12};
}

constexpr PackedImage kLogo = Describe(kLogoBytes);
constexpr PackedImage kIcon = Describe(kIconBytes);

} // namespace

const PackedImage& LogoImage()
{
    return kLogo;
}

const PackedImage& CalibrateIcon()
{
    return kIcon;
}

} // namespace gfx
