// make_bitmaps: generates the program's bitmap resources into resources/bitmaps/ (the folder is
// the first argument, default "resources/bitmaps"). The files are committed; run this again only
// when a picture changes.
//
//   bitmap109.bmp    the pitch spiral, 218 x 232, 4 bits
//   bitmap110.bmp    the cent-meter scale, 17 x 207, 4 bits
//   bitmap114.bmp    four 16 x 16 button images, 64 x 16, 4 bits
//   icon130_16.bmp   the program icon, 8 bits; icon130_32.bmp, 4 bits; icon130_256.png, 4 bits
//
// The spiral's semitone ticks are placed with the spiral view's own integer geometry (notePoint),
// so that the line passes within a pixel of every slot the view hit-tests and rings.
//
// Sections: ---- Files ---- Drawing ---- Spiral ---- Scale and buttons ---- Icon ---- main
#include "analysis/Trig.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- Files ------------------------------------------------------------------------------------

struct Rgb {
    uint8_t r, g, b;
};

// An indexed image, top row first.
struct Indexed {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> index;
    std::vector<Rgb> palette;
    uint8_t& at(int x, int y) { return index[static_cast<size_t>(y) * width + x]; }
};

Indexed MakeIndexed(int w, int h, std::vector<Rgb> palette)
{
    Indexed im;
    im.width = w;
    im.height = h;
    im.index.assign(static_cast<size_t>(w) * h, 0);
    im.palette = std::move(palette);
    return im;
}

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void PutBe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back((v >> s) & 0xFF);
    }
}

// A BI_RGB bottom-up BMP of 4 or 8 bits per pixel.
std::vector<uint8_t> EncodeBmp(const Indexed& im, int bits)
{
    const uint32_t colours = 1u << bits;
    const uint32_t stride = ((bits * im.width + 31) / 32) * 4;
    const uint32_t offset = 14 + 40 + 4 * colours;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + stride * im.height);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, im.width);
    Put32(out, im.height);
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, 0);
    Put32(out, stride * im.height);
    Put32(out, 2835); // 72 dpi
    Put32(out, 2835);
    Put32(out, colours);
    Put32(out, 0);
    for (uint32_t i = 0; i < colours; ++i) {
        const Rgb c = i < im.palette.size() ? im.palette[i] : Rgb{0, 0, 0};
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = im.height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < im.width; ++x) {
            const uint8_t v = im.index[static_cast<size_t>(y) * im.width + x];
            if (bits == 8) {
                row[x] = v;
            } else {
                row[x / 2] |= (x & 1) ? (v & 0x0F) : static_cast<uint8_t>(v << 4);
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

uint32_t Crc32(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
    }
    return ~c;
}

void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    PutBe32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBe32(out, Crc32(body.data(), body.size()));
}

// A 4-bit palette PNG; the zlib stream uses stored (uncompressed) blocks, which keeps the
// encoder a few lines long.
std::vector<uint8_t> EncodePng4(const Indexed& im)
{
    std::vector<uint8_t> raw;
    const int stride = (im.width + 1) / 2;
    for (int y = 0; y < im.height; ++y) {
        raw.push_back(0); // filter: none
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < im.width; ++x) {
            const uint8_t v = im.index[static_cast<size_t>(y) * im.width + x];
            row[x / 2] |= (x & 1) ? (v & 0x0F) : static_cast<uint8_t>(v << 4);
        }
        raw.insert(raw.end(), row.begin(), row.end());
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        Put16(z, static_cast<uint32_t>(n));
        Put16(z, static_cast<uint32_t>(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
        if (last) {
            break;
        }
    }
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(z, b << 16 | a);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    PutBe32(ihdr, im.width);
    PutBe32(ihdr, im.height);
    ihdr.insert(ihdr.end(), {4, 3, 0, 0, 0}); // 4 bits, palette, deflate, no filter, no interlace
    PngChunk(out, "IHDR", ihdr);
    std::vector<uint8_t> plte;
    for (size_t i = 0; i < 16; ++i) {
        const Rgb c = i < im.palette.size() ? im.palette[i] : Rgb{0, 0, 0};
        plte.insert(plte.end(), {c.r, c.g, c.b});
    }
    PngChunk(out, "PLTE", plte);
    PngChunk(out, "IDAT", z);
    PngChunk(out, "IEND", {});
    return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "make_bitmaps: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// ---- Drawing ----------------------------------------------------------------------------------

// Pixel (i, j) covers [i - 0.5, i + 0.5] x [j - 0.5, j + 0.5]: integer coordinates are pixel
// centres. Shapes are point sets given by a predicate; coverage is sampled 5 x 5 per pixel.
using Shape = std::function<bool(double x, double y)>;

std::vector<double> Coverage(int w, int h, const Shape& inside)
{
    constexpr int n = 5;
    std::vector<double> cov(static_cast<size_t>(w) * h, 0.0);
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            int hits = 0;
            for (int sj = 0; sj < n; ++sj) {
                for (int si = 0; si < n; ++si) {
                    hits += inside(i - 0.5 + (si + 0.5) / n, j - 0.5 + (sj + 0.5) / n);
                }
            }
            cov[static_cast<size_t>(j) * w + i] = hits / double(n * n);
        }
    }
    return cov;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::fmax(0, std::fmin(1, t));
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

struct Segment {
    double ax, ay, bx, by;
};

// Stroke letters in a 6 x 10 box (y down), as polylines.
using Polyline = std::vector<std::array<double, 2>>;

Polyline Arc(double cx, double cy, double rx, double ry, double fromDeg, double toDeg)
{
    Polyline p;
    const int steps = 24;
    for (int k = 0; k <= steps; ++k) {
        const double t = (fromDeg + (toDeg - fromDeg) * k / steps) * M_PI / 180.0;
        p.push_back({cx + rx * std::cos(t), cy - ry * std::sin(t)});
    }
    return p;
}

Polyline Join(Polyline a, const Polyline& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Polyline> LetterStrokes(char c)
{
    switch (c) {
    case 'C':
        return {Arc(3, 5, 3, 5, 40, 320)};
    case 'D':
        return {Join(Join({{0, 10}, {0, 0}, {2.5, 0}}, Arc(2.5, 5, 3.5, 5, 90, -90)), {{0, 10}})};
    case 'E':
        return {{{6, 0}, {0, 0}, {0, 10}, {6, 10}}, {{0, 5}, {4.5, 5}}};
    case 'F':
        return {{{6, 0}, {0, 0}, {0, 10}}, {{0, 5}, {4.5, 5}}};
    case 'G':
        return {Join(Arc(3, 5, 3, 5, 40, 360), {{3.5, 5}})};
    case 'A':
        return {{{0, 10}, {3, 0}, {6, 10}}, {{1.1, 6.5}, {4.9, 6.5}}};
    case 'B':
        return {Join(Join({{0, 5}, {3.5, 5}}, Arc(3.5, 2.5, 2.5, 2.5, -90, 90)), {{0, 0}, {0, 10}}),
                Join(Join({{0, 5}, {3.6, 5}}, Arc(3.6, 7.5, 2.4, 2.5, 90, -90)), {{0, 10}})};
    default:
        return {};
    }
}

// The letter's strokes as segments, the box centred on (cx, cy).
void AddLetter(std::vector<Segment>& out, char c, double cx, double cy)
{
    for (const Polyline& p : LetterStrokes(c)) {
        for (size_t k = 1; k < p.size(); ++k) {
            out.push_back(Segment{cx - 3 + p[k - 1][0], cy - 5 + p[k - 1][1], cx - 3 + p[k][0],
                                  cy - 5 + p[k][1]});
        }
    }
}

bool NearAny(const std::vector<Segment>& segments, double x, double y, double halfWidth)
{
    for (const Segment& s : segments) {
        if (SegmentDistance(x, y, s.ax, s.ay, s.bx, s.by) <= halfWidth) {
            return true;
        }
    }
    return false;
}

// ---- Spiral -----------------------------------------------------------------------------------

// The spiral view's notePoint at extra radius 0 for slot offset (note - base), with the view
// centred at (cx, cy): 16.16 octaves, radius 39 + 22 px per octave, angle from the Q31 tables.
std::array<int, 2> NotePoint(float offset, int cx, int cy)
{
    const int32_t t = static_cast<int32_t>(offset * 65536.0f);
    const int32_t q = t / 12;
    const int32_t r = 39 + (((105 - 39) * q / 3) >> 16);
    const uint32_t a =
        ((1u << 28) - (static_cast<uint32_t>(q) & 0xFFFFu) * (1u << 14)) & 0x3FFFFFFFu;
    const int32_t phase = static_cast<int32_t>(a);
    const int x = cx + (((analysis::CosQ31(phase) >> 16) * r) >> 15);
    const int y = cy - (((analysis::SinQ31(phase) >> 16) * r) >> 15);
    return {x, y};
}

// Spiral geometry in image pixels: centre, radius at the start, growth per turn, turns.
struct SpiralGeometry {
    double cx, cy, inner, perTurn, turns;
};

// True within halfWidth of the spiral r = inner + perTurn * (angle clockwise from twelve) / turn.
bool OnSpiral(const SpiralGeometry& g, double x, double y, double halfWidth)
{
    const double dx = x - g.cx, dy = y - g.cy;
    const double rho = std::hypot(dx, dy);
    double turn = std::atan2(dx, -dy) / (2 * M_PI);
    if (turn < 0) {
        turn += 1;
    }
    for (int k = 0; k <= static_cast<int>(g.turns); ++k) {
        const double u = turn + k;
        if (u > g.turns + 1e-9) {
            break;
        }
        if (std::fabs(rho - (g.inner + g.perTurn * u)) <= halfWidth) {
            return true;
        }
    }
    return false;
}

// Radial ticks across the line at every semitone, each centred on its slot point.
std::vector<Segment> Ticks(const std::vector<std::array<double, 2>>& at, double halfLength)
{
    std::vector<Segment> ticks;
    for (size_t i = 0; i < at.size(); ++i) {
        const double angle = 2 * M_PI * static_cast<double>(i) / 12.0;
        const double ux = std::sin(angle), uy = -std::cos(angle);
        ticks.push_back(Segment{at[i][0] - halfLength * ux, at[i][1] - halfLength * uy,
                                at[i][0] + halfLength * ux, at[i][1] + halfLength * uy});
    }
    return ticks;
}

constexpr Rgb kOrange{206, 99, 0};

Rgb Scaled(Rgb c, double f)
{
    return Rgb{static_cast<uint8_t>(std::lround(c.r * f)),
               static_cast<uint8_t>(std::lround(c.g * f)),
               static_cast<uint8_t>(std::lround(c.b * f))};
}

// Black, the orange, three darker oranges for the smoothed edges, white, grey, teal, then the
// rest of a plain 16-colour set.
std::vector<Rgb> Palette16()
{
    return {{0, 0, 0},
            kOrange,
            Scaled(kOrange, 0.75),
            Scaled(kOrange, 0.5),
            Scaled(kOrange, 0.25),
            {255, 255, 255},
            {128, 128, 128},
            {0, 128, 128},
            {128, 0, 0},
            {0, 128, 0},
            {128, 128, 0},
            {0, 0, 128},
            {128, 0, 128},
            {192, 192, 192},
            {255, 0, 0},
            {0, 0, 255}};
}

// Coverage to the orange shades 1 (full) .. 4 (faint) of Palette16, 0 for none.
uint8_t OrangeShade(double cov)
{
    if (cov >= 0.7) {
        return 1;
    }
    if (cov >= 0.45) {
        return 2;
    }
    if (cov >= 0.2) {
        return 3;
    }
    return cov >= 0.06 ? 4 : 0;
}

Indexed SpiralBitmap()
{
    constexpr int kWidth = 218, kHeight = 232;
    // The view draws the image at (centre x - 121, centre y - 128): its slots are at the
    // image's (121, 128) + notePoint offsets, the spiral's own centre one pixel left of that.
    const SpiralGeometry g{120, 128, 39, 22, 3};
    std::vector<std::array<double, 2>> slots;
    for (int i = 0; i <= 36; ++i) {
        const auto p = NotePoint(static_cast<float>(i), 121, 128);
        slots.push_back({double(p[0]), double(p[1])});
    }
    const std::vector<Segment> ticks = Ticks(slots, 4.0);

    // Letters: C beside the inner start and outside the outer end, left of where the view puts
    // the octave digits; D .. B 12 px outside the outer turn at their pitch-class angles.
    std::vector<Segment> letters;
    AddLetter(letters, 'C', 116, 102);
    AddLetter(letters, 'C', 116, 9);
    const struct {
        char letter;
        double degrees;
    } outer[] = {{'D', 60}, {'E', 120}, {'F', 150}, {'G', 210}, {'A', 270}, {'B', 330}};
    for (const auto& l : outer) {
        const double r = g.inner + g.perTurn * (2 + l.degrees / 360.0) + 12;
        const double t = l.degrees * M_PI / 180.0;
        AddLetter(letters, l.letter, g.cx + r * std::sin(t), g.cy - r * std::cos(t));
    }

    const std::vector<double> cov = Coverage(kWidth, kHeight, [&](double x, double y) {
        return OnSpiral(g, x, y, 0.9) || NearAny(ticks, x, y, 0.7) || NearAny(letters, x, y, 0.75);
    });
    Indexed im = MakeIndexed(kWidth, kHeight, Palette16());
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            im.at(x, y) = OrangeShade(cov[static_cast<size_t>(y) * kWidth + x]);
        }
    }
    im.at(120, 128) = 1; // the centre dot
    return im;
}

// ---- Scale and buttons ------------------------------------------------------------------------

Indexed CentScaleBitmap()
{
    constexpr uint8_t kWhite = 5, kGrey = 6;
    Indexed im = MakeIndexed(17, 207, Palette16());
    for (int y = 3; y <= 204; ++y) {
        im.at(13, y) = kWhite;
        im.at(14, y) = kWhite;
        im.at(15, y) = kGrey;
    }
    for (int top : {3, 103, 203}) {
        for (int y = top; y <= top + 1; ++y) {
            for (int x = 5; x <= 14; ++x) {
                im.at(x, y) = kWhite;
            }
        }
    }
    for (int y = 13; y <= 193; y += 10) {
        if (y == 103) {
            continue;
        }
        for (int x = 10; x <= 14; ++x) {
            im.at(x, y) = kWhite;
        }
    }
    return im;
}

// Four 16 x 16 buttons: pause (two teal bars), a white cross, two unused (black).
Indexed ButtonsBitmap()
{
    constexpr uint8_t kWhite = 5, kTeal = 7;
    Indexed im = MakeIndexed(64, 16, Palette16());
    for (int y = 3; y <= 12; ++y) {
        for (int x : {4, 5, 6, 9, 10, 11}) {
            im.at(x, y) = kTeal;
        }
    }
    for (int k = 3; k <= 12; ++k) {
        for (int d = 0; d <= 1; ++d) {
            im.at(16 + k, std::min(12, k + d)) = kWhite;
            im.at(16 + 15 - k, std::min(12, k + d)) = kWhite;
        }
    }
    return im;
}

// ---- Icon -------------------------------------------------------------------------------------

// The orange spiral with semitone ticks on black, size x size, in `levels` shades of orange
// (palette index k = orange * k / (levels - 1)).
Indexed IconBitmap(int size, int levels)
{
    const double s = size / 32.0;
    const SpiralGeometry g{size / 2.0 - 0.5, size / 2.0 - 0.5, 3.2 * s, 4.2 * s, 3};
    std::vector<std::array<double, 2>> slots;
    for (int i = 0; i <= 36; ++i) {
        const double u = i / 12.0, t = 2 * M_PI * u, r = g.inner + g.perTurn * u;
        slots.push_back({g.cx + r * std::sin(t), g.cy - r * std::cos(t)});
    }
    const std::vector<Segment> ticks = Ticks(slots, 0.9 * s);
    const double half = std::max(0.5, 0.55 * s);
    const std::vector<double> cov = Coverage(size, size, [&](double x, double y) {
        return OnSpiral(g, x, y, half) || NearAny(ticks, x, y, 0.3 * s + 0.2);
    });
    std::vector<Rgb> palette;
    for (int k = 0; k < levels; ++k) {
        palette.push_back(Scaled(kOrange, k / double(levels - 1)));
    }
    Indexed im = MakeIndexed(size, size, palette);
    for (size_t i = 0; i < cov.size(); ++i) {
        im.index[i] =
            static_cast<uint8_t>(std::lround(std::min(1.0, cov[i] * 1.25) * (levels - 1)));
    }
    return im;
}

} // namespace

// ---- main -------------------------------------------------------------------------------------

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "resources/bitmaps";
    analysis::BuildTrigTables();
    bool ok = WriteFile(dir + "/bitmap109.bmp", EncodeBmp(SpiralBitmap(), 4));
    ok = WriteFile(dir + "/bitmap110.bmp", EncodeBmp(CentScaleBitmap(), 4)) && ok;
    ok = WriteFile(dir + "/bitmap114.bmp", EncodeBmp(ButtonsBitmap(), 4)) && ok;
    ok = WriteFile(dir + "/icon130_16.bmp", EncodeBmp(IconBitmap(16, 256), 8)) && ok;
    ok = WriteFile(dir + "/icon130_32.bmp", EncodeBmp(IconBitmap(32, 16), 4)) && ok;
    ok = WriteFile(dir + "/icon130_256.png", EncodePng4(IconBitmap(256, 16))) && ok;
    return ok ? 0 : 1;
}
