// A general capture object: a capture device's blocks copied into a ring, each right after the
// bytes still waiting (a dropped block leaves no hole and no stale slot); the reader takes bytes
// out under the lock.
// Engine thread: configure, open, close, resync, availableBytes, read. captureTurn stores the
// completed blocks and calls the status callback: on the device's own thread as each block
// completes, where the device says so (a sound server's), so that no thread wakes in between;
// otherwise on a capture thread of this object's, every 5 ms.
#pragma once

#include "services/AudioFormat.h"
#include "services/CaptureDevice.h"
#include "services/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace audio {

class SndinDevice {
public:
    static constexpr int kStatusStored = 1;
    static constexpr int kStatusDropped = 2; // no room in the ring: capture stopped
    static constexpr int kNormalPriority = 3;
    static constexpr uint32_t kTurnMs = 5;
    static constexpr uint32_t kCloseWaitMs = 10000;

    // Called where the block was stored (the capture thread or the device's), after each
    // completed block, outside the lock.
    using StatusCallback = std::function<void(int status)>;

    SndinDevice() = default;
    SndinDevice(services::Clock& clock, services::CaptureDevice& device) { attach(clock, device); }
    ~SndinDevice();
    SndinDevice(const SndinDevice&) = delete;
    SndinDevice& operator=(const SndinDevice&) = delete;

    // Gives the object its clock and device; before the first open, never while open.
    void attach(services::Clock& clock, services::CaptureDevice& device);

    // Refused (false, nothing changed) when configured already, priority > 7, blockCount < 4,
    // blockBytes < 80, channels not 1 or 2, bits not 8 or 16, or rate not 8000, 11025, 22050
    // or 44100.
    bool configure(StatusCallback statusCallback, uint32_t priority, uint16_t blockCount,
                   uint32_t blockBytes, uint16_t channels, uint32_t rate, uint16_t bits);
    // Starts the capture thread (for a device that does not notify), allocates the ring, opens
    // the first device id that takes the format and starts capture. False if already open, not
    // configured, or nothing opens.
    bool open();
    // False when not open; otherwise ends capture and frees the ring.
    bool close();
    // Forgets the read position (the next block defines it) and restarts a capture stopped for
    // overflow.
    void resync();
    uint32_t availableBytes();
    // Copies bytes from the ring into dst; false (nothing changed) if dst is null, the ring is not
    // synchronised or fewer bytes wait.
    bool read(void* dst, uint32_t bytes);

    // The gain applied to 16-bit samples on their way into the ring, in 1/65536 (65536: none,
    // and the bytes are copied as they are). Products beyond the 16-bit limits saturate there.
    // Any thread; it applies from the next block on.
    static constexpr uint32_t kUnityGainQ16 = 65536;
    void setGainQ16(uint32_t gain) { gainQ16.store(gain, std::memory_order_relaxed); }
    uint32_t gain() const { return gainQ16.load(std::memory_order_relaxed); }

    bool isConfigured() const { return configured; }
    // A capture thread of this object's runs (open, with a device that is polled).
    bool hasThread() const { return task != nullptr; }
    // The device hands over each completed block as it completes (no 5 ms polling). Set by open.
    bool isWokenByDevice() const { return wokenByDevice; }
    const services::WaveFormat& waveFormat() const { return format; }
    uint32_t ringSize() const { return ringBytes; }
    // Priority of the capture thread now (0..7), or -1 without one (a device that notifies
    // delivers on its own thread, at its own priority).
    int threadPriority() const { return task ? task->priority() : -1; }
    bool isStoppedForOverflow();
    // Offset of the read position in the ring, or -1 when not synchronised.
    int64_t readOffset();

private:
    static constexpr uint32_t kNoPos = 0xFFFFFFFFu;

    void captureTurn();
    void armBlock(uint32_t i);
    void releaseBuffers();
    void stopNotify(); // the device hands over no more blocks
    // Between an open begun and its close: the device hands over its blocks, or the capture
    // thread runs.
    bool isOpen() const { return wokenByDevice || task != nullptr; }

    services::Clock* clock = nullptr;
    services::CaptureDevice* driver = nullptr;

    bool configured = false;
    std::unique_ptr<services::PeriodicTask> task; // the capture thread, for a polled device
    bool wokenByDevice = false;
    std::mutex lock; // guards fillBytes, readPos, stoppedForOverflow and the ring contents
    std::unique_ptr<services::Event> stopEvent;
    uint32_t priority = kNormalPriority;
    uint16_t blockCount = 0;
    uint32_t blockBytes = 0;
    uint32_t fillBytes = 0;
    uint32_t readPos = kNoPos; // byte offset into ring; kNoPos: not synchronised
    uint32_t ringBytes = 0;
    std::vector<uint8_t> captureArea;
    std::vector<uint8_t> ring;
    bool device = false; // the capture device is open
    std::vector<services::CaptureBlock> headers;
    bool stoppedForOverflow = false;
    services::WaveFormat format{};
    StatusCallback statusCallback;
    std::atomic<uint32_t> gainQ16{kUnityGainQ16};
};

} // namespace audio
