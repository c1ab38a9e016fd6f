/*
 * Checks how the settings record is read from a key-value store, written back and merged with
 * another run's changes. Each read or write test builds its own in-memory store, plants a value or
 * an error code in it, calls the function under test, and compares raw bytes, so padding and
 * reserved bytes count as much as named fields. Buffers start out filled with non-zero bytes,
 * which makes a byte the reader failed to set show up. The merge test needs no store and works on
 * three records held in memory.
 */
#include "app/Settings.h"

#include "common/ErrorCodes.h"
#include "platform/virtual/MemorySettingsStore.h"
#include "tuning/TunerSettings.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using platform::MemorySettingsStore;
using tuning::TunerSettings;

namespace {

// The full path and value name as the store sees them. The tests pass only the word "Ovik" and the
// number 257, so a lookup under these strings also checks how the names are built.
constexpr const char* kKey = "SOFTWARE\\Ovik";
constexpr const char* kValue = "257";

// Each byte depends only on its index and the seed, so a shorter pattern equals the start of a
// longer one with the same seed. Seed 3 gives 4, 11, 18 and so on, wrapping at 256.
std::vector<std::byte> Pattern(std::size_t length, int seed)
{
    std::vector<std::byte> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::byte>(seed + 7 * i + 1);
    return bytes;
}

TunerSettings Garbage()
{
    TunerSettings s;
    // Fills the whole object, not field by field, so any byte a read leaves alone stays 0xA5 and
    // fails a zero check.
    std::memset(&s, 0xA5, sizeof s);
    return s;
}

bool AllZero(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

} // namespace

TEST(ReadSettings, FirstRunGivesTheZeroRecordAndCreatesTheKey)
{
    MemorySettingsStore store;
    TunerSettings s = Garbage();
    app::readSettings(&s, sizeof s, app::kSettingsKeyWord, app::kSettingsValueNumber, store);
    EXPECT_TRUE(AllZero(&s, sizeof s));
    // What the tuning modes make of it: A4 outside 430..450 (so 440), mode code 0 (so Guitar).
    EXPECT_EQ(s.a4Hz, 0.0f);
    EXPECT_EQ(s.modeCode, 0);
    EXPECT_EQ(s.customTunings[0].count, 0);
    EXPECT_EQ(s.customTunings[1].count, 0);
    EXPECT_EQ(store.lastKeyPath, kKey);
    EXPECT_EQ(store.lastValueName, kValue);
    EXPECT_TRUE(store.hasKey(kKey));
    // Reading creates the key but must not store a value: a first run stays recognisable as one
    // until something is written.
    EXPECT_FALSE(store.hasValue(kKey, kValue));
}

TEST(ReadSettings, AShortValueFillsOnlyItsOwnLength)
{
    MemorySettingsStore store;
    const std::vector<std::byte> stored = Pattern(20, 3);
    store.setValue(kKey, kValue, stored);
    TunerSettings s = Garbage();
    app::readSettings(&s, sizeof s, "Ovik", 257, store);
    // A4, the mode code and the first 12 bytes of custom tuning 1 (its name); the rest is zero.
    EXPECT_EQ(std::memcmp(&s, stored.data(), 20), 0);
    EXPECT_TRUE(AllZero(reinterpret_cast<const char*>(&s) + 20, sizeof s - 20));
}

TEST(ReadSettings, NeverReadsMoreThanTheRecordOrTheCallersBuffer)
{
    MemorySettingsStore store;
    // Longer than both the record and the buffers below, so the stored length is never what limits
    // the copy.
    const std::vector<std::byte> stored = Pattern(5000, 9);
    store.setValue(kKey, kValue, stored);

    std::vector<std::byte> big(300, std::byte{0xEE});
    app::readSettings(big.data(), big.size(), "Ovik", 257, store);
    EXPECT_EQ(std::memcmp(big.data(), stored.data(), tuning::kSettingsBytes), 0);
    // The part of the buffer beyond the record is cleared too; it does not keep its 0xEE.
    EXPECT_TRUE(AllZero(big.data() + tuning::kSettingsBytes, big.size() - tuning::kSettingsBytes));

    // A caller's smaller record is filled to its end and not one byte further.
    std::vector<std::byte> guarded(64, std::byte{0xEE});
    // The size passed is 40 though the buffer holds 64, which leaves 24 bytes as a guard that must
    // keep 0xEE.
    app::readSettings(guarded.data(), 40, "Ovik", 257, store);
    EXPECT_EQ(std::memcmp(guarded.data(), stored.data(), 40), 0);
    for (std::size_t i = 40; i < guarded.size(); ++i)
        ASSERT_EQ(guarded[i], std::byte{0xEE}) << i;
}

TEST(ReadSettings, StoreFailuresLeaveTheZeroRecord)
{
    MemorySettingsStore store;
    // A good value is present throughout, so the zeros below come from the failure and not from an
    // empty store.
    store.setValue(kKey, kValue, Pattern(104, 1));
    store.createKeyError = EACCES;
    TunerSettings s = Garbage();
    app::readSettings(&s, sizeof s, "Ovik", 257, store);
    EXPECT_TRUE(AllZero(&s, sizeof s));

    // Cleared so that the read error is the only failure in play.
    store.createKeyError = 0;
    store.readError = EIO;
    s = Garbage();
    app::readSettings(&s, sizeof s, "Ovik", 257, store);
    EXPECT_TRUE(AllZero(&s, sizeof s));

    // Refilled because the call before left zeros, which would make the next check pass by itself.
    s = Garbage();
    app::readSettings(&s, sizeof s, nullptr, 257, store);
    EXPECT_TRUE(AllZero(&s, sizeof s));
}

TEST(WriteSettings, StoresTheWholeRecordAndTheReservedBytesSurvive)
{
    MemorySettingsStore store;
    std::vector<std::byte> stored = Pattern(104, 40);
    store.setValue(kKey, kValue, stored);

    TunerSettings s;
    // Reading first matters: a write replaces the whole value, so the reserved bytes survive only
    // if the caller's record already carries them.
    app::readSettings(&s, sizeof s, "Ovik", 257, store);
    s.a4Hz = 441.5f;
    s.modeCode = 40021;
    ASSERT_EQ(app::writeSettings(&s, sizeof s, "Ovik", 257, store), 0);

    const std::vector<std::byte> written = store.value(kKey, kValue);
    ASSERT_EQ(written.size(), 104u);
    // A4 takes bytes 0 to 3 and the mode code 4 to 7; the other 96 of the 104 were not edited.
    EXPECT_EQ(std::memcmp(written.data() + 8, stored.data() + 8, 96), 0); // tunings, reserved
    float a4 = 0;
    std::memcpy(&a4, written.data(), 4);
    EXPECT_EQ(a4, 441.5f);
    const unsigned char modeCode[4] = {0x55, 0x9C, 0, 0}; // 40021 = 0x9C55, little-endian
    EXPECT_EQ(std::memcmp(written.data() + 4, modeCode, 4), 0);
}

TEST(WriteSettings, ReportsTheStoresCodeAndKeepsTheOldValue)
{
    MemorySettingsStore store;
    const std::vector<std::byte> old = Pattern(104, 5);
    store.setValue(kKey, kValue, old);
    const TunerSettings s = Garbage();

    store.writeError = ENOSPC;
    EXPECT_EQ(app::writeSettings(&s, sizeof s, "Ovik", 257, store), ENOSPC);
    // One error at a time, so the code returned can be traced to the step that failed.
    store.writeError = 0;
    store.createKeyError = EACCES;
    EXPECT_EQ(app::writeSettings(&s, sizeof s, "Ovik", 257, store), EACCES);
    EXPECT_EQ(store.value(kKey, kValue), old);

    // With both store errors cleared, the bad-argument code can come only from the null key word.
    store.createKeyError = 0;
    EXPECT_EQ(app::writeSettings(&s, sizeof s, nullptr, 257, store), common::kErrBadArgument);
    EXPECT_EQ(store.value(kKey, kValue), old);
}

TEST(WriteSettings, FormatsTheNamesAndNeverReadsPastTheCallersRecord)
{
    MemorySettingsStore store;
    const std::vector<std::byte> small = Pattern(30, 2);
    // A record shorter than 104 bytes is stored at its own length, without padding, and a negative
    // number keeps its sign in the value name.
    ASSERT_EQ(app::writeSettings(small.data(), small.size(), "Other", -12, store), 0);
    EXPECT_EQ(store.value("SOFTWARE\\Other", "-12"), small);

    const std::vector<std::byte> large = Pattern(500, 2);
    ASSERT_EQ(app::writeSettings(large.data(), large.size(), "Ovik", 257, store), 0);
    // Of the 500 bytes passed only the first 104 are stored.
    EXPECT_EQ(store.value(kKey, kValue), Pattern(104, 2));
}

// Each setting this run changed since baseline comes from current; every other one, and the
// reserved bytes, from the stored record (another run's).
TEST(MergeChanges, TakesOnlyTheSettingsThisRunChanged)
{
    TunerSettings baseline{};
    baseline.a4Hz = 440.0f;
    baseline.modeCode = 40019;
    // Stands for another run's save: it differs from the baseline in the mode, custom tuning 2 and
    // the reserved bytes, but has the same A4.
    TunerSettings stored = baseline;
    stored.modeCode = 40022;
    stored.customTunings[1].count = 2;
    std::memset(stored.reserved, 0x5A, sizeof stored.reserved);

    struct Case {
        const char* what;
        void (*change)(TunerSettings&);
        float a4;
        int32_t modeCode;
        int8_t custom2Count;
    };
    const Case cases[] = {
        {"nothing", [](TunerSettings&) {}, 440.0f, 40022, 2},
        {"A4", [](TunerSettings& s) { s.a4Hz = 445.5f; }, 445.5f, 40022, 2},
        {"the mode", [](TunerSettings& s) { s.modeCode = 40020; }, 440.0f, 40020, 2},
        {"custom 2", [](TunerSettings& s) { s.customTunings[1].count = 5; }, 440.0f, 40022, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the baseline, not from the stored record. In the "A4" case its mode is still
        // 40019, equal to the baseline, so the merge must take the stored 40022; in "custom 2" its
        // count of 5 differs from the baseline's 0 and wins over the stored 2.
        TunerSettings current = baseline;
        c.change(current);
        const TunerSettings merged = app::MergeChanges(stored, baseline, current);
        EXPECT_FLOAT_EQ(merged.a4Hz, c.a4);
        EXPECT_EQ(merged.modeCode, c.modeCode);
        EXPECT_EQ(merged.customTunings[1].count, c.custom2Count);
        EXPECT_EQ(std::memcmp(merged.reserved, stored.reserved, sizeof merged.reserved), 0);
    }
}
