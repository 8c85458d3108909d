// Where a replacement goes, shared by the replacement files and the writers'
// lock, which must agree on it. Not installed; nothing above this layer
// includes it.
#ifndef QUARNEL_DOS_REPLACEMENT_TARGET_H
#define QUARNEL_DOS_REPLACEMENT_TARGET_H

#include <sys/stat.h>

#include <cerrno>

#include <string>

namespace dos {

// The directory holding `path`: its text before the last "/", "/" for a file
// in the root, "." for a bare name.
std::string DirectoryOf(const std::string& path);

// Follows symbolic links from the host path `path` to the entry that gets the
// new text, leaving it in `path`. Sets `exists` and `info` for that entry.
// Returns 0, or -1 when a link cannot be read, the chain is too long, or the
// entry cannot be examined for any reason but its absence.
int ResolveTarget(std::string& path, bool& exists, struct stat& info);

// 0 for the status of a regular file; otherwise the host error that says
// why no file can replace the entry: EISDIR for a directory, EPERM for a
// FIFO, a device or a socket.
inline int NotAFileError(const struct stat& info) {
    if (S_ISREG(info.st_mode)) {
        return 0;
    }
    return S_ISDIR(info.st_mode) ? EISDIR : EPERM;
}

// What the writers' lock found out about its file, for the replacement
// made under it: the host path the lock was taken for (mapped from the DOS
// path once), and, when that path names a regular file directly (no
// symbolic link at its end), the file's status, taken once the lock was
// held. Under the lock no writer changes the file.
struct LockedTarget {
    int handle = -1;
    std::string path;
    bool statusKnown = false;
    struct stat status{};
};

// The record of the calling thread's lock `lock`, or null when the thread
// holds no such lock (writers_lock.cpp).
const LockedTarget* FindLockedTarget(int lock);

}  // namespace dos

#endif  // QUARNEL_DOS_REPLACEMENT_TARGET_H
