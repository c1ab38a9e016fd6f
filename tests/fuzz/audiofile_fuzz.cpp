// Any bytes as a sound file played through the file capture device at the simulated clock's
// pace, the way the engine's capture thread drains it: no crash, and the blocks carry exactly the
// samples the device counts as delivered. Memory is bounded: the open device holds at most
// kMemoryBudget more than before it opened, whatever the file claims (channels, rate, length),
// as the sanitizer's allocator counts it; libFuzzer's RSS limit catches what that misses.
//
// The bytes go to an in-memory file (memfd) opened by its /proc path, so no disk is touched.
#include "platform/sndfile/FileCaptureDevice.h"
#include "platform/virtual/SimulatedClock.h"
#include "services/AudioFormat.h"
#include "tests/fuzz/FuzzInput.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sanitizer/allocator_interface.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using services::kCaptureRate;

namespace {

constexpr int kBlocks = 30;
constexpr uint32_t kBlockBytes = 734;
constexpr uint32_t kStepMs = 50;
constexpr uint32_t kMaxPlayMs = 20000; // a long file is cut short: its start is the hard part
// Chunk buffers for the most channels libsndfile opens (1024) need 16 MB; this leaves room.
constexpr size_t kMemoryBudget = size_t{64} << 20;

void CheckMemory(size_t before)
{
    const size_t now = __sanitizer_get_current_allocated_bytes();
    if (now > before && now - before > kMemoryBudget) {
        std::fprintf(stderr, "allocated %zu MB more than before the open\n", (now - before) >> 20);
        fuzz::Fail("the sound file device holds more memory than its budget");
    }
}

// One in-memory file per process, rewritten for every input.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("audiofile_fuzz", 0))
    {
        fuzz::Check(fd_ >= 0, "memfd_create");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    const std::string& path() const { return path_; }
    void set(const uint8_t* data, size_t size)
    {
        fuzz::Check(ftruncate(fd_, 0) == 0, "ftruncate");
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            fuzz::Check(n > 0, "pwrite");
            done += static_cast<size_t>(n);
        }
    }

private:
    int fd_;
    std::string path_;
};

} // namespace

// Leaks inside the libraries the sound files are decoded by are not the program's faults, and
// would hide them: libvorbis keeps the codec setup that vorbis_info_init allocates when
// libsndfile gives up on a malformed Ogg Vorbis stream (corpus/audiofile_fuzz/
// leak-libvorbis-malformed.ogg). Suppressed by library name only, so every leak that starts in
// the program's own code is still reported. Built in, so that it holds for run.sh and for a
// replay by hand alike.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbis.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MemoryFile file;
    file.set(data, size);

    const size_t memoryBefore = __sanitizer_get_current_allocated_bytes();
    platform::SimulatedClock clock;
    platform::FileCaptureDevice device(clock, file.path());
    const int opened = device.open(0, services::MonoPcm16(kCaptureRate));
    CheckMemory(memoryBefore);
    if (opened != 0) {
        fuzz::Check(!device.errorText().empty(), "a failed open gave no reason");
        return 0;
    }

    std::vector<std::array<uint8_t, kBlockBytes>> storage(kBlocks);
    std::array<services::CaptureBlock, kBlocks> blocks;
    for (int i = 0; i < kBlocks; ++i) {
        blocks[i].data = storage[i].data();
        blocks[i].bufferLength = kBlockBytes;
        blocks[i].user = static_cast<uintptr_t>(i);
        fuzz::Check(device.queue(blocks[i]) == 0, "queue");
    }
    fuzz::Check(device.start() == 0, "start");

    uint64_t recordedBytes = 0;
    for (uint32_t t = 0; t < kMaxPlayMs && !device.endOfFile(); t += kStepMs) {
        clock.sleep(kStepMs);
        CheckMemory(memoryBefore);
        while (services::CaptureBlock* block = device.takeCompleted()) {
            fuzz::Check(block->bytesRecorded <= block->bufferLength, "block overfilled");
            fuzz::Check(block->bytesRecorded % 2 == 0, "half a sample in a block");
            recordedBytes += block->bytesRecorded;
            fuzz::Check(device.queue(*block) == 0, "requeue");
        }
    }
    // The partial block at the end of the file is completed by the turn that meets the end.
    while (services::CaptureBlock* block = device.takeCompleted()) {
        recordedBytes += block->bytesRecorded;
    }
    if (device.endOfFile()) {
        fuzz::Check(recordedBytes == device.deliveredSamples() * 2,
                    "blocks do not hold the delivered samples");
    }
    fuzz::Check(device.reset() == 0, "reset");
    fuzz::Check(device.close() == 0, "close");
    return 0;
}
