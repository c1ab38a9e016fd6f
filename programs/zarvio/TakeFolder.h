// Where the window's takes go: a "Zarvio" folder in the user's music folder as the desktop names
// it (`xdg-user-dir MUSIC`), else in ~/Music, each take named by the date and time it began.
// GUI thread (it runs xdg-user-dir and waits for it).
#pragma once

#include <ctime>
#include <string>

namespace zarvio {

// The music folder: what `xdg-user-dir MUSIC` prints (run directly, with no shell), when that
// is an absolute path of plain text with no "." or ".." in it and is not the home folder
// itself (which is what xdg-user-dir prints when no music folder is set); else $HOME/Music.
// Empty when there is no home either.
std::string MusicFolder();
// The same from xdg-user-dir's output and the home folder, for tests.
std::string ChooseMusicFolder(const std::string& xdgOutput, const std::string& home);

// The takes' folder in music, made (with music itself, when missing) if it is not there. 0, or
// an errno value with why filled in.
[[nodiscard]] int MakeTakeFolder(const std::string& music, std::string& folder, std::string& why);

// "Take 2027-01-04 17-30-05.flac" for that local time (no characters a file system or a shell
// would trip on).
std::string TakeFileName(std::time_t when);

} // namespace zarvio
