// The output stream: two blocks circulating through the output device; see SoundOut.h.
//
// Sections:
//   ---- opening
//   ---- refills on the device's context
//   ---- handing samples over
//   ---- pause, standby and wake
//   ---- closing and statistics
#include "audio/SoundOut.h"

#include "common/ErrorCodes.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

namespace audio {

// ---------------------------------------------------------------- opening

void SoundOut::attach(services::Clock& c, services::OutputDevice& d)
{
    assert(!isOpen.load());
    clock = &c;
    driver = &d;
}

int SoundOut::open(uint32_t r, uint32_t length)
{
    assert(length >= 1);
    if (!driver || !clock)
        return common::kErrAudioNoDevice;
    if (isOpen.load())
        return common::kErrAudioAlreadyOpen;
    // 1-2. Mono 16-bit PCM at r on the default output; completions come to onDone.
    int code = driver->open(services::MonoPcm16(r), &SoundOut::onDone, this);
    if (code != 0)
        return code;
    device = true;
    // 3. Events and counters.
    driver->clearLastError();
    dataReady = clock->createEvent();
    consumed = clock->createEvent();
    blockLen = length;
    nSndoutUnderflow.store(0);
    nSndoutWrite.store(0);
    source.store(nullptr);
    Len.store(0);
    lastSample.store(0);
    // 4. Two blocks of silence: the first completions play zeros.
    for (int b = 0; b < 2; ++b) {
        blockData[b].assign(length, 0);
        blocks[b] = services::OutputBlock{};
        blocks[b].data = blockData[b].data();
        blocks[b].bufferLength = length * 2;
        blocks[b].user = static_cast<uintptr_t>(b);
    }
    // 5. Open, not in standby, nothing written since a wake.
    rate = r;
    current.store(0);
    standing = false;
    freeBlocks = 0;
    idleRefills.store(0);
    isOpen.store(true);
    // 6. Write results are ignored: a refused block is simply not played.
    (void)driver->write(blocks[0]);
    (void)driver->write(blocks[1]);
    return 0;
}

// ---------------------------------------------------------------- refills on the device's context

void SoundOut::onDone(void* context, services::OutputBlock& block)
{
    static_cast<SoundOut*>(context)->refill(block);
}

void SoundOut::refill(services::OutputBlock& block)
{
    if (!isOpen.load())
        return;
    // The device completes blocks in the order written, so this is block `current`, except
    // just after a wake, when a block may finish before the other was first written: the
    // device's word counts.
    const uint32_t b = static_cast<uint32_t>(block.user) & 1u;
    if (dataReady->tryWait()) {
        uint32_t n = Len.load();
        const int16_t* from = source.load();
        block.bufferLength = n * 2;
        if (from && n > 0)
            std::memcpy(block.data, from, size_t{n} * 2);
        if (n > 0) // without new samples the block's own sample n - 1 is held
            lastSample.store(block.data[n - 1]);
        consumed->set();
        nSndoutWrite.fetch_add(1);
        idleRefills.store(0);
    } else {
        // Underflow: hold the last value for the block's current length.
        std::fill_n(block.data, block.bufferLength / 2, lastSample.load());
        nSndoutUnderflow.fetch_add(1);
        idleRefills.fetch_add(1);
    }
    (void)driver->write(block);
    current.store(b ^ 1u, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- handing samples over

int SoundOut::submit(const int16_t* samples, uint32_t n)
{
    if (!isOpen.load())
        return 0;
    // Nothing to hand over; an empty block would only stall the stream.
    if (n == 0)
        return static_cast<int>(blockLen);
    // A lost device plays nothing and finishes nothing: it goes, and the next wake opens anew.
    if (device && driver->lost())
        closeDevice();
    if (!device || standing) {
        // No device behind the stream (or a submit without a wake): the samples are taken at their
        // pace, unheard, so that a tone lasts as long as it would have sounded.
        clock->sleep(static_cast<uint32_t>(uint64_t{n < blockLen ? n : blockLen} * 1000 / rate));
        return static_cast<int>(blockLen);
    }
    if (freeBlocks > 0) {
        // After a wake: the first two blocks go to the device at once, each straight behind
        // the other, so that the tone starts within the device's latency.
        writeDirect(2 - freeBlocks, samples, n < blockLen ? n : blockLen);
        --freeBlocks;
        return static_cast<int>(blockLen);
    }
    source.store(samples);
    Len.store(n < blockLen ? n : blockLen);
    dataReady->set();
    if (!consumed->wait(kSubmitWaitMs))
        WaitFail.fetch_add(1);
    return static_cast<int>(blockLen);
}

void SoundOut::writeDirect(uint32_t b, const int16_t* samples, uint32_t n)
{
    services::OutputBlock& block = blocks[b];
    block.bufferLength = n * 2;
    std::memcpy(block.data, samples, size_t{n} * 2);
    lastSample.store(block.data[n - 1]);
    Len.store(n);
    nSndoutWrite.fetch_add(1);
    idleRefills.store(0);
    (void)driver->write(block); // a refused block is simply not played
}

// ---------------------------------------------------------------- pause, standby and wake

void SoundOut::pause()
{
    if (isOpen.load() && device)
        (void)driver->pause();
}

void SoundOut::resume()
{
    // In standby the device stays paused until the next tone wakes it.
    if (!isOpen.load() || !device || standing)
        return;
    (void)driver->restart();
    // The blocks written since the last wake are normally still held; the refusals are
    // expected and ignored.
    for (uint32_t b = 0; b + freeBlocks < 2; ++b)
        (void)driver->write(blocks[b]);
}

void SoundOut::idle()
{
    if (!isOpen.load() || !device || standing)
        return;
    if (freeBlocks == 2 || idleRefills.load() >= 2)
        standby();
}

void SoundOut::standby()
{
    if (!isOpen.load() || !device || standing)
        return;
    (void)driver->pause();
    standing = true;
}

int SoundOut::wake()
{
    if (!isOpen.load())
        return common::kErrAudioNotOpen;
    if (device && driver->lost())
        closeDevice();
    if (device && !standing)
        return 0;
    if (!device) {
        const int code = driver->open(services::MonoPcm16(rate), &SoundOut::onDone, this);
        if (code != 0)
            return code;
        device = true;
    } else {
        // The blocks of held silence go unplayed: the tone's own come first.
        (void)driver->flush();
        (void)driver->restart();
    }
    standing = false;
    // Data handed over before the standby and never taken goes with the blocks.
    (void)dataReady->tryWait();
    (void)consumed->tryWait();
    current.store(0);
    idleRefills.store(0);
    freeBlocks = 2;
    return 0;
}

// ---------------------------------------------------------------- closing and statistics

void SoundOut::closeDevice()
{
    (void)driver->pause();
    // The device gives both blocks back before their memory goes: after its close no refill runs
    // and it refers to neither block.
    (void)driver->close();
    device = false;
    standing = false;
    freeBlocks = 0;
    // Data handed over but never taken is dropped with the blocks.
    (void)dataReady->tryWait();
    (void)consumed->tryWait();
}

void SoundOut::close()
{
    if (!isOpen.load())
        return;
    isOpen.store(false);
    if (device)
        closeDevice();
    clearState();
}

void SoundOut::clearState()
{
    for (int b = 0; b < 2; ++b) {
        blockData[b] = {};
        blocks[b] = services::OutputBlock{};
    }
    dataReady.reset();
    consumed.reset();
    current.store(0);
    lastSample.store(0);
    source.store(nullptr);
    Len.store(0);
    blockLen = 0;
    nSndoutUnderflow.store(0);
    nSndoutWrite.store(0);
}

int SoundOut::formatStats(char* text, size_t size) const
{
    if (!isOpen.load())
        return std::snprintf(text, size, "Sndout not initialized or already closed");
    return std::snprintf(
        text, size, "nSndoutUnderflow = %ld\nnSndoutWrite = %ld\nLen = %ld\nWaitFail = %d",
        static_cast<long>(nSndoutUnderflow.load()), static_cast<long>(nSndoutWrite.load()),
        static_cast<long>(Len.load()), static_cast<int>(WaitFail.load()));
}

std::string SoundOut::formatStats() const
{
    char text[200];
    formatStats(text, sizeof text);
    return text;
}

} // namespace audio
