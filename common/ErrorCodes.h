// The program's failure codes: 0 is success; platform codes pass through unchanged. The low
// codes are the tuner's own; the 100s are the sound devices'.
#pragma once

namespace common {

inline constexpr int kOk = 0;
inline constexpr int kErrNoSurface = 2;    // the drawing surface cannot be created
inline constexpr int kErrNoMemory = 5;     // a start-up allocation failed
inline constexpr int kErrNoAudioInput = 7; // no input device accepts the capture format

inline constexpr int kErrAudioNoDevice = 101;  // no such device, or none at all
inline constexpr int kErrAudioBadFormat = 102; // the device does not take this format
inline constexpr int kErrAudioBackend = 103;   // the sound system refused (see the device's text)
inline constexpr int kErrAudioFile = 104;      // a sound file cannot be read or written
inline constexpr int kErrAudioNotOpen = 105;   // the device is not open
inline constexpr int kErrAudioStillPlaying = 106; // the block is still held by the device
inline constexpr int kErrAudioQueueFull = 107;    // the device holds as many blocks as it can
inline constexpr int kErrAudioAlreadyOpen = 108;  // the device is open already

} // namespace common
