// The pixel format and the tuner's colours by name. Every colour the program draws with, and every
// colour a test expects, is one of these; a view names the role it draws (kReadoutYellow) as an
// alias of the colour here, so that two roles of one colour stay one value.
#pragma once

#include <cstdint>

namespace gfx {

using Colour = uint16_t; // RGB565: red 15-11, green 10-5, blue 4-0; 0 is black and see-through

namespace palette {

// Comments give the colour as 8-bit RGB (each channel shifted left to 8 bits) and who draws it.
inline constexpr Colour kBlack = 0x0000;         // clearing; see-through on the static layer
inline constexpr Colour kWhite = 0xFFFF;         // in-tune needle, tap flashes, self-test marks
inline constexpr Colour kYellow = 0xFFE0;        // (248, 252, 0): header texts, the readout
inline constexpr Colour kDimYellow = 0x7BE0;     // (120, 124, 0): kYellow at half, a held reading
inline constexpr Colour kRingYellow = 0xFFE1;    // (248, 252, 8): the steady-pitch ring
inline constexpr Colour kLightCyan = 0x0F9F;     // (8, 240, 248): a tapped note, a tone's trace
inline constexpr Colour kMagenta = 0xF0FF;       // (240, 28, 248): the microphone's trace
inline constexpr Colour kLightGreen = 0x5FEB;    // (88, 252, 88): the pitch marker, arrowheads
inline constexpr Colour kOrange = 0xCB00;        // (200, 96, 0): the spiral, its labels and rings
inline constexpr Colour kAmber = 0xFD20;         // (248, 164, 0): the engine's status word
inline constexpr Colour kGrey = 0x738E;          // (112, 112, 112): used custom slots
inline constexpr Colour kGreyGreen = 0x5AEB;     // (88, 92, 88): refused taps
inline constexpr Colour kGreen = 0x0780;         // (0, 240, 0): the meter's needle
inline constexpr Colour kBlue = 0x001F;          // (0, 0, 248): the surface self-test's text
inline constexpr Colour kFrameBlue = 0x081F;     // (8, 0, 248): the meter self-test's frame
inline constexpr Colour kOliveYellow = 0xD680;   // (208, 208, 0): the A4 slider's track, arrows
inline constexpr Colour kRed = 0xF800;           // (248, 0, 0): the A4 slider's centre mark
inline constexpr Colour kPaleYellow = 0xFF0F;    // (248, 224, 120): the surface test's dot
inline constexpr Colour kLavenderWhite = 0xF79F; // (240, 240, 248): layer self-test, large text
inline constexpr Colour kMintWhite = 0xF7FE;     // (240, 252, 240): layer self-test, small text

} // namespace palette
} // namespace gfx
