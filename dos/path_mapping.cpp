// Mapping DOS paths onto host files (DosMapPath).
//
// Divisions, in file order:
//   1. Name tests     - separators, drive letters, folding of a-z only.
//   2. Drive base     - the host directory a drive letter stands for.
//   3. Composition    - the DOS path spelled as a host path.
//   4. Case matching  - the component-by-component walk, taken only when the
//                       path does not exist as written.
//   5. Entry points   - the two steps of a mapping (path_mapping.h), and
//                       DosMapPath, which takes both.
//
// Host calls go through the host-call table, DosHost(), so tests can fake or fail them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "dos/dos.h"
#include "dos/dos_host_calls.h"
#include "dos/path_mapping.h"

namespace dos {
namespace {

// ---- 1. Name tests ---------------------------------------------------------

// True for the DOS separator "\" and for "/", which host paths use.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True for A-Z and a-z only; locale-free, so no byte of 128-255 is a letter.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// `c` lowered if it is A-Z, otherwise unchanged (bytes 128-255 included).
unsigned char FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// True when the bytes [start, end) of `path` are "." or "..", which name a
// place relative to their directory rather than an entry to be matched.
bool IsDotComponent(const std::string& path, std::size_t start, std::size_t end) {
    const std::size_t length = end - start;
    return (length == 1 && path[start] == '.') ||
           (length == 2 && path[start] == '.' && path[start + 1] == '.');
}

// ---- 2. Drive base ---------------------------------------------------------

// Host directory for drive `letter` (either case): the value of
// QUARNEL_DRIVE_<letter in upper case> when set and not empty, else "/".
// An empty value is treated as unset because an empty directory names
// nothing, and "QUARNEL_DRIVE_C=" is how a script clears a setting.
const char* DriveDirectory(char letter) {
    char name[] = "QUARNEL_DRIVE_?";
    name[sizeof(name) - 2] = (letter >= 'a') ? static_cast<char>(letter - 'a' + 'A') : letter;
    const char* value = DosHost().getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : "/";
}

// ---- 3. Composition --------------------------------------------------------

// Replaces `out` with `base` followed by the DOS path `rest`, each run of
// separators in `rest` written as one "/". Returns the offset in `out` where
// the DOS path begins, or -2 (out untouched) when memory is refused.
std::ptrdiff_t Compose(const char* base, const char* rest, std::size_t restLength,
                       std::string& out) {
    const std::size_t baseLength = std::strlen(base);
    try {
        // One reservation up front; everything after it fits, and the case
        // walk never reallocates either (case variants have equal length).
        out.reserve(baseLength + 1 + restLength);
        out.clear();
    } catch (...) {
        return -2;
    }
    // Written through a pointer into room made at once; the room is cut to
    // what was written at the end.
    out.resize(baseLength + 1 + restLength);
    char* const first = out.data();
    std::memcpy(first, base, baseLength);
    char* at = first + baseLength;
    // A drive-relative path ("D:x.ini") needs a separator after the drive's
    // directory; an absolute one brings its own.
    if (at != first && at[-1] != '/' && restLength > 0 && !IsSeparator(rest[0])) {
        *at++ = '/';
    }
    // Names go across whole, each run of separators as one "/".
    for (std::size_t i = 0; i < restLength; ++i) {
        if (!IsSeparator(rest[i])) {
            *at++ = rest[i];
        } else if (at == first || at[-1] != '/') {
            *at++ = '/';
        }
    }
    out.resize(static_cast<std::size_t>(at - first));
    return static_cast<std::ptrdiff_t>(baseLength);
}

// ---- 4. Case matching ------------------------------------------------------

// True when the host can stat the first `length` bytes of `path`. The string
// is cut in place for the call, and restored, so no copy is made.
bool PrefixExists(std::string& path, std::size_t length) {
    struct stat info;
    const char saved = path[length];
    path[length] = '\0';
    const bool exists = DosHost().stat(path.c_str(), &info) == 0;
    path[length] = saved;
    return exists;
}

// Opens the directory spelled by the first `length` bytes of `path` ("."
// when that is empty), or returns null.
DIR* OpenPrefixDirectory(std::string& path, std::size_t length) {
    const DosHostCalls& host = DosHost();
    if (length == 0) {
        return host.opendir(".");
    }
    const char saved = path[length];
    path[length] = '\0';
    DIR* dir = host.opendir(path.c_str());
    path[length] = saved;
    return dir;
}

// Looks in the directory holding the component [start, end) of `path` for
// entries equal to it but for the case of a-z. An entry spelled exactly as
// written wins and is left alone; otherwise the variant smallest in byte
// order is written over the component. Returns false when the directory
// cannot be read or holds no such entry.
bool MatchComponent(std::string& path, std::size_t start, std::size_t end) {
    const std::size_t length = end - start;
    if (length > NAME_MAX) {
        return false;  // No directory entry is that long.
    }
    DIR* dir = OpenPrefixDirectory(path, start);
    if (dir == nullptr) {
        return false;
    }
    const DosHostCalls& host = DosHost();
    const char* written = path.data() + start;
    char best[NAME_MAX + 1];
    bool found = false;
    bool exact = false;
    while (const struct dirent* entry = host.readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strlen(name) != length || !EqualIgnoringAsciiCase(name, written, length)) {
            continue;
        }
        // An exact entry that stat refused (a dangling link, a race) is
        // still the name the caller wrote; no variant may replace it.
        if (std::memcmp(name, written, length) == 0) {
            exact = true;
            break;
        }
        // Equal lengths, so memcmp orders exactly as strcmp does.
        if (!found || std::memcmp(name, best, length) < 0) {
            std::memcpy(best, name, length);
            found = true;
        }
    }
    host.closedir(dir);
    if (exact) {
        return true;
    }
    if (found) {
        std::memcpy(path.data() + start, best, length);
    }
    return found;
}

// Walks the components of `path` from offset `from`, keeping each that
// exists as written and replacing each that does not by its case variant;
// stops at the first component with neither, leaving the rest as written.
// The caller has already found that the whole path fails stat.
void MatchCase(std::string& path, std::size_t from) {
    bool changed = false;
    std::size_t pos = from;
    while (true) {
        while (pos < path.size() && path[pos] == '/') {
            ++pos;
        }
        if (pos >= path.size()) {
            return;
        }
        const std::size_t start = pos;
        const std::size_t slash = path.find('/', start);
        const std::size_t end = (slash == std::string::npos) ? path.size() : slash;
        pos = end;
        if (IsDotComponent(path, start, end)) {
            continue;
        }
        // The whole path already failed, so the last component needs no
        // second stat unless an earlier component was replaced.
        const bool knownMissing = end == path.size() && !changed;
        if (!knownMissing && PrefixExists(path, end)) {
            continue;
        }
        if (!MatchComponent(path, start, end)) {
            return;
        }
        changed = true;
    }
}

// True when `p` points into the characters of `s`, its terminator included.
bool PointsInto(const char* p, const std::string& s) {
    const std::less<const char*> before;
    return !before(p, s.data()) && !before(s.data() + s.size(), p);
}

}  // namespace

// ---- 5. The two steps and DosMapPath ---------------------------------------

// Also the write's test for another spelling of a new file's name.
bool EqualIgnoringAsciiCase(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::ptrdiff_t SpellHostPath(const char* dosPath, std::string& hostPath) {
    if (dosPath == nullptr || dosPath[0] == '\0') {
        return -1;
    }
    const bool hasDrive = IsAsciiLetter(dosPath[0]) && dosPath[1] == ':';
    const char* rest = hasDrive ? dosPath + 2 : dosPath;
    const std::size_t restLength = std::strlen(rest);
    if (std::memchr(rest, ':', restLength) != nullptr) {
        return -1;
    }
    const char* base = hasDrive ? DriveDirectory(dosPath[0]) : "";
    return Compose(base, rest, restLength, hostPath);
}

// One stat settles the common case: the path exists as written.
bool MatchHostCase(std::string& hostPath, std::size_t from, struct stat* asWritten) {
    if (DosHost().stat(hostPath.c_str(), asWritten) == 0) {
        return true;
    }
    MatchCase(hostPath, from);
    return false;
}

// Opens the host path `path` with `flags`. A path with a symbolic link
// anywhere on it is resolved by ResolveHostPath, under the rule for links in
// shared directories, not by the host; a path without one costs the one
// open. Where the host cannot refuse links on the way (no openat2, or a
// filter that refuses the call), a link at the end is still followed here,
// and one on the way by the host.
int OpenFollowingLinks(const char* path, int flags) {
    const DosHostCalls& host = DosHost();
    const struct open_how how = {.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW), .mode = 0,
                                 .resolve = RESOLVE_NO_SYMLINKS};
    int fd = host.openat2(AT_FDCWD, path, &how, sizeof how);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
        fd = host.open(path, flags | O_NOFOLLOW, 0);
    }
    if (fd >= 0 || errno != ELOOP) {
        return fd;
    }
    ResolvedPath resolved;
    const int resolvedResult = ResolveHostPath(path, resolved);
    const int error = errno;
    if (!resolved.path.empty()) {
        NoteHostFile(resolved.path);
    }
    if (resolvedResult != 0) {
        errno = error;
        return -1;
    }
    return host.openat(resolved.directory, resolved.name.c_str(), flags | O_NOFOLLOW, 0);
}

int OpenMatchingCase(std::string& hostPath, std::size_t from, int flags, bool& matched) {
    matched = false;
    // Copied, since case matching rewrites the spelling in place. Noted
    // before anything is open, so that memory refused for it leaves no
    // handle behind.
    NoteHostFile(hostPath);
    const int fd = OpenFollowingLinks(hostPath.c_str(), flags);
    if (fd >= 0 || !NamesNothing(errno)) {
        return fd;
    }
    const int asWrittenError = errno;
    const std::string asWritten = hostPath;
    matched = true;
    struct stat info{};
    // Created since the open (as written), or found in other case.
    if (MatchHostCase(hostPath, from, &info) || hostPath != asWritten) {
        NoteHostFile(hostPath);
        return OpenFollowingLinks(hostPath.c_str(), flags);
    }
    errno = asWrittenError;
    return -1;
}

// On -1 hostPath is left as it was.
int DosMapPath(const char* dosPath, std::string& hostPath) {
    if (dosPath == nullptr || dosPath[0] == '\0') {
        return -1;
    }
    // Mapping in place (DosMapPath(s.c_str(), s)) would erase the input as
    // the output is written, so that case composes into a scratch string.
    if (PointsInto(dosPath, hostPath)) {
        std::string scratch;
        const int result = DosMapPath(dosPath, scratch);
        if (result == 0) {
            hostPath.swap(scratch);
        }
        return result;
    }
    const std::ptrdiff_t from = SpellHostPath(dosPath, hostPath);
    if (from < 0) {
        return -1;
    }
    struct stat info;
    MatchHostCase(hostPath, static_cast<std::size_t>(from), &info);
    return 0;
}

}  // namespace dos
