// The program's one way of saying that something failed. Every library function that can fail
// returns an int code: kOk (0) for success, else one of the values below, with a text beside it
// (an out parameter or an errorText()) where a message shows the reason. Exceptions thrown by
// what a library calls (the standard library's threads and allocations, RtAudio) are caught at
// that library's edge and become codes; none leaves a library.
//
// Three families share the int:
// - the engine's start-up codes (2, 5, 7), the values its error box shows (kErrNoMemory also
//   serves any other buffer that cannot be made);
// - the sound devices' codes (the 100s), passed through the audio layer unchanged;
// - the tuner's other failures (the 200s).
// A platform code passes through where a service says so: on POSIX the errno value of the system
// call that failed (the settings store, the file helpers, the take recorder), so that its
// strerror text can be shown. Nothing below the platform's implementations makes one up.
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

inline constexpr int kErrBadArgument = 201; // the caller passed what the function refuses
inline constexpr int kErrBadContent = 202;  // a text or file is not in its form (the text: where)
inline constexpr int kErrFile = 203;        // a file (not a sound file) cannot be read or written
inline constexpr int kErrNoThread = 204;    // no thread (or no memory for one) to do the work
inline constexpr int kErrNotFound = 205;    // no such thing (a stored value, a bitmap, a report)

} // namespace common
