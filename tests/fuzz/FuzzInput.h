// A cursor over a fuzzer's input: numbers and byte strings taken from the front, zeros once it
// runs dry, so every input, however short, is a complete case. Also the check that stops a run
// with a message (assert is off in the optimised fuzz build).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t remaining() const { return size_ - pos_; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }

    // Mostly small values around the figure's home ground, now and then any 32-bit value, so
    // that both clipping at the edges and the arithmetic of extreme arguments get exercised.
    int coordinate()
    {
        const uint8_t kind = byte();
        if (kind < 0xF0) {
            return static_cast<int>(static_cast<int8_t>(byte())) - 8 + (kind & 0x3F);
        }
        return static_cast<int32_t>(u32());
    }

    // Copies up to n bytes into out (zero-filled past the input's end); returns how many came
    // from the input.
    size_t bytes(void* out, size_t n)
    {
        const size_t take = n < remaining() ? n : remaining();
        std::memcpy(out, data_ + pos_, take);
        std::memset(static_cast<uint8_t*>(out) + take, 0, n - take);
        pos_ += take;
        return take;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Reports a broken property and aborts, so that libFuzzer saves the input as a crash.
[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void Check(bool ok, const char* what)
{
    if (!ok) {
        Fail(what);
    }
}

} // namespace fuzz
