#include "audio/SoundIn.h"

#include "common/ErrorCodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace audio {

void SoundIn::attach(services::Clock& c, services::CaptureDevice& d)
{
    clock = &c;
    driver = &d;
    delivered = c.createEvent();
    device.attach(c, d);
}

int SoundIn::open(uint32_t r, uint32_t perBlock, uint32_t count)
{
    rate = r;
    samplesPerBlock = perBlock;
    blockCount = count;
    ringSamples = perBlock * count;
    nSndinOverflow.store(0, std::memory_order_relaxed);
    totalSndin = 0;
    inputLevel.reset();
    automatic.reset();
    device.close();
    // A second open finds the device configured already; the first configuration stays.
    (void)device.configure(
        [this](int status) {
            if (status == SndinDevice::kStatusDropped)
                nSndinOverflow.fetch_add(1, std::memory_order_relaxed);
            else
                delivered->set();
        },
        SndinDevice::kNormalPriority, static_cast<uint16_t>(count > 0xFFFF ? 0 : count),
        2 * perBlock, 1, r, 16);
    if (!device.open())
        return common::kErrNoAudioInput;
    isOpen = true;
    return 0;
}

void SoundIn::closeDevice()
{
    if (isOpen)
        device.close();
}

void SoundIn::reopen()
{
    if (!isOpen)
        return;
    clock->sleep(kReopenPauseMs);
    // Refused, since the device stays configured: the first configuration stays in force.
    (void)device.configure(nullptr, SndinDevice::kNormalPriority,
                           static_cast<uint16_t>(blockCount > 0xFFFF ? 0 : blockCount),
                           2 * samplesPerBlock, 1, rate, 16);
    driver->clearLastError();
    if (!device.open() && !resumeFailureReported) {
        resumeFailureReported = true;
        if (errorReport) {
            const std::string why = driver->lastErrorText();
            const std::string text =
                why.empty() ? kResumeFailedMessage : kResumeFailedMessage + ("\n\n" + why);
            errorReport(text.c_str(), driver->lastError());
        }
    }
}

void SoundIn::shutdown()
{
    if (isOpen)
        device.close();
}

uint32_t SoundIn::GainQ16(int db)
{
    return static_cast<uint32_t>(std::lround(65536.0 * std::pow(10.0, db / 20.0)));
}

int SoundIn::setGainDb(int db)
{
    if (db < 0 || db > kMaxGainDb)
        return common::kErrBadArgument;
    gain = db;
    mode = GainMode::Fixed;
    device.setGainQ16(db == 0 ? SndinDevice::kUnityGainQ16 : GainQ16(db));
    return common::kOk;
}

int SoundIn::setAutoGain()
{
    if (!automatic.ready()) {
        if (const int code = automatic.init(); code != common::kOk)
            return code;
    }
    automatic.reset();
    mode = GainMode::Auto;
    device.setGainQ16(SndinDevice::kUnityGainQ16);
    return common::kOk;
}

int SoundIn::setSensitivity(Sensitivity chosen)
{
    return chosen.mode == GainMode::Auto ? setAutoGain() : setGainDb(chosen.db);
}

int SoundIn::gainDb() const
{
    return mode == GainMode::Auto ? static_cast<int>(std::lround(automatic.gainDb())) : gain;
}

void SoundIn::takeSamples(int16_t* samples, uint32_t n)
{
    if (mode == GainMode::Auto)
        automatic.apply(samples, n, rate);
    if (sampleSink)
        sampleSink->takeSamples(samples, n);
    appendHistory(samples, n);
}

void SoundIn::appendHistory(const int16_t* samples, uint32_t n)
{
    inputLevel.feed(samples, n);
    // In runs up to the history's end, so that each is one copy.
    while (n > 0) {
        const uint32_t run = std::min(n, kHistorySize - historyWrite);
        std::memcpy(history + historyWrite, samples, size_t{run} * sizeof *samples);
        historyWrite = (historyWrite + run) % kHistorySize;
        samples += run;
        n -= run;
    }
}

bool SoundIn::readFrame(int16_t* dst, uint32_t n)
{
    if (device.availableBytes() < uint64_t{n} * 2)
        return false;
    if (!device.read(dst, 2 * n))
        return false;
    takeSamples(dst, n);
    totalSndin += n;
    return true;
}

uint32_t SoundIn::readLatest(int16_t* dst, uint32_t n)
{
    if (n > kHistorySize)
        n = kHistorySize;
    uint32_t s = device.availableBytes() / 2;
    if (s == 0 || n == 0)
        return 0;
    // dst serves as the chunk buffer: at most n samples at a time.
    for (uint32_t remaining = s; remaining > 0;) {
        uint32_t c = remaining < n ? remaining : n;
        if (!device.read(dst, 2 * c))
            break; // only the reader takes bytes out, so this does not happen
        takeSamples(dst, c);
        remaining -= c;
    }
    // The newest n, oldest first: from the start position to the history's end, then on from
    // its beginning.
    const uint32_t start = (historyWrite + kHistorySize - n) % kHistorySize;
    const uint32_t first = std::min(n, kHistorySize - start);
    std::memcpy(dst, history + start, size_t{first} * sizeof *dst);
    std::memcpy(dst + first, history, size_t{n - first} * sizeof *dst);
    totalSndin += s;
    return s;
}

unsigned SoundIn::fillPercent()
{
    // Before the first open there is no ring to be a percentage of.
    if (ringSamples == 0)
        return 0;
    return static_cast<unsigned>(uint64_t{device.availableBytes() / 2} * 100 / ringSamples);
}

unsigned SoundIn::availableSamples()
{
    return device.availableBytes() / 2;
}

int SoundIn::formatStats(char* text, size_t size) const
{
    // The statistics box shows a Dump count, which nothing in this tuner increments: always 0.
    return std::snprintf(text, size, "nSndinOverflow = %ld\ntotalSndin = %d\n\nDump = 0",
                         static_cast<long>(nSndinOverflow.load(std::memory_order_relaxed)),
                         static_cast<int>(totalSndin));
}

std::string SoundIn::formatStats() const
{
    char text[200];
    formatStats(text, sizeof text);
    return text;
}

} // namespace audio
