// Settings records as earlier versions of the tuner wrote them: whatever a record holds for the
// mode and A4 reads as it always did, and a run writes back the very bytes an earlier version
// wrote at its shutdown. The expected values were written by the engine of commit 6706227 on a
// memory store, given the same stored record and the same steps.
#include "services/CommandIds.h"
#include "tests/support/EngineRig.h"
#include "tuning/Mode.h"
#include "tuning/TunerSettings.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using support::EngineRig;
using support::kHeight;
using support::kWidth;
using tuning::Mode;
using tuning::TunerSettings;

namespace {

constexpr const char* kKey = "SOFTWARE\\Ovik";
constexpr const char* kValue = "257";

// A record with something in every field: custom slot 1 named "mine" holding E2 and B2, slot 2
// counting 9 (six notes stored, 50 to 55), and the reserved bytes 0xA0, 0xA1, ...
TunerSettings Stored(float a4Hz, int32_t modeCode)
{
    TunerSettings s{};
    s.a4Hz = a4Hz;
    s.modeCode = modeCode;
    std::memcpy(s.customTunings[0].name, "mine", 4);
    s.customTunings[0].count = 2;
    s.customTunings[0].notes[0] = 40;
    s.customTunings[0].notes[1] = 47;
    s.customTunings[1].count = 9;
    for (int i = 0; i < 6; ++i)
        s.customTunings[1].notes[i] = static_cast<int8_t>(50 + i);
    for (int i = 0; i < tuning::kSettingsReservedBytes; ++i)
        s.reserved[i] = static_cast<uint8_t>(0xA0 + i);
    return s;
}

void Store(EngineRig& rig, const TunerSettings& s)
{
    rig.store.setValue(kKey, kValue, std::as_bytes(std::span(&s, 1)));
}

std::string Hex(const std::vector<std::byte>& bytes)
{
    std::string text;
    char pair[3];
    for (std::byte b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(b));
        text += pair;
    }
    return text;
}

struct RecordCase {
    const char* what;
    bool stored; // false: no value yet (a first run)
    float a4Hz;
    int32_t modeCode;
    Mode readMode;
    float readA4Hz;
    int readSliderValue;
    std::function<void(app::TunerEngine&)> run;
    std::string written; // the value at shutdown, as the version of commit 6706227 wrote it
};

TEST(StoredRecord, ReadsAndIsWrittenBackAsEarlierVersionsDid)
{
    const RecordCase cases[] = {
        {"a first run", false, 0.0f, 0, Mode::Guitar, 440.0f, 20, nullptr,
         "0000dc4300000000437573746f6d20310000000000000000000000437573746f6d203200"
         "000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {"a code of no mode, nothing chosen", true, 445.5f, 12345, Mode::Guitar, 445.5f, 31,
         nullptr,
         "00c0de4339300000437573746f6d20310000000002282f00000000437573746f6d203200"
         "00000006323334353637a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9"
         "babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9"},
        {"a code of no mode, then Violin and Guitar", true, 0.0f, 0, Mode::Guitar, 440.0f, 20,
         [](app::TunerEngine& engine) {
             engine.command(services::kCmdViolin);
             engine.command(services::kCmdGuitar);
         },
         "0000dc43539c0000437573746f6d20310000000002282f00000000437573746f6d203200"
         "00000006323334353637a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9"
         "babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9"},
        {"Cello at a calibrated A4, then an edited Custom 1", true, 443.2f, 40022, Mode::Cello,
         443.2f, 26,
         [](app::TunerEngine& engine) {
             engine.command(services::kCmdCustom1);
             const views::SpiralView& spiral = engine.controller().spiral;
             const views::Point p = spiral.notePoint(static_cast<float>(spiral.base + 16), 0);
             engine.tap(p.x, p.y); // adds E3
             engine.setReference(446.7f);
             engine.command(services::kCmdGeneral);
             engine.command(services::kCmdCustom1);
         },
         "9a59df435c9c0000437573746f6d20310000000003282f34000000437573746f6d203200"
         "00000006323334353637a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9"
         "babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRig rig;
        if (c.stored)
            Store(rig, Stored(c.a4Hz, c.modeCode));
        ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
        const tuning::TunerController& controller = rig.engine.controller();
        EXPECT_EQ(controller.mode, c.readMode);
        EXPECT_EQ(controller.a4Hz(), c.readA4Hz);
        EXPECT_EQ(controller.slider.value, c.readSliderValue);
        if (c.run)
            c.run(rig.engine);
        rig.engine.shutdown();
        EXPECT_EQ(Hex(rig.store.value(kKey, kValue)), c.written);
    }
}

// The codes records have always held for the modes: each selects its mode and is written back.
TEST(StoredRecord, EachModeCodeSelectsItsMode)
{
    const struct {
        int32_t code;
        Mode mode;
    } codes[] = {
        {40019, Mode::Guitar},  {40020, Mode::Violin},  {40021, Mode::Viola},
        {40022, Mode::Cello},   {40023, Mode::Singing}, {40024, Mode::General},
        {40028, Mode::Custom1}, {40029, Mode::Custom2},
    };
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        EngineRig rig;
        Store(rig, Stored(440.0f, c.code));
        ASSERT_EQ(rig.engine.start(kWidth, kHeight), 0);
        EXPECT_EQ(rig.engine.controller().mode, c.mode);
        rig.engine.shutdown();
        TunerSettings written{};
        const std::vector<std::byte> bytes = rig.store.value(kKey, kValue);
        ASSERT_EQ(bytes.size(), sizeof written);
        std::memcpy(&written, bytes.data(), sizeof written);
        EXPECT_EQ(written.modeCode, c.code);
    }
}

} // namespace
