// The program's output stream: two blocks circulate through an output device; each finished
// block is refilled at once, from the device's context, with the data the engine handed over or
// with the last sample repeated. submit waits until its data has been taken, so the engine's
// synthesis runs at the device's pace. The two auto-reset events are the only synchronisation
// between the engine thread (open, submit, pause, resume, close, the read-outs) and refill.
#pragma once

#include "platform/Clock.h"
#include "platform/OutputDevice.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

class SoundOut {
public:
    static constexpr uint32_t kSubmitWaitMs = 1000;

    SoundOut() = default;
    SoundOut(platform::Clock& clock, platform::OutputDevice& device) { attach(clock, device); }
    ~SoundOut() { close(); }
    SoundOut(const SoundOut&) = delete;
    SoundOut& operator=(const SoundOut&) = delete;

    // Before open.
    void attach(platform::Clock& clock, platform::OutputDevice& device);

    // 0, or the device's code from opening (nothing else changed). The engine passes
    // (22050, 4410). blockLen >= 1.
    int open(uint32_t rate, uint32_t blockLen);
    // Hands over n >= 1 samples (at most blockLen are taken) and waits up to 1000 ms until they
    // are taken; samples must stay unchanged until it returns. blockLen, or 0 when not open.
    int submit(const int16_t* samples, uint32_t n);
    void pause();
    // Restarts the device and writes both blocks again (a block it still holds is refused).
    void resume();
    void close();

    uint32_t blockLength() const { return blockLen; }
    uint32_t sampleRate() const { return rate; }
    // "nSndoutUnderflow = %ld\nnSndoutWrite = %ld\nLen = %ld\nWaitFail = %d" when open, else
    // "Sndout not initialized or already closed"; into text (size bytes, NUL-terminated).
    int formatStats(char* text, size_t size) const;
    std::string formatStats() const;

    bool opened() const { return isOpen.load(); }
    uint32_t underflowCount() const { return nSndoutUnderflow.load(); }
    uint32_t writeCount() const { return nSndoutWrite.load(); }
    uint32_t pendingLength() const { return Len.load(); }
    int32_t waitFailCount() const { return WaitFail.load(); }
    int16_t heldSample() const { return lastSample.load(); }

private:
    static void onDone(void* context, platform::OutputBlock& block);
    void refill();
    void clearState();

    platform::Clock* clock = nullptr;
    platform::OutputDevice* driver = nullptr;

    std::unique_ptr<platform::Event> dataReady; // set by submit: data waits
    std::unique_ptr<platform::Event> consumed;  // set by refill: the waiting data was copied
    bool device = false;                        // the output device is open
    platform::OutputBlock blocks[2];
    std::vector<int16_t> blockData[2];
    std::atomic<uint32_t> current{0}; // the block the next completion refers to
    std::atomic<int16_t> lastSample{0};
    std::atomic<const int16_t*> source{nullptr};
    std::atomic<uint32_t> Len{0};
    uint32_t blockLen = 0;
    std::atomic<uint32_t> nSndoutUnderflow{0};
    std::atomic<uint32_t> nSndoutWrite{0};
    std::atomic<bool> isOpen{false};

    uint32_t rate = 0;
    std::atomic<int32_t> WaitFail{0}; // never reset
};

// The program-wide output stream.
SoundOut& TheSoundOut();

} // namespace audio
