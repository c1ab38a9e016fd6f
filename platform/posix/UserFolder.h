// UserFolder: the folders a user's own files live in (the settings record and what is kept
// beside it, the one-copy guard's socket when there is no runtime folder), opened so that files
// of one user stay that user's:
//  - The folders belong to the owner of the home they are in: the owner of $HOME when the path
//    is inside it, else of the nearest folder of the path that exists (a shared sticky folder
//    such as /tmp counts as the running user's). A folder on the way that belongs to someone
//    else is refused.
//  - Nothing is created under someone else's folder, except by root, which gives what it creates
//    to that owner (so a root run with a user's HOME leaves files the user can still change).
//  - The folder named inside the root, and the files opened in it, are never symbolic links:
//    nothing is followed out of the configuration folder into another place.
// Errno values as results. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

struct FolderOwner {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The owner the folders of root belong to (see above). 0, or the errno of the failed look-up.
[[nodiscard]] int FindFolderOwner(const std::string& root, FolderOwner& owner);

// What OpenUserFolder does with a folder that is not there.
enum class MissingFolder { Make, Refuse };

// Opens root (an absolute path; made with its missing parents, mode 0700, with
// MissingFolder::Make), then its folder `name` (one path component, never a symbolic link; made
// when missing, likewise), and gives a descriptor of the latter in folderFd with the owner in
// owner. EACCES when something would have to be made under someone else's folder by anyone but
// root, or a folder on the way belongs to another user; ENOENT with MissingFolder::Refuse when a
// folder is missing; ELOOP when `name` is a symbolic link.
[[nodiscard]] int OpenUserFolder(const std::string& root, std::string_view name,
                                 MissingFolder whenMissing, int& folderFd, FolderOwner& owner);

// Gives a file or folder just made (fd, or name in folderFd when fd is -1) to owner, when the
// running user is root and owner is someone else; nothing otherwise. 0 or the errno.
[[nodiscard]] int GiveToOwner(int folderFd, const char* name, int fd, const FolderOwner& owner);

// Whether the file (or folder) behind fd belongs to owner, as the files of a user folder must.
[[nodiscard]] bool BelongsTo(int fd, const FolderOwner& owner);

} // namespace platform
