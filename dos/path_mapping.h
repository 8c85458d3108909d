// DosMapPath in its two steps, for the file services of this layer: they
// open or query the path as written first and match case only when that
// fails, so a path that exists as written costs one host call, not two.
// Not installed; nothing above this layer includes it.
#ifndef QUARNEL_DOS_PATH_MAPPING_H
#define QUARNEL_DOS_PATH_MAPPING_H

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace dos {

// Spells `dosPath` as a host path in `hostPath` (drive directory, separators)
// without touching the host's files. Returns the offset in `hostPath` where
// the DOS path's own components begin; -1 (hostPath left as it was) when
// the path can name no file; -2 when memory is refused. `dosPath` must not
// point into `hostPath`.
std::ptrdiff_t SpellHostPath(const char* dosPath, std::string& hostPath);

// Stats the spelled path; when it exists as written, stores its status in
// `*asWritten` and returns true. Otherwise matches the case of its components
// from offset `from` on, as DosMapPath does, and returns false.
bool MatchHostCase(std::string& hostPath, std::size_t from, struct stat* asWritten);

// True when the `length` bytes at `a` and `b` differ at most in the case of a-z.
bool EqualIgnoringAsciiCase(const char* a, const char* b, std::size_t length);

// The host's ways of saying that a path names nothing.
inline bool NamesNothing(int error) { return error == ENOENT || error == ENOTDIR; }

// 0 for the status of a regular file; otherwise the host error that says
// why it holds no profile a read could take or a write replace: EISDIR for
// a directory, EPERM for a FIFO, a device or a socket.
inline int NotAFileError(const struct stat& info) {
    if (S_ISREG(info.st_mode)) {
        return 0;
    }
    return S_ISDIR(info.st_mode) ? EISDIR : EPERM;
}

// Opens the spelled path with `flags` as DosMapPath would map it, its links
// followed as ResolveHostPath follows them: as written
// first, since a name that exists as written always wins; only when that
// names nothing, with its components' case matched from offset `from` on
// (hostPath is left so matched, and `matched` set), and opened again when
// that found the file or changed the spelling. Returns the handle, or -1 with
// errno from the open that decided (ENOENT or ENOTDIR: no such file). May
// throw std::bad_alloc.
int OpenMatchingCase(std::string& hostPath, std::size_t from, int flags, bool& matched);

// Opens the host path `path` (already mapped, or a host path as given) with
// `flags`, its links followed as ResolveHostPath follows them. The caller
// notes `path` as the thread's file first (NoteHostFile, or in place);
// when links are followed, the path they lead to, their targets in place
// of the links, is noted over it. Returns the handle, or -1 with errno set.
// May throw std::bad_alloc. A C string, so that the open of a host path as
// given copies nothing.
int OpenFollowingLinks(const char* path, int flags);

// Where a host path leads when this layer follows its links itself
// (host_resolution.cpp): the directory of the entry it names, held open as
// a place (O_PATH), its status, and the entry's name in it, which may name
// nothing yet. Reads and writes resolve through it alike.
struct ResolvedPath {
    ResolvedPath() = default;
    ~ResolvedPath() { Close(); }
    ResolvedPath(const ResolvedPath&) = delete;
    ResolvedPath& operator=(const ResolvedPath&) = delete;
    void Close();

    int directory = -1;
    struct stat directoryStatus{};
    std::string name;
    // The path the walk took, the links' texts in their place: the entry's
    // own path; after a failure, the path it failed on, from the start to
    // what was still to walk.
    std::string path;
};

// Resolves the host path `hostPath` (already mapped: no drive, no case
// matching) component by component, never letting the host follow a link:
// each link met is followed here, and only when LinkMayBeFollowed allows
// it. Returns 0 with `resolved` filled; -1 with errno set, `resolved`
// holding nothing but its path: EACCES for a link that may not be followed, ELOOP past
// 40 links, ENOENT or ENOTDIR for a missing directory on the way, EISDIR for
// a path that ends in a directory, or the host's own error. May throw
// std::bad_alloc.
int ResolveHostPath(const std::string& hostPath, ResolvedPath& resolved);

// True when `file` stands in a sticky directory that users other than its
// owner may write (world or group) and is neither the effective user's nor
// the directory owner's: another user's file, which no write replaces, the
// superuser's neither.
bool FileIsAnothers(const struct stat& directory, const struct stat& file);

}  // namespace dos

#endif  // QUARNEL_DOS_PATH_MAPPING_H
