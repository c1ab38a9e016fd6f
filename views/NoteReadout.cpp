// The note readout's texts and boxes.
#include "views/NoteReadout.h"

#include "analysis/NoteMath.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace views {

namespace {

// value x 10 is exact in long double when it has 4 more significand bits than double (x86's
// 80-bit, or quad): rounding that product to an integer, ties to even, is printf's rounding of
// the exact decimal value to one decimal.
static_assert(std::numeric_limits<long double>::digits >= std::numeric_limits<double>::digits + 4);
constexpr double kFastLimit = 1e15; // beyond: printf itself (such frequencies are not pitches)

constexpr gfx::Colour kReadoutYellow = gfx::palette::kYellow;
constexpr gfx::Colour kHeldYellow = gfx::palette::kDimYellow;
constexpr gfx::Colour kSelectedCyan = gfx::palette::kLightCyan;
constexpr int kUnused = 1;     // the BlitBuf's ignored arguments
constexpr int kAlignRight = 1; // anything but -1 aligns right

} // namespace

int FormatTenths(char* out, size_t size, double value, int width, PlusSign plusSign)
{
    const bool plus = plusSign == PlusSign::Shown;
    if (!std::isfinite(value) || std::fabs(value) >= kFastLimit)
        return std::snprintf(out, size, plus ? "%+*.1f" : "%*.1f", width, value);
    const bool negative = std::signbit(value); // -0.0 prints as "-0.0", like printf
    const auto tenths =
        static_cast<long long>(std::nearbyint(static_cast<long double>(std::fabs(value)) * 10.0L));
    char digits[24];
    int n = 0;
    digits[n++] = static_cast<char>('0' + tenths % 10);
    digits[n++] = '.';
    long long whole = tenths / 10;
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    if (negative)
        digits[n++] = '-';
    else if (plus)
        digits[n++] = '+';
    const int pad = width > n ? width - n : 0;
    const int length = pad + n;
    if (size == 0)
        return length;
    int written = 0;
    const auto room = static_cast<int>(size - 1);
    for (int i = 0; i < pad && written < room; ++i)
        out[written++] = ' ';
    for (int i = n - 1; i >= 0 && written < room; --i)
        out[written++] = digits[i];
    out[written] = '\0';
    return length;
}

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
    textLayer.fillRect(x, bottom - 22, width, 20, gfx::palette::kBlack);
}

// The note row's glyphs start above the strip that clear blackens: their tops, from the first
// row they ink down to the strip, are blackened as well (and only those rows: the spiral's
// lowest label reaches into the note box's leading).
void NoteReadout::eraseNoteTops()
{
    const int32_t inkTop = bottom - height + 2 + kNoteInkTop;
    const int32_t aboveStrip = (bottom - 22) - inkTop;
    if (aboveStrip > 0)
        textLayer.fillRect(x + 15, inkTop, 50, aboveStrip, gfx::palette::kBlack);
}

void NoteReadout::blank()
{
    state_ = ReadingState::Blank;
    clear();
    eraseNoteTops();
}

void NoteReadout::show(int note, float cents, float frequencyHz, NoteColour noteColour,
                       FrequencyFrame frame)
{
    note_ = note;
    cents_ = cents;
    frequencyHz_ = frequencyHz;
    noteColour_ = noteColour;
    state_ = ReadingState::Shown;
    draw(noteColour == NoteColour::Tapped ? kSelectedCyan : kReadoutYellow, frame);
}

void NoteReadout::hold()
{
    if (state_ != ReadingState::Shown || noteColour_ != NoteColour::Heard)
        return;
    state_ = ReadingState::Held;
    draw(kHeldYellow, FrequencyFrame::None);
}

void NoteReadout::draw(gfx::Colour colour, FrequencyFrame frame)
{
    const int note = note_;
    const float cents = cents_;
    const float frequencyHz = frequencyHz_;
    clear();
    blitBuf.SetTextColour(kUnused, colour);

    // Both text rows end five rows above the bottom: the note row starts 2 rows into the
    // strip, the numbers row 17.
    const int32_t top = bottom - height;
    const int32_t noteTop = top + 2;
    const int32_t noteHeight = height - 7;
    const int32_t numbersTop = top + 17;
    const int32_t numbersHeight = height - 22;

    // Else the top of the last name would stay and merge with the new one into a blob.
    eraseNoteTops();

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
    if (c > 999.9) {
        std::memcpy(centsText, ">+999.9 cent", sizeof ">+999.9 cent");
    } else if (c < -999.9) {
        std::memcpy(centsText, "<-999.9 cent", sizeof "<-999.9 cent");
    } else {
        const int n = FormatTenths(centsText, sizeof centsText - 5, c, 6, PlusSign::Shown);
        std::memcpy(centsText + n, " cent", sizeof " cent");
    }
    blitBuf.DrawTextBox(textLayer, centsText, x + 70, numbersTop, 80, numbersHeight, kAlignRight,
                        kUnused);

    // 64 bytes hold even the largest float with one decimal and the unit.
    char frequencyText[64];
    const int n = FormatTenths(frequencyText, sizeof frequencyText - 3,
                               static_cast<double>(frequencyHz), 5, PlusSign::Omitted);
    std::memcpy(frequencyText + n, " Hz", sizeof " Hz");
    blitBuf.DrawTextBox(textLayer, frequencyText, x + 150, numbersTop, 75, numbersHeight,
                        kAlignRight, kUnused);

    if (frame == FrequencyFrame::Boxed)
        frameLayer.drawRect(x + 150, numbersTop, 75, numbersHeight, colour);
}

} // namespace views
