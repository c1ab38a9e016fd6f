// The program's output stream: two blocks circulate through an output device; each finished
// block is refilled at once, from the device's context, with the data the engine handed over or
// with the last sample repeated. submit waits until its data has been taken, so the engine's
// synthesis runs at the device's pace. The two auto-reset events are the only synchronisation
// between the engine thread (open, submit, pause, resume, close, the read-outs) and refill.
//
// While nothing sounds the device is paused (standby), so that no stream feeds the sound server
// silence: idle pauses it once both blocks have played out with nothing new, and wake drops
// the blocks of held silence and restarts it for the next tone, whose first two blocks then go
// to the device at once (heard within the device's latency, not behind 0.2 to 0.4 s of held
// silence). A device that was lost (its sound server or sink went away) is closed; the next
// wake opens a new one, so tones come back after an outage. While the stream is open without
// a device, submit takes its samples at their playing pace, unheard.
#pragma once

#include "services/Clock.h"
#include "services/OutputDevice.h"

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
    SoundOut(services::Clock& clock, services::OutputDevice& device) { attach(clock, device); }
    ~SoundOut() { close(); }
    SoundOut(const SoundOut&) = delete;
    SoundOut& operator=(const SoundOut&) = delete;

    // Before open.
    void attach(services::Clock& clock, services::OutputDevice& device);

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

    // Nothing sounds: pauses the device once both blocks have come back with no new data (or
    // none was written since a wake). Engine thread.
    void idle();
    // Pauses the device now, whatever it still plays. Engine thread.
    void standby();
    // A tone begins: restarts the device from standby with nothing queued, or opens a new one
    // when there is none (lost, or never opened since). 0, or the device's code (the stream
    // then stays without a device and submit keeps the pace). Engine thread.
    int wake();
    // The output device's words for its last failure (empty when it said nothing).
    std::string lastErrorText() const { return driver ? driver->lastErrorText() : std::string(); }
    // The device is open and not in standby.
    bool awake() const { return device && !standing; }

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
    static void onDone(void* context, services::OutputBlock& block);
    void refill(services::OutputBlock& block);
    void clearState();
    void closeDevice();
    // Writes samples into a block the device does not hold and queues it (after a wake).
    void writeDirect(uint32_t b, const int16_t* samples, uint32_t n);

    services::Clock* clock = nullptr;
    services::OutputDevice* driver = nullptr;

    std::unique_ptr<services::Event> dataReady; // set by submit: data waits
    std::unique_ptr<services::Event> consumed;  // set by refill: the waiting data was copied
    bool device = false;                        // the output device is open
    services::OutputBlock blocks[2];
    std::vector<int16_t> blockData[2];
    std::atomic<uint32_t> current{0}; // the block the next completion refers to
    std::atomic<int16_t> lastSample{0};
    std::atomic<const int16_t*> source{nullptr};
    std::atomic<uint32_t> Len{0};
    uint32_t blockLen = 0;
    std::atomic<uint32_t> nSndoutUnderflow{0};
    std::atomic<uint32_t> nSndoutWrite{0};
    std::atomic<bool> isOpen{false};
    bool standing = false;                // engine thread: the device is paused between tones
    uint32_t freeBlocks = 0;              // engine thread: blocks not yet written since a wake
    std::atomic<uint32_t> idleRefills{0}; // refills without new data since the last data

    uint32_t rate = 0;
    std::atomic<int32_t> WaitFail{0}; // never reset
};

} // namespace audio
