// The files of resources/bitmaps/ as byte arrays; the definitions are generated at build time
// by EmbedFiles.cmake. Used by Bitmaps.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace resources {

struct EmbeddedFile {
    const char* name; // file name without folder, e.g. "bitmap109.bmp"
    const uint8_t* data;
    size_t size;
};

std::span<const EmbeddedFile> EmbeddedFiles();

} // namespace resources
