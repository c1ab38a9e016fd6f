// SpiralView: the pitch spiral, three octaves wound clockwise with every C at twelve o'clock.
// The picture, labels, target rings and range arrows go to the static layer; the pitch marker,
// the nearest-string pulse, the tapped-note ring and tap feedback go to the trace layer, where
// they fade. Engine (window) thread only. The trigonometric tables must be built before init.
#pragma once

#include "analysis/TuningRecord.h"
#include "gfx/BlitBuf.h"
#include "gfx/PixelLayer.h"
#include "views/Layout.h"

#include <cstdint>
#include <optional>

namespace views {

inline constexpr int kSpiralBitmap = 109; // resource: 218 x 232, spiral centre at (120, 128)
inline constexpr int kSpiralBitmapWidth = 218;
inline constexpr int kSpiralBitmapHeight = 232;
inline constexpr int kSpiralSlots = 37; // the notes base + 0 ... base + 36

struct TapResult {
    bool handled = false;
    bool changed = false; // the window moved or the custom note list changed
};

struct OctaveRange {
    int low = 0;
    int high = 0;
};

struct SelectedNote {
    bool found = false;
    int note = -1;
};

// What a point of the spiral is, for a tap or a tooltip: an arrow that is drawn (the range goes
// on past the window that way) or a note's slot.
enum class SpiralSpot { None, LowerArrow, UpperArrow, Note };

// The ring around a note: the tuner's target (orange, pulsing while it stays the same) or a note
// tapped on the spiral (cyan).
enum class TargetMark { Target, Selected };

struct SpiralView {
    gfx::PixelLayer& traceLayer;
    gfx::PixelLayer& staticLayer;
    gfx::BlitBuf& blitBuf;
    int8_t low = 0; // allowed range, NoteNumbers
    int8_t high = 0;
    int8_t base = 0; // the window is base ... base + 36; a multiple of 12 in practice
    int8_t lastTarget = 0;
    int8_t selected = -1; // the tapped note, -1 for none; the engine resets it after playing it
    int32_t centreX = 0;
    int32_t centreY = 0;
    int32_t arrowDx = 0;
    int32_t arrowDy = 0;
    int32_t innerRadius = 0; // radius at base
    int32_t outerRadius = 0; // radius at base + 36
    int32_t blinkCount = 0;  // paces the pulse of the nearest-string ring
    // The controller's current tuning: its count and notes are the target rings, and tap edits
    // them in the custom modes.
    analysis::TuningRecord& tuning;
    // Slot points of base + i at extra radius 0; they depend only on the offset from base.
    Point slots[kSpiralSlots] = {};

    SpiralView(gfx::PixelLayer& trace, gfx::PixelLayer& staticPicture, gfx::BlitBuf& blit,
               analysis::TuningRecord& currentTuning)
        : traceLayer(trace), staticLayer(staticPicture), blitBuf(blit), tuning(currentTuning)
    {
    }
    SpiralView(const SpiralView&) = delete;
    SpiralView& operator=(const SpiralView&) = delete;

    // Sets the centre (frame pixels) and the geometry constants, clears the selection and fills
    // the slot table.
    void init(int32_t centreXPixels, int32_t centreYPixels);
    // The allowed range; the window starts at low.
    void setRange(int lowNote, int highNote);
    void setRangeFromBase(int baseNote) { setRange(baseNote, baseNote + 36); }
    // Octave numbers of the range ends (low / 12 - 1, high / 12 - 1).
    OctaveRange rangeOctaves() const;
    Point leftArrowPoint() const;
    Point rightArrowPoint() const;

    // Frame position of a fractional NoteNumber, extra pixels outside the spiral line. Exact
    // integer geometry: 16.16 octave offset, Q31 table lookups, arithmetic shifts.
    Point notePoint(float note, int32_t extraRadius) const;
    // The nearest slot's note (base + i) closer than 17 pixels; ties keep the lower note.
    std::optional<int> hitSlot(int32_t x, int32_t y) const;
    // What a tap at (x, y) would reach, in tap's order: the arrows first, then a slot.
    SpiralSpot spotAt(int32_t x, int32_t y) const;
    // Moves the window an octave-aligned step so that a pitch outside it shows; pitches more
    // than 1.5 semitones outside the allowed range are ignored.
    void followPitch(float note);
    // The pitch marker on the trace layer; false (and an arrowhead) when the note lies outside
    // base - 1.5 ... base + 37.5.
    bool drawMarker(float note, bool steady);
    // The static picture: bitmap, octave labels, range arrows, target rings and, with custom,
    // the free-slot indicator.
    void redraw(bool custom);
    // The ring of a target note on the trace layer; a steady target pulses.
    void markTarget(int note, TargetMark mark);
    // A tap on the range arrows or a slot; with customEdit a slot tap toggles that note in the
    // tuning (the last note fills a removed one's place; a seventh note is not added).
    TapResult tap(int32_t x, int32_t y, bool customEdit);
    // The selected note, if any; the selection stays until clearSelected or the next tap.
    SelectedNote takeSelected() const;
    void clearSelected() { selected = -1; }
    // The diagnostic sequence: leaves the view centred at (120, 130) and the tuning replaced by
    // "Erhu" (38, 45) and then edited by a tap.
    void selfTest();
};

} // namespace views
