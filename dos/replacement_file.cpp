// Replacement files: rewriting a file in full without ever cutting it short.
//
// The file itself is never opened for writing. The new text goes to a
// temporary file beside it, which is flushed and renamed over the file, and
// the directory is flushed so the rename survives a power cut. Until the
// rename the file is untouched; after it the file is the new text, whole.
//
// Divisions, in file order:
//   1. Paths        - the directory of a path, the replacement's name.
//   2. Target       - following symbolic links to the file that gets the text.
//   3. Refusals     - what may not be replaced.
//   4. Creation     - the temporary file, its permission bits and owner.
//   5. Entry points - open, commit, abandon.
//
// Host calls go through DosHostCallTable() so tests can fail any of them.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host_calls.h"

namespace dos {
namespace {

// Links followed before giving up, as the host's own path walk does.
constexpr int kMaxLinks = 40;

// Attempts at a free replacement name before giving up.
constexpr int kMaxNameAttempts = 100;

// Longest part of the file's name carried into the replacement's name, so
// that the name with its prefix and suffix stays within NAME_MAX.
constexpr std::size_t kMaxNameCarried = 100;

// A replacement in progress: its handle, where its text is, where it goes.
struct Replacement {
    int handle = -1;
    std::string temporaryPath;
    std::string targetPath;
    std::string directoryPath;
};

// The replacements open now. The library keeps at most one at a time.
std::vector<Replacement>& OpenReplacements() {
    static std::vector<Replacement> open;
    return open;
}

// ---- 1. Paths --------------------------------------------------------------

// The directory holding `path`: its text before the last "/", "/" for a file
// in the root, "." for a bare name.
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The fixed part of a replacement's name: the target's directory part, a
// dot (so listings pass over it) and the target's name.
std::string ReplacementPrefix(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = (slash == std::string::npos) ? 0 : slash + 1;
    std::string prefix = target.substr(0, nameStart);
    prefix.append(1, '.').append(target, nameStart, kMaxNameCarried);
    return prefix;
}

// ---- 2. Target -------------------------------------------------------------

// Follows symbolic links from `path` to the entry that gets the new text,
// leaving it in `path`. Sets `exists` and `info` for that entry. Returns 0,
// or -1 when a link cannot be read, the chain is too long, or the entry
// cannot be examined for any reason but its absence.
int ResolveTarget(std::string& path, bool& exists, struct stat& info) {
    const DosHostCalls& host = DosHostCallTable();
    std::string link(PATH_MAX, '\0');
    for (int followed = 0;; ++followed) {
        if (host.lstat(path.c_str(), &info) != 0) {
            exists = false;
            return errno == ENOENT ? 0 : -1;
        }
        exists = true;
        if (!S_ISLNK(info.st_mode)) {
            return 0;
        }
        if (followed == kMaxLinks) {
            return -1;
        }
        const ssize_t length = host.readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
            return -1;
        }
        const std::string content(link.data(), static_cast<std::size_t>(length));
        // A relative link is read from the link's own directory.
        if (content[0] == '/' || path.find('/') == std::string::npos) {
            path = content;
        } else {
            path = DirectoryOf(path) + "/" + content;
        }
    }
}

// ---- 3. Refusals -----------------------------------------------------------

// True when the existing entry described by `info` at `path` may not be
// replaced. A rename could replace a file its owner marked read-only, which
// an open for writing never could; that stays refused, for the superuser too.
bool Refused(const std::string& path, const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return true;
    }
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return true;
    }
    return DosHostCallTable().access(path.c_str(), W_OK) != 0;
}

// ---- 4. Creation -----------------------------------------------------------

// Creates a replacement whose name begins with `prefix`, storing its name in
// `path` (reserved by the caller, so nothing is allocated here). Returns the
// handle, or -1.
int CreateUniquely(const std::string& prefix, std::string& path, mode_t mode) {
    const DosHostCalls& host = DosHostCallTable();
    static unsigned serial = 0;
    const long pid = static_cast<long>(host.getpid());
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".~%ld-%u", pid, serial++);
        path.assign(prefix).append(suffix);
        const int fd = host.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// Gives the replacement the existing file's owner, group and permission
// bits. The owner and group are kept where the process may set them (the
// superuser always can; others at most their own groups), so an installer
// running as root never takes a user's file over. Set-id bits are applied
// after the owner, which clears them. Returns 0, or -1 when the bits cannot
// be set.
int TakeOverAttributes(int fd, const struct stat& info) {
    const DosHostCalls& host = DosHostCallTable();
    if (host.fchown(fd, info.st_uid, info.st_gid) != 0) {
        static_cast<void>(host.fchown(fd, static_cast<uid_t>(-1), info.st_gid));
    }
    return host.fchmod(fd, info.st_mode & 07777) == 0 ? 0 : -1;
}

Replacement* Find(int handle) {
    for (Replacement& replacement : OpenReplacements()) {
        if (replacement.handle == handle) {
            return &replacement;
        }
    }
    return nullptr;
}

// Takes the record of `handle` out of the list.
bool Take(int handle, Replacement& out) {
    Replacement* found = Find(handle);
    if (found == nullptr) {
        return false;
    }
    out = std::move(*found);
    std::vector<Replacement>& open = OpenReplacements();
    if (found != &open.back()) {
        *found = std::move(open.back());
    }
    open.pop_back();
    return true;
}

// Flushes the directory entry changes of `directory` to disk.
int SyncDirectory(const std::string& directory) {
    const DosHostCalls& host = DosHostCallTable();
    const int fd = host.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int synced = host.fsync(fd);
    static_cast<void>(host.close(fd));
    return synced == 0 ? 0 : -1;
}

}  // namespace

// ---- 5. Entry points -------------------------------------------------------

int DosOpenReplacement(const char* dosPath) {
    const DosHostCalls& host = DosHostCallTable();
    Replacement replacement;
    struct stat info{};
    bool exists = false;
    std::string prefix;
    try {
        if (DosMapPath(dosPath, replacement.targetPath) != 0 ||
            ResolveTarget(replacement.targetPath, exists, info) != 0) {
            return -1;
        }
        if (exists && Refused(replacement.targetPath, info)) {
            return -1;
        }
        replacement.directoryPath = DirectoryOf(replacement.targetPath);
        prefix = ReplacementPrefix(replacement.targetPath);
        replacement.temporaryPath.reserve(prefix.size() + 48);
        // Room for the record now, so that nothing can fail for want of
        // memory once the file exists.
        OpenReplacements().reserve(OpenReplacements().size() + 1);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // A new file gets 0666 less the umask from the host, as a created file
    // would; a replacement starts private and takes the file's bits below.
    const int fd = CreateUniquely(prefix, replacement.temporaryPath, exists ? 0600 : 0666);
    if (fd < 0) {
        return -1;
    }
    if (exists && TakeOverAttributes(fd, info) != 0) {
        static_cast<void>(host.close(fd));
        static_cast<void>(host.unlink(replacement.temporaryPath.c_str()));
        return -1;
    }
    replacement.handle = fd;
    OpenReplacements().push_back(std::move(replacement));
    return fd;
}

int DosCommitReplacement(int handle) {
    const DosHostCalls& host = DosHostCallTable();
    Replacement replacement;
    if (!Take(handle, replacement)) {
        return -1;
    }
    const char* temporary = replacement.temporaryPath.c_str();
    if (host.fsync(handle) != 0) {
        static_cast<void>(host.close(handle));
        static_cast<void>(host.unlink(temporary));
        return -1;
    }
    // Some file systems report a failed write only at the close.
    if (host.close(handle) != 0 || host.rename(temporary, replacement.targetPath.c_str()) != 0) {
        static_cast<void>(host.unlink(temporary));
        return -1;
    }
    return SyncDirectory(replacement.directoryPath);
}

void DosAbandonReplacement(int handle) {
    Replacement replacement;
    if (!Take(handle, replacement)) {
        return;
    }
    const DosHostCalls& host = DosHostCallTable();
    static_cast<void>(host.close(handle));
    static_cast<void>(host.unlink(replacement.temporaryPath.c_str()));
}

}  // namespace dos
