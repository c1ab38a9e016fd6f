// The general capture object: the ring, its capture thread and its reader; see SndinDevice.h.
//
// Sections:
//   ---- the gain
//   ---- configuration and opening
//   ---- the capture thread
//   ---- closing
//   ---- the reader
#include "audio/SndinDevice.h"

#include <cassert>
#include <cstring>
#include <new>
#include <system_error>

namespace audio {

namespace {

// ---------------------------------------------------------------- the gain

// dst = src x gain (Q16), rounded, saturated at the 16-bit limits. Bytes may be unaligned.
void CopyWithGain(uint8_t* dst, const uint8_t* src, uint32_t bytes, uint32_t gainQ16)
{
    const uint32_t samples = bytes / 2;
    for (uint32_t i = 0; i < samples; ++i) {
        int16_t s;
        std::memcpy(&s, src + 2 * size_t{i}, 2);
        // Q0 x Q16 -> Q16 in 64 bits (|s| x 2^21 at +30 dB); + 2^15 and >> 16 round half up.
        int64_t v = (int64_t{s} * gainQ16 + 32768) >> 16;
        v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
        const auto out = static_cast<int16_t>(v);
        std::memcpy(dst + 2 * size_t{i}, &out, 2);
    }
    if (bytes % 2 != 0)
        dst[bytes - 1] = src[bytes - 1]; // half a sample: nothing to scale
}

} // namespace

// ---------------------------------------------------------------- configuration and opening

SndinDevice::~SndinDevice()
{
    close();
}

void SndinDevice::attach(services::Clock& c, services::CaptureDevice& d)
{
    assert(!task);
    clock = &c;
    driver = &d;
    stopEvent = c.createEvent();
}

bool SndinDevice::configure(StatusCallback callback, uint32_t prio, uint16_t count, uint32_t bytes,
                            uint16_t channels, uint32_t rate, uint16_t bits)
{
    if (configured || prio > 7 || count < 4 || bytes < 80 || (channels != 1 && channels != 2) ||
        (bits != 8 && bits != 16) ||
        (rate != 8000 && rate != 11025 && rate != 22050 && rate != 44100))
        return false;
    // The ring's size is a 32-bit count; a wrapped size would put the blocks past its end.
    if (uint64_t{count} * bytes > 0xFFFFFFFFu)
        return false;
    statusCallback = std::move(callback);
    priority = prio;
    blockCount = count;
    blockBytes = bytes;
    format.formatTag = 1;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    format.avgBytesPerSec = rate * format.blockAlign;
    format.bitsPerSample = bits;
    format.extraSize = 0;
    ringBytes = uint32_t{count} * bytes;
    configured = true;
    return true;
}

void SndinDevice::armBlock(uint32_t i)
{
    services::CaptureBlock& h = headers[i];
    h = services::CaptureBlock{};
    h.data = captureArea.data() + size_t{i} * blockBytes;
    h.bufferLength = blockBytes;
    h.user = i;
    // Queue results are ignored: a block the device refuses is simply not filled.
    (void)driver->queue(h);
}

bool SndinDevice::open()
{
    // 1. Only one open at a time, and only with a configuration.
    if (isOpen() || !configured || !clock || !driver)
        return false;

    // 2. Where the device says when a block completes, the block is stored right then on the
    // device's thread: a thread of ours in between would only add a wake-up for every block.
    // Otherwise a capture thread looks every 5 ms.
    wokenByDevice = driver->setCompletionNotify([this] { captureTurn(); });
    if (!wokenByDevice) {
        task = clock->startPeriodic(kTurnMs, *stopEvent, [this] { captureTurn(); });
        if (!task || task->ended()) { // no thread, or one that ended at once
            task.reset();
            return false;
        }
    }

    // 3. A device left open means an earlier close did not finish.
    if (device) {
        close();
        return false;
    }

    // 4. Memory, zeroed; the ring empty and unsynchronised.
    try {
        captureArea.assign(ringBytes, 0);
        ring.assign(ringBytes, 0);
        headers.assign(blockCount, services::CaptureBlock{});
    } catch (const std::bad_alloc&) {
        close();
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        fillBytes = 0;
        readPos = kNoPos;
    }

    // 5. The first device id that takes the format.
    unsigned ids = driver->deviceCount();
    for (unsigned id = 0; id < ids && !device; ++id)
        device = driver->open(id, format) == 0;
    if (!device) {
        close();
        return false;
    }

    // 6. Every block queued, block i at offset i x blockBytes.
    for (uint32_t i = 0; i < blockCount; ++i)
        armBlock(i);

    // 7. Capture runs.
    resync();
    if (task)
        task->setPriority(static_cast<int>(priority));
    {
        std::lock_guard<std::mutex> hold(lock);
        stoppedForOverflow = false;
    }
    (void)driver->start();
    return true;
}

// ---------------------------------------------------------------- the capture thread

void SndinDevice::captureTurn()
{
    while (services::CaptureBlock* h = driver->takeCompleted()) {
        int status;
        {
            std::lock_guard<std::mutex> hold(lock);
            uint32_t i = static_cast<uint32_t>(h->user);
            if (i >= blockCount || h != &headers[i]) {
                assert(false && "a block the device was never given");
                continue;
            }
            // Neither a changed length nor a device reporting more than the block holds may
            // write past the slot.
            uint32_t length = h->bufferLength < blockBytes ? h->bufferLength : blockBytes;
            uint32_t recorded = h->bytesRecorded < length ? h->bytesRecorded : length;

            // 1. The first block after a resync defines where reading starts.
            if (readPos == kNoPos) {
                fillBytes = 0;
                readPos = i * blockBytes;
            }
            if (fillBytes + length > ringBytes) {
                // 2. No room for the whole block: drop it and stop until the reader catches up.
                if (task)
                    task->setPriority(kNormalPriority);
                (void)driver->stop();
                stoppedForOverflow = true;
                status = kStatusDropped;
            } else {
                // 3. The block goes right after what waits, where the reader looks next; a
                // short block is padded with silence and counts whole. Until a block is dropped
                // that is slot i. A dropped block goes back to the device last, so the blocks
                // after it come with other indices: a slot chosen by index would put them one
                // slot past the reader's end (a newer block read before older ones, a stale one
                // later, and one block of lag kept for every overflow). Every stored block
                // counts whole, so the position stays on a slot boundary.
                const auto writePos =
                    static_cast<uint32_t>((uint64_t{readPos} + fillBytes) % ringBytes);
                uint8_t* slot = ring.data() + writePos;
                const uint32_t gain = gainQ16.load(std::memory_order_relaxed);
                if (gain == kUnityGainQ16 || format.bitsPerSample != 16)
                    std::memcpy(slot, h->data, recorded);
                else
                    CopyWithGain(slot, h->data, recorded, gain);
                std::memset(slot + recorded, 0, length - recorded);
                fillBytes += length;
                status = kStatusStored;
            }
            // 4. Back to the device either way.
            armBlock(i);
        }
        if (statusCallback)
            statusCallback(status);
    }
}

// ---------------------------------------------------------------- closing

bool SndinDevice::close()
{
    if (!isOpen())
        return false;
    if (device)
        (void)driver->stop();
    // No more blocks from the device's thread: once this returns, none is being stored there.
    stopNotify();
    if (task) {
        task->setPriority(kNormalPriority);
        stopEvent->set();
        // The thread is not ended forcibly: killing it could leave the lock held or a block half
        // copied. Its turns never block, so after the 10 s wait it ends all the same.
        if (!task->waitEnded(kCloseWaitMs))
            task->join();
        task.reset();
        // The event is auto-reset: a set not consumed by the ended thread must not stop the next
        // one.
        (void)stopEvent->tryWait();
    }
    if (device) {
        (void)driver->reset();
        (void)driver->close();
        device = false;
    }
    releaseBuffers();
    return true;
}

void SndinDevice::stopNotify()
{
    if (wokenByDevice)
        (void)driver->setCompletionNotify(nullptr);
    wokenByDevice = false;
}

void SndinDevice::releaseBuffers()
{
    std::lock_guard<std::mutex> hold(lock);
    captureArea = {};
    ring = {};
    headers = {};
    fillBytes = 0;
    readPos = kNoPos;
}

// ---------------------------------------------------------------- the reader

void SndinDevice::resync()
{
    std::lock_guard<std::mutex> hold(lock);
    readPos = kNoPos;
    if (stoppedForOverflow) {
        if (task)
            task->setPriority(static_cast<int>(priority));
        if (driver)
            (void)driver->start();
        stoppedForOverflow = false;
    }
}

uint32_t SndinDevice::availableBytes()
{
    std::lock_guard<std::mutex> hold(lock);
    return fillBytes;
}

bool SndinDevice::isStoppedForOverflow()
{
    std::lock_guard<std::mutex> hold(lock);
    return stoppedForOverflow;
}

int64_t SndinDevice::readOffset()
{
    std::lock_guard<std::mutex> hold(lock);
    return readPos == kNoPos ? -1 : int64_t{readPos};
}

bool SndinDevice::read(void* dst, uint32_t bytes)
{
    std::lock_guard<std::mutex> hold(lock);
    if (!dst || readPos == kNoPos || fillBytes < bytes)
        return false;
    auto* out = static_cast<uint8_t*>(dst);
    if (uint64_t{readPos} + bytes > ringBytes) {
        // Across the end: the tail of the ring, then the rest from its start.
        uint32_t first = ringBytes - readPos;
        std::memcpy(out, ring.data() + readPos, first);
        uint32_t rest = bytes - first;
        std::memcpy(out + first, ring.data(), rest);
        readPos = rest;
    } else {
        // It may come to rest exactly at the end; the next read wraps with an empty first part.
        std::memcpy(out, ring.data() + readPos, bytes);
        readPos += bytes;
    }
    fillBytes -= bytes;
    // Room for one block again: capture resumes.
    if (stoppedForOverflow && fillBytes + ringBytes / blockCount <= ringBytes) {
        if (task)
            task->setPriority(static_cast<int>(priority));
        (void)driver->start();
        stoppedForOverflow = false;
    }
    return true;
}

} // namespace audio
