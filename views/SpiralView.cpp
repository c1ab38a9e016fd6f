// The pitch spiral's geometry, drawing and hit testing.
//
// Sections:
//   ---- helpers
//   ---- geometry
//   ---- drawing
//   ---- taps and self-test
#include "views/SpiralView.h"

#include "analysis/Trig.h"

#include <cmath>

namespace views {

namespace {

// ---------------------------------------------------------------- helpers

constexpr gfx::Colour kOrange = gfx::palette::kOrange; // the bitmap's spiral colour
constexpr gfx::Colour kMarkerGreen = gfx::palette::kLightGreen;
constexpr gfx::Colour kSteadyYellow = gfx::palette::kRingYellow;
constexpr gfx::Colour kSelectedCyan = gfx::palette::kLightCyan;
constexpr gfx::Colour kUsedSlotGrey = gfx::palette::kGrey;
constexpr gfx::Colour kRefusedFlash = gfx::palette::kGreyGreen;
constexpr gfx::Colour kMovedFlash = gfx::palette::kWhite;
constexpr int32_t kArrowHitHalf = 6; // arrow taps count within 5 pixels of the arrow point

// |a - b| < kArrowHitHalf, widened: a tap may come with any coordinates.
bool NearArrow(int32_t a, int32_t b)
{
    const int64_t d = int64_t{a} - b;
    return d < kArrowHitHalf && -d < kArrowHitHalf;
}

// The notes of a record as its readers see them: a negative count is none, and no count
// reaches past the six note bytes.
int UsedCount(const analysis::TuningRecord& record)
{
    if (record.count < 0)
        return 0;
    return record.count > analysis::kMaxTuningNotes ? analysis::kMaxTuningNotes : record.count;
}

} // namespace

// ---------------------------------------------------------------- geometry

void SpiralView::init(int32_t centreXPixels, int32_t centreYPixels)
{
    centreX = centreXPixels;
    centreY = centreYPixels;
    arrowDx = 10;
    arrowDy = -2;
    innerRadius = 39;
    outerRadius = 105;
    selected = -1;
    for (int i = 0; i < kSpiralSlots; ++i)
        slots[i] = notePoint(static_cast<float>(base + i), 0);
}

void SpiralView::setRange(int lowNote, int highNote)
{
    low = static_cast<int8_t>(lowNote);
    high = static_cast<int8_t>(highNote);
    base = low;
}

OctaveRange SpiralView::rangeOctaves() const
{
    return {low / 12 - 1, high / 12 - 1};
}

Point SpiralView::leftArrowPoint() const
{
    return {centreX - arrowDx, centreY + arrowDy - innerRadius};
}

Point SpiralView::rightArrowPoint() const
{
    return {centreX + arrowDx, centreY + arrowDy - outerRadius};
}

Point SpiralView::notePoint(float note, int32_t extraRadius) const
{
    // 1. The offset from base in semitones as 16.16, truncated toward zero. Offsets beyond
    //    +-32767 semitones (and NaN) cannot be converted; they are held at the nearest end.
    const float offset16 = (note - static_cast<float>(base)) * 65536.0f;
    int32_t t = 0;
    if (offset16 >= 2147483520.0f)
        t = 2147483520;
    else if (offset16 <= -2147483520.0f)
        t = -2147483520;
    else if (offset16 == offset16)
        t = static_cast<int32_t>(offset16);
    // 2. Octaves as 16.16.
    const int32_t q = t / 12;
    // 3. 22 pixels per octave. Widened: 66 * q leaves 32 bits for offsets above ~5000 semitones.
    const int64_t grow = (int64_t{outerRadius - innerRadius} * q) / 3;
    const int64_t r = innerRadius + (grow >> 16) + extraRadius;
    // 4. The octave fraction sets the angle, clockwise from twelve o'clock; 2^30 per turn, so
    //    the 16-bit fraction times 2^14 is a turn, and the sum wraps modulo 2^30.
    const uint32_t angle =
        ((uint32_t{1} << 28) - static_cast<uint32_t>(q) * (uint32_t{1} << 14)) & 0x3FFFFFFFu;
    const auto phase = static_cast<analysis::Phase30>(angle);
    // 5. Q31 >> 16 is Q15; times the radius and >> 15 gives pixels (arithmetic shifts, floor).
    const int64_t cosQ15 = analysis::CosQ31(phase) >> 16;
    const int64_t sinQ15 = analysis::SinQ31(phase) >> 16;
    return {static_cast<int32_t>(centreX + ((cosQ15 * r) >> 15)),
            static_cast<int32_t>(centreY - ((sinQ15 * r) >> 15))};
}

std::optional<int> SpiralView::hitSlot(int32_t x, int32_t y) const
{
    // (((outer - inner) / 3) * 4) / 5 = 17 pixels with the usual radii.
    const int32_t tapRadius = (((outerRadius - innerRadius) / 3) * 4) / 5;
    uint64_t best = static_cast<uint64_t>(int64_t{tapRadius} * tapRadius);
    std::optional<int> result;
    for (int i = 0; i < kSpiralSlots; ++i) {
        // Unsigned: two squares of 32-bit differences may exceed the signed 64-bit range.
        const int64_t dx = int64_t{slots[i].x} - x;
        const int64_t dy = int64_t{slots[i].y} - y;
        const uint64_t d = static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
        if (d < best) {
            result = base + i;
            best = d;
        }
    }
    return result;
}

// ---------------------------------------------------------------- drawing

void SpiralView::followPitch(float note)
{
    const double n = note;
    // 1. Far outside the allowed range (or not a number): ignored.
    if (!(n >= low - 1.5 && n <= high + 1.5))
        return;
    // 2. Inside the window with its margins.
    if (n >= base - 1.5 && n <= base + 36.5)
        return;
    const int octaveStart = 12 * (static_cast<int>(std::trunc(n + 1.5)) / 12);
    if (n < base - 1.5)
        base = static_cast<int8_t>(octaveStart); // 3. the note in the lowest octave
    else
        base = static_cast<int8_t>(octaveStart - 24); // 4. the note in the top octave
}

bool SpiralView::drawMarker(float note, bool steady)
{
    traceLayer.colour = kMarkerGreen;
    const double n = note;
    if (n < base - 1.5) {
        const Point a = leftArrowPoint();
        traceLayer.fillArrow(a.x, a.y, -3);
        return false;
    }
    if (n > base + 37.5) {
        const Point a = rightArrowPoint();
        traceLayer.fillArrow(a.x, a.y, 3);
        return false;
    }
    // The radial line at the pitch class, from just outside the inner turn across all turns.
    const double pitchClass = std::fmod(n, 12.0);
    const auto classNote = static_cast<float>(base + pitchClass);
    const Point from = notePoint(classNote, 1);
    const Point to = notePoint(classNote, outerRadius - innerRadius - 5);
    traceLayer.drawLine(from.x, from.y, to.x, to.y);
    const Point p = notePoint(note, 0);
    traceLayer.drawRing(p.x, p.y, 0, 8);
    if (steady) {
        traceLayer.colour = kSteadyYellow;
        traceLayer.drawRing(p.x, p.y, 12, 14);
    }
    return true;
}

void SpiralView::redraw(bool custom)
{
    // 1. The whole picture rectangle, black included.
    blitBuf.DrawBitmap(staticLayer, kSpiralBitmap, centreX - 121, centreY - 128, kSpiralBitmapWidth,
                       kSpiralBitmapHeight, gfx::Keying::Opaque, gfx::palette::kBlack);

    // 2. Octave numbers of base (inside the inner start) and base + 36 (above the outer end);
    //    the character is not range-checked, so base 0 shows '/'.
    staticLayer.colour = kOrange;
    const char lowLabel[2] = {static_cast<char>('0' + (base / 12 - 1)), '\0'};
    staticLayer.drawTextShaded(lowLabel, centreX, centreY - innerRadius + 9);
    const char highLabel[2] = {static_cast<char>('0' + (base / 12 + 2)), '\0'};
    staticLayer.drawTextShaded(highLabel, centreX, centreY - outerRadius - 18);

    // 3. Arrowheads where the allowed range continues beyond the window.
    if (base > low) {
        const Point a = leftArrowPoint();
        staticLayer.drawArrow(a.x, a.y, -4);
    }
    if (base + 36 < high) {
        const Point a = rightArrowPoint();
        staticLayer.drawArrow(a.x, a.y, 4);
    }

    // 4. Target rings with see-through centres, so the pitch marker shows through them.
    const int count = UsedCount(tuning);
    for (int i = 0; i < count; ++i) {
        const int note = tuning.notes[i];
        if (note < base || note > base + 36)
            continue;
        const Point p = notePoint(static_cast<float>(note), 0);
        staticLayer.colour = kOrange;
        staticLayer.drawRing(p.x, p.y, 5, 8);
        staticLayer.colour = gfx::palette::kBlack;
        staticLayer.drawRing(p.x, p.y, 0, 4);
    }

    // 5. A triangle of six rings at the top left: orange for each note that can still be added.
    if (custom) {
        static constexpr int kSlotA[6] = {0, 1, 2, 0, 1, 0};
        static constexpr int kSlotB[6] = {0, 0, 0, 1, 1, 2};
        for (int i = 0; i < 6; ++i) {
            staticLayer.colour = i < 6 - count ? kOrange : kUsedSlotGrey;
            staticLayer.drawRing(12 + 12 * kSlotA[i], 24 + 12 * kSlotB[i], 3, 5);
        }
    }
}

void SpiralView::markTarget(int note, TargetMark mark)
{
    if (note < base || note > base + 36)
        return;
    const Point p = notePoint(static_cast<float>(note), 0);
    if (mark == TargetMark::Selected) {
        traceLayer.colour = kSelectedCyan;
        traceLayer.drawRing(p.x, p.y, 10, 12);
    } else {
        // A steady target is repainted every fifth frame and fades in between; a new target is
        // drawn at once.
        ++blinkCount;
        if (blinkCount % 5 == 0 || note != lastTarget) {
            if (blinkCount > 20 || note != lastTarget)
                blinkCount = 0;
            traceLayer.colour = kOrange;
            traceLayer.drawRing(p.x, p.y, 11, 12);
        }
    }
    lastTarget = static_cast<int8_t>(note);
}

// ---------------------------------------------------------------- taps and self-test

SpiralSpot SpiralView::spotAt(int32_t x, int32_t y) const
{
    const Point left = leftArrowPoint();
    if (NearArrow(x, left.x) && NearArrow(y, left.y) && base > low)
        return SpiralSpot::LowerArrow;
    // The right arrow answers only where it is drawn (the range continues above the window),
    // like the left one; elsewhere the tap goes on to the slot of the top C beside it.
    const Point right = rightArrowPoint();
    if (NearArrow(x, right.x) && NearArrow(y, right.y) && base + 36 < high)
        return SpiralSpot::UpperArrow;
    return hitSlot(x, y) ? SpiralSpot::Note : SpiralSpot::None;
}

TapResult SpiralView::tap(int32_t x, int32_t y, bool customEdit)
{
    const SpiralSpot spot = spotAt(x, y);
    if (spot == SpiralSpot::LowerArrow) {
        const Point left = leftArrowPoint();
        bool changed = false;
        traceLayer.colour = kRefusedFlash;
        if (base - 12 >= low) {
            base = static_cast<int8_t>(base - 12);
            traceLayer.colour = kMovedFlash;
            changed = true;
        }
        traceLayer.fillArrow(left.x, left.y, -3);
        return {true, changed};
    }
    if (spot == SpiralSpot::UpperArrow) {
        const Point right = rightArrowPoint();
        bool changed = false;
        traceLayer.colour = kRefusedFlash;
        // The arrow shows when base + 36 < high, but the window moves only by a whole octave.
        if (base + 48 <= high) {
            base = static_cast<int8_t>(base + 12);
            traceLayer.colour = kMovedFlash;
            changed = true;
        }
        traceLayer.fillArrow(right.x, right.y, 3);
        return {true, changed};
    }

    selected = -1;
    const std::optional<int> slot = hitSlot(x, y);
    if (!slot)
        return {false, false};
    const int s = *slot;
    selected = static_cast<int8_t>(s);
    markTarget(s, TargetMark::Selected);

    bool changed = false;
    if (customEdit) {
        const int count = UsedCount(tuning);
        int found = -1;
        for (int i = 0; i < count && found < 0; ++i) {
            if (tuning.notes[i] == s)
                found = i;
        }
        if (found >= 0) {
            tuning.notes[found] = tuning.notes[count - 1];
            tuning.count = static_cast<int8_t>(count - 1);
            changed = true;
        } else if (count < analysis::kMaxTuningNotes) {
            tuning.notes[count] = static_cast<int8_t>(s);
            tuning.count = static_cast<int8_t>(count + 1);
            changed = true;
        }
    }
    return {true, changed};
}

SelectedNote SpiralView::takeSelected() const
{
    if (selected != -1)
        return {true, selected};
    return {false, -1};
}

void SpiralView::selfTest()
{
    init(120, 130);
    analysis::TuningRecord erhu = {{'E', 'r', 'h', 'u'}, 2, {38, 45}};
    analysis::CopyTuning(tuning, erhu);
    followPitch(static_cast<float>(base + 40));
    followPitch(static_cast<float>(base - 4));
    for (int i = 0; i < kSpiralSlots; ++i) {
        const Point p = notePoint(static_cast<float>(base + i), 0);
        (void)hitSlot(p.x, p.y); // exercised for timing; the answer is not needed
    }
    const Point p = notePoint(static_cast<float>(base + 7), 0);
    (void)tap(p.x, p.y, true); // the result matters only to the tap handling
}

} // namespace views
