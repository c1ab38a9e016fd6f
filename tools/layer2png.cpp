// layer2png: writes what a PixelLayer holds to a PNG file, to look at drawing results.
//   layer2png selftest OUT.png [WIDTH HEIGHT]   the self-test page on a black layer (240 x 268)
//   layer2png raw IN WIDTH HEIGHT OUT.png       a raw dump: WIDTH x HEIGHT little-endian RGB565
#include "gfx/DrawingArea.h"
#include "gfx/PixelLayer.h"
#include "tools/PngWriter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Hands back exit status 2 so that main can return the call directly; failures to read or write a
// file give 1 instead.
int Usage()
{
    std::fprintf(stderr, "usage: layer2png selftest OUT.png [WIDTH HEIGHT]\n"
                         "       layer2png raw IN WIDTH HEIGHT OUT.png\n");
    return 2;
}

// Accepts a whole decimal number from 1 to 16384 and leaves value untouched otherwise, so main's
// default size survives a refusal.
bool ParseSize(const char* text, int& value)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // end == text means no digits were found, and a nonzero *end means trailing characters, as in
    // "240px". A number too large for long comes back as LONG_MAX and fails the upper limit.
    if (end == text || *end != 0 || v <= 0 || v > 16384) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

int Write(const gfx::PixelLayer& layer, const std::string& path)
{
    if (!tools::WriteFile(path, tools::LayerToPng(layer))) {
        std::fprintf(stderr, "layer2png: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    int width = gfx::kDrawingWidth;
    int height = gfx::kDrawingHeight;
    // The size is given whole or not at all: a width without a height makes argc 4 and ends in the
    // usage text.
    if (mode == "selftest" && (argc == 3 || argc == 5)) {
        if (argc == 5 && (!ParseSize(argv[3], width) || !ParseSize(argv[4], height))) {
            return Usage();
        }
        std::vector<uint16_t> pixels(static_cast<size_t>(width) * height, 0);
        gfx::PixelLayer layer;
        (void)layer.init(width, height, pixels.data());
        layer.selfTest();
        return Write(layer, argv[2]);
    }
    if (mode == "raw" && argc == 6) {
        if (!ParseSize(argv[3], width) || !ParseSize(argv[4], height)) {
            return Usage();
        }
        std::ifstream in(argv[2], std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
        const size_t need = 2 * static_cast<size_t>(width) * height;
        // The iterators read the stream buffer directly and leave the stream's flags alone, so
        // this catches a failed open, which sets failbit without eofbit.
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "layer2png: cannot read %s\n", argv[2]);
            return 1;
        }
        // Only a short file is refused; bytes beyond need are ignored. At 240 x 268, need is
        // 128640.
        if (bytes.size() < need) {
            std::fprintf(stderr, "layer2png: %s holds %zu bytes, %d x %d needs %zu\n", argv[2],
                         bytes.size(), width, height, need);
            return 1;
        }
        std::vector<uint16_t> pixels(need / 2);
        for (size_t i = 0; i < pixels.size(); ++i) {
            // Low byte first, whatever the host's byte order: the bytes 00 F8 become 0xF800, full
            // red.
            pixels[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        gfx::PixelLayer layer;
        (void)layer.init(width, height, pixels.data());
        return Write(layer, argv[5]);
    }
    return Usage();
}
