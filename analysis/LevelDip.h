// Whether a frame holds a dip in level: a short silence or near-silence between two sounds, as
// when a note is played again. The analyzer's notes split there; the live picture ignores it.
// Standard library only; any thread.
#pragma once

#include <cstdint>

namespace analysis {

// The level is measured over windows of kDipWindow samples (about 23 ms at 11025 Hz), kDipHop
// apart: a gap must outlast one window to be seen whole.
inline constexpr int kDipWindow = 256;
inline constexpr int kDipHop = 128;
// A dip: the quietest window's power below the loudest's divided by this, a quarter of its
// amplitude (-12 dB).
inline constexpr int64_t kDipPowerRatio = 16;

// Below this power a window is near silence (an RMS of 32, -60 dBFS): a frame whose loudest
// window is no louder is all dip, as the tail after a note is.
inline constexpr int64_t kDipSilencePower = int64_t{32 * 32} * kDipWindow;

struct FrameLevel {
    bool dips = false; // the quietest window that far below the loudest, or near silence
    float rms = 0.0f;  // of the loudest window, 1 for a full-scale square wave
};

// The level of samples[0..count-1]. A frame shorter than two windows has no dip.
FrameLevel MeasureFrameLevel(const int16_t* samples, int count);

} // namespace analysis
