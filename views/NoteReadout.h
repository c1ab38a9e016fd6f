// NoteReadout: the strip at the bottom of the frame with the target note's name and octave in
// the BlitBuf's program font and the deviation in cents and the frequency in the default font.
// Text goes to the static layer, the optional frame around the frequency to the trace layer
// (it fades). A reading of a heard pitch can be held: drawn again dimmed, when no pitch has been
// heard for a while, so that the last note stays readable without passing for a live one.
// Engine thread only.
#pragma once

#include "gfx/BlitBuf.h"
#include "gfx/PixelLayer.h"

#include <cstddef>
#include <cstdint>

namespace views {

// Whether a number that is not negative is printed with a '+' (printf's "%+").
enum class PlusSign { Omitted, Shown };

// What snprintf writes for "%+W.1f" (PlusSign::Shown) or "%W.1f" (W = width) of value, the same
// text byte for byte, without printf's machinery: the readout formats two numbers a frame. size
// is out's size (at least 2); returns the length written.
int FormatTenths(char* out, size_t size, double value, int width, PlusSign plusSign);

// The rows at the top of the note's box that its glyphs never ink: the program font's leading
// above the capitals, '#' and digits (checked against the font in the platform's tests).
inline constexpr int32_t kNoteInkTop = 4;

// The note's colour: yellow for a pitch heard, cyan for a note tapped on the spiral.
enum class NoteColour { Heard, Tapped };
// A fading frame around the frequency marks a pitch just taken as the reference.
enum class FrequencyFrame { None, Boxed };
// What the strip shows: nothing, a reading as drawn, or a heard reading dimmed as held.
enum class ReadingState { Blank, Shown, Held };

struct NoteReadout {
    gfx::BlitBuf& blitBuf;
    gfx::PixelLayer& textLayer;  // the static layer
    gfx::PixelLayer& frameLayer; // the trace layer
    int32_t x = 0;
    int32_t bottom = 0; // one below the strip's last row: the frame height
    int32_t width = 0;
    int32_t height = 0; // strip height; the text rows start at bottom - height

    NoteReadout(gfx::BlitBuf& blit, gfx::PixelLayer& staticLayer, gfx::PixelLayer& traceLayer)
        : blitBuf(blit), textLayer(staticLayer), frameLayer(traceLayer)
    {
    }
    NoteReadout(const NoteReadout&) = delete;
    NoteReadout& operator=(const NoteReadout&) = delete;

    void init(int32_t xPixels, int32_t bottomRow, int32_t widthPixels, int32_t heightPixels);
    // The strip was cleared with its layer (a full redraw): nothing is shown any more.
    void forget() { state_ = ReadingState::Blank; }
    // Blackens rows bottom - 22 ... bottom - 3. Taller text above that strip is left standing.
    void clear();
    // Takes everything show() writes into the text layer off it: the strip and the tops of the
    // note's glyphs above it, and nothing else.
    void blank();
    // note: NoteNumber whose name is shown; cents: deviation (shown clamped to +-999.9);
    // frequencyHz: shown with one decimal.
    void show(int note, float cents, float frequencyHz, NoteColour noteColour,
              FrequencyFrame frame);
    // Draws a shown reading of a heard pitch again in the dimmed colour; anything else (a
    // tapped note, a blank strip, a reading held already) is left as it is.
    void hold();
    ReadingState state() const { return state_; }

private:
    void eraseNoteTops();
    void draw(gfx::Colour colour, FrequencyFrame frame);

    ReadingState state_ = ReadingState::Blank;
    // The reading shown, for hold to draw again.
    int note_ = 0;
    float cents_ = 0.0f;
    float frequencyHz_ = 0.0f;
    NoteColour noteColour_ = NoteColour::Heard;
};

} // namespace views
