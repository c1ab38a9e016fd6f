// Any bytes as a scale file: the reader never crashes, a refusal always names what is wrong (and
// the line, once there is a line to name), and a scale it accepts makes a temperament whose
// twelve offsets are finite, keep A at the reference and leave every note nearer its own
// tempered pitch than its neighbours' on any tonic.
#include "analysis/Temperament.h"
#include "common/ErrorCodes.h"
#include "tests/fuzz/FuzzInput.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const analysis::ScalaScale scale = analysis::ParseScala(text);
    if (scale.code != common::kOk) {
        Check(!scale.error.empty(), "a refusal without a reason");
        return 0;
    }
    Check(scale.degrees[0] == 0.0, "the first degree is not the tonic");
    for (int k = 1; k < analysis::kPitchClasses; ++k)
        Check(std::fabs(scale.degrees[k] - 100.0 * k) < 50.0, "a degree far from its place");
    const int tonic = size > 0 ? data[0] % analysis::kPitchClasses : 0;
    const analysis::Temperament t =
        analysis::MakeTemperament(analysis::TemperamentKind::Scala, scale.degrees, tonic);
    Check(t.offsets[9] == 0.0f, "A moved off the reference");
    for (float offset : t.offsets)
        Check(std::isfinite(offset) && std::fabs(offset) < 1.0f, "an offset of a semitone or more");
    const analysis::TuningRecord none{};
    for (int note = 24; note < 108; ++note) {
        const float pitch = analysis::TemperedPitch(note, t);
        Check(analysis::NearestTemperedNote(pitch, t, none) == note, "a note lost its name");
    }
    return 0;
}
