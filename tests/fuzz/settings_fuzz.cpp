// Any bytes as the stored settings value: the controller restores its tuning state from them and
// stores it back, and the record that comes out is always one the tuner can start from again
// unchanged. The bytes past the record drive a session in between (menu commands, taps on the
// spiral, the slider and the calibrate icon, detected pitches), after which the stored record
// still holds only what a record may hold. The same bytes go through readSettings and
// writeSettings on a memory store.
#include "analysis/NoteMath.h"
#include "analysis/Trig.h"
#include "app/Settings.h"
#include "gfx/DrawingArea.h"
#include "gfx/NullBlitBuf.h"
#include "gfx/PixelLayer.h"
#include "platform/virtual/MemorySettingsStore.h"
#include "tests/fuzz/FuzzInput.h"
#include "tuning/TunerController.h"
#include "tuning/TunerSettings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

namespace {

constexpr int kWidth = gfx::kDrawingWidth;
constexpr int kHeight = gfx::kDrawingHeight;
constexpr int8_t kLowNote = 36;
constexpr int8_t kHighNote = 108;
constexpr const char* kKeyPath = "SOFTWARE\\Ovik";
constexpr const char* kValueName = "257";

struct Screen {
    std::vector<uint16_t> tracePixels = std::vector<uint16_t>(kWidth * kHeight);
    std::vector<uint16_t> staticPixels = std::vector<uint16_t>(kWidth * kHeight);
    gfx::PixelLayer trace;
    gfx::PixelLayer still;
    gfx::NullBlitBuf blit;
    Screen()
    {
        analysis::BuildTrigTables();
        trace.init(kWidth, kHeight, tracePixels.data());
        still.init(kWidth, kHeight, staticPixels.data());
        fuzz::Check(blit.Init(kWidth, kHeight) == 0, "NullBlitBuf::Init");
    }
};

Screen& TheScreen()
{
    static Screen screen;
    return screen;
}

// Start-up and shutdown of the controller on a record: init, then storeTuning into a copy.
tuning::TunerSettings RoundTrip(const tuning::TunerSettings& stored)
{
    Screen& screen = TheScreen();
    tuning::TunerController controller(screen.trace, screen.still, screen.blit, kLowNote,
                                       kHighNote);
    controller.init(stored, kWidth, kHeight);
    tuning::TunerSettings out = stored;
    controller.storeTuning(out);
    return out;
}

// A session after start-up, driven by the input's bytes past the record; returns the record
// stored at its end and the code of the last mode selected (the stored code if none was).
tuning::TunerSettings Session(const tuning::TunerSettings& stored, fuzz::FuzzInput& input,
                              int32_t& lastCode)
{
    Screen& screen = TheScreen();
    tuning::TunerController controller(screen.trace, screen.still, screen.blit, kLowNote,
                                       kHighNote);
    controller.init(stored, kWidth, kHeight);
    controller.redrawAll();
    lastCode = stored.modeCode;
    for (int i = 0; i < 32 && input.remaining() > 0; ++i) {
        const uint8_t op = input.byte();
        switch (op % 4) {
        case 0: {
            const tuning::Mode mode = tuning::kModes[(op >> 2) % std::size(tuning::kModes)];
            lastCode = tuning::CodeOfMode(mode);
            controller.selectFromMenu(mode);
            break;
        }
        case 1:
        case 2: {
            // Anywhere on the drawing area, and now and then beyond it.
            const int x = static_cast<int>(input.byte()) - 8;
            const int y = static_cast<int>(input.u16() % 300) - 16;
            (void)controller.tap(x, y);
            break;
        }
        default: {
            // A pitch from 20 Hz to about 5.5 kHz, as the detector reports them.
            const float hz = 20.0f + static_cast<float>(input.u16()) / 12.0f;
            controller.onPitch(hz);
            break;
        }
        }
    }
    tuning::TunerSettings out = stored;
    controller.storeTuning(out);
    return out;
}

// What any stored record holds: the reserved bytes as they came, A4 in range, the custom slots
// named and holding at most six notes of the note range.
void CheckRecord(const tuning::TunerSettings& in, const tuning::TunerSettings& out)
{
    using fuzz::Check;
    Check(std::memcmp(in.reserved, out.reserved, sizeof in.reserved) == 0,
          "reserved bytes changed");
    Check(analysis::IsA4InRange(out.a4Hz), "stored A4 outside 430..450");
    static const char* const kNames[tuning::kCustomTuningCount] = {"Custom 1", "Custom 2"};
    for (int i = 0; i < tuning::kCustomTuningCount; ++i) {
        const analysis::TuningRecord& r = out.customTunings[i];
        char expected[analysis::kTuningNameBytes] = {};
        std::memcpy(expected, kNames[i], std::strlen(kNames[i]));
        Check(std::memcmp(r.name, expected, sizeof expected) == 0, "custom name not stored");
        Check(r.count <= analysis::kMaxTuningNotes, "custom count above 6");
        for (int k = 0; k < r.count; ++k) {
            Check(r.notes[k] >= kLowNote && r.notes[k] <= kHighNote, "custom note out of range");
        }
    }
}

// Start-up and shutdown with nothing in between: the record's own values come back.
void CheckStored(const tuning::TunerSettings& in, const tuning::TunerSettings& out)
{
    using fuzz::Check;
    CheckRecord(in, out);
    if (analysis::IsA4InRange(in.a4Hz)) {
        Check(out.a4Hz == in.a4Hz, "a valid A4 was not kept");
    } else {
        Check(out.a4Hz == analysis::kConcertA4Hz, "an invalid A4 did not become 440");
    }
    Check(out.modeCode == in.modeCode, "mode code not stored as read");
}

// readSettings of a value of any length into a record of any size: exactly the value's start,
// zeros after it, and nothing written past the record.
void CheckReadWrite(const uint8_t* data, size_t size)
{
    using fuzz::Check;
    platform::MemorySettingsStore store;
    store.setValue(kKeyPath, kValueName,
                   std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size));

    const size_t recordSize = size == 0 ? tuning::kSettingsBytes : 1 + data[size - 1] % 150;
    constexpr uint8_t kUntouched = 0xCC;
    std::vector<uint8_t> buffer(256, kUntouched);
    app::readSettings(buffer.data(), recordSize, app::kSettingsKeyWord, app::kSettingsValueNumber,
                      store);
    const size_t taken = std::min({size, recordSize, size_t{tuning::kSettingsBytes}});
    Check(std::memcmp(buffer.data(), data, taken) == 0, "read value differs");
    for (size_t i = taken; i < recordSize; ++i) {
        Check(buffer[i] == 0, "record not zero past the value");
    }
    for (size_t i = recordSize; i < buffer.size(); ++i) {
        Check(buffer[i] == kUntouched, "readSettings wrote past the record");
    }

    Check(app::writeSettings(buffer.data(), recordSize, app::kSettingsKeyWord,
                             app::kSettingsValueNumber, store) == 0,
          "writeSettings failed on a memory store");
    const std::vector<std::byte> written = store.value(kKeyPath, kValueName);
    const size_t expected = std::min(recordSize, size_t{tuning::kSettingsBytes});
    Check(written.size() == expected, "written value has the wrong length");
    Check(std::memcmp(written.data(), buffer.data(), expected) == 0, "written value differs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As the reader does: the record's start from the value, zeros after a short one.
    fuzz::FuzzInput input(data, size);
    tuning::TunerSettings stored;
    input.bytes(&stored, sizeof stored);

    const tuning::TunerSettings once = RoundTrip(stored);
    CheckStored(stored, once);
    // What was stored at shutdown starts the next run in the same state.
    const tuning::TunerSettings twice = RoundTrip(once);
    fuzz::Check(std::memcmp(&once, &twice, sizeof once) == 0, "second run stored another record");

    if (input.remaining() > 0) {
        int32_t lastCode = 0;
        const tuning::TunerSettings after = Session(stored, input, lastCode);
        CheckRecord(stored, after);
        fuzz::Check(after.modeCode == lastCode, "stored mode is not the last one");
        const tuning::TunerSettings next = RoundTrip(after);
        fuzz::Check(std::memcmp(&after, &next, sizeof after) == 0,
                    "the run after a session stored another record");
    }

    CheckReadWrite(data, size);
    return 0;
}
