// The note readout's texts and boxes.
#include "views/NoteReadout.h"

#include "analysis/NoteMath.h"

#include <cstdio>

namespace views {

namespace {

constexpr gfx::Colour kReadoutYellow = 0xFFE0;
constexpr gfx::Colour kSelectedCyan = 0x0F9F;
constexpr int kUnused = 1;     // the BlitBuf's ignored arguments
constexpr int kAlignRight = 1; // anything but -1 aligns right

} // namespace

void NoteReadout::init(int32_t xPixels, int32_t bottomRow, int32_t widthPixels,
                       int32_t heightPixels)
{
    x = xPixels;
    bottom = bottomRow;
    width = widthPixels;
    height = heightPixels;
}

void NoteReadout::clear()
{
    textLayer.fillRect(x, bottom - 22, width, 20, 0);
}

void NoteReadout::blank()
{
    clear();
    const int32_t noteTop = bottom - height + 2;
    const int32_t aboveStrip = (bottom - 22) - noteTop;
    if (aboveStrip > 0)
        textLayer.fillRect(x + 15, noteTop, 50, aboveStrip, 0);
}

void NoteReadout::show(int note, float cents, float frequencyHz, bool selected, bool boxed)
{
    clear();
    const gfx::Colour colour = selected ? kSelectedCyan : kReadoutYellow;
    blitBuf.SetTextColour(kUnused, colour);

    // Both text rows end five rows above the bottom: the note row starts 2 rows into the
    // strip, the numbers row 17.
    const int32_t top = bottom - height;
    const int32_t noteTop = top + 2;
    const int32_t noteHeight = height - 7;
    const int32_t numbersTop = top + 17;
    const int32_t numbersHeight = height - 22;

    // The note row's glyphs start above the strip that clear blackens, so the top of the last
    // name would stay and merge with the new one into an unreadable blob: blacken the note
    // and octave boxes down to the strip as well.
    const int32_t aboveStrip = (bottom - 22) - noteTop;
    if (aboveStrip > 0)
        textLayer.fillRect(x + 15, noteTop, 50, aboveStrip, 0);

    // Letter, '#' or space, octave digit. The octave goes first: the letter box overlaps it
    // and keeps what the layer already holds as its background.
    char name[4] = {};
    analysis::NoteName(name, note);
    const char octave[2] = {name[2], '\0'};
    blitBuf.DrawFontText(textLayer, kUnused, octave, x + 45, noteTop, 20, noteHeight);
    const char letter[3] = {name[0], name[1], '\0'};
    blitBuf.DrawFontText(textLayer, kUnused, letter, x + 15, noteTop, 50, noteHeight);

    char centsText[24];
    const double c = cents;
    if (c > 999.9)
        std::snprintf(centsText, sizeof centsText, ">%+6.1f cent", 999.9);
    else if (c < -999.9)
        std::snprintf(centsText, sizeof centsText, "<%+6.1f cent", -999.9);
    else
        std::snprintf(centsText, sizeof centsText, "%+6.1f cent", c);
    blitBuf.DrawTextBox(textLayer, centsText, x + 70, numbersTop, 80, numbersHeight, kAlignRight,
                        kUnused);

    // 64 bytes hold even the largest float with one decimal and the unit.
    char frequencyText[64];
    std::snprintf(frequencyText, sizeof frequencyText, "%5.1f Hz",
                  static_cast<double>(frequencyHz));
    blitBuf.DrawTextBox(textLayer, frequencyText, x + 150, numbersTop, 75, numbersHeight,
                        kAlignRight, kUnused);

    if (boxed)
        frameLayer.drawRect(x + 150, numbersTop, 75, numbersHeight, colour);
}

} // namespace views
