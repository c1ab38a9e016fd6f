// The program's failure codes: 0 is success; platform codes pass through unchanged.
#pragma once

namespace platform {

inline constexpr int kOk = 0;
inline constexpr int kErrNoSurface = 2;    // the drawing surface cannot be created
inline constexpr int kErrNoMemory = 5;     // a start-up allocation failed
inline constexpr int kErrNoAudioInput = 7; // no input device accepts the capture format

} // namespace platform
