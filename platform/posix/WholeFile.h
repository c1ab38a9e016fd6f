// ReadBoundedFile: takes in a small file the user named (a scale), no larger than asked.
// WriteWholeFile: puts a whole file (a picture, a report) at a path the user named, and says
// truly whether it got there. A regular file (or a missing one) is replaced atomically: the
// bytes go to a temporary file beside it, are flushed to the disk, and only then take the name,
// so a full disk or a failed write leaves the old file (or none), never a short one. Anything
// else that already has the name (a pipe, /dev/stdout, a device such as /dev/full) is written
// in place, every write checked. Any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace platform {

// 0, or the errno of the step that failed; why then holds one line saying what could not be done
// (without the path).
[[nodiscard]] int WriteWholeFile(const std::string& path, std::span<const char> bytes,
                                 std::string& why);

// Whether path could be written, before anything is made: 0, or the errno that writing it would
// meet (the folder missing or not writable, a folder by that name, a file that cannot be
// written), with why as for WriteWholeFile. Creates nothing.
[[nodiscard]] int CheckWritable(const std::string& path, std::string& why);

// Reads the regular file at path into text: 0, or the errno of the step that failed, with why
// one line saying what could not be done (without the path). A file of more than maxBytes is
// refused (EFBIG) without being read further; a pipe or device is refused (EINVAL) rather than
// waited on.
[[nodiscard]] int ReadBoundedFile(const std::string& path, std::size_t maxBytes, std::string& text,
                                  std::string& why);

} // namespace platform
