// Replacement files: rewriting a file in full without ever cutting it short.
//
// The file itself is never written to. The new text goes to a
// temporary file beside it, which is flushed and renamed over the file, and
// the directory is flushed so the rename survives a power cut. Until the
// rename the file is untouched; after it the file is the new text, whole.
//
// Divisions, in file order:
//   1. Paths        - the directory of a path, the replacement's name.
//   2. Target       - following symbolic links to the file that gets the text.
//   3. Refusals     - what may not be replaced.
//   4. Leftovers    - replacements a writer who died left behind.
//   5. Signal slots - the paths a signal handler may remove.
//   6. Creation     - the temporary file, its permission bits, owner and
//                     extended attributes.
//   7. Entry points - open, commit, abandon, and the signal handler's call.
//
// Host calls go through DosHostCallTable() so tests can fail any of them.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host_calls.h"
#include "dos/replacement_target.h"

namespace dos {
namespace {

// Links followed before giving up, as the host's own path walk does.
constexpr int kMaxLinks = 40;

// Attempts at a free replacement name before giving up.
constexpr int kMaxNameAttempts = 100;

// Longest part of the file's name carried into the replacement's name, so
// that the name with its prefix, digest and suffix stays within NAME_MAX.
constexpr std::size_t kMaxNameCarried = 100;

// A replacement in progress: its handle, where its text is, where it goes,
// the signal slot that knows its path (-1: none), and its directory's
// handle, opened to look for leftovers and kept to flush the rename (-1:
// none could be opened then).
struct Replacement {
    int handle = -1;
    std::string temporaryPath;
    std::string targetPath;
    std::string directoryPath;
    int signalSlot = -1;
    int directoryHandle = -1;
};

// The replacements open now in the calling thread. A handle is used only by
// the thread that opened it, within one operation of the library.
std::vector<Replacement>& OpenReplacements() {
    thread_local std::vector<Replacement> open;
    return open;
}

// ---- 1. Paths --------------------------------------------------------------

// Where the name of the file `target` begins.
std::size_t NameStart(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    return (slash == std::string::npos) ? 0 : slash + 1;
}

// The fixed part of the name of a replacement of `target`, without its
// directory: a dot (so listings pass over it) and the target's name. A name
// longer than kMaxNameCarried is cut there and followed by "~" and a digest
// of the whole name, so that two long names that begin alike never share
// replacements.
std::string ReplacementStem(const std::string& target) {
    const std::size_t nameStart = NameStart(target);
    std::string stem(1, '.');
    stem.append(target, nameStart, kMaxNameCarried);
    if (target.size() - nameStart > kMaxNameCarried) {
        std::uint64_t digest = 14695981039346656037ULL;  // FNV-1a
        for (std::size_t i = nameStart; i < target.size(); ++i) {
            digest = (digest ^ static_cast<unsigned char>(target[i])) * 1099511628211ULL;
        }
        char hex[24];
        std::snprintf(hex, sizeof hex, "~%016llx", static_cast<unsigned long long>(digest));
        stem.append(hex);
    }
    return stem;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// ---- 2. Target -------------------------------------------------------------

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
            errno = ELOOP;
            return -1;
        }
        const ssize_t length = host.readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
            errno = length < 0 ? errno : ENAMETOOLONG;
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

namespace {

// ---- 3. Refusals -----------------------------------------------------------

// True when the existing entry described by `info` at `path` may not be
// replaced. A rename could replace a file its owner marked read-only, which
// an open for writing never could; that stays refused, for the superuser too.
bool Refused(const std::string& path, const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        errno = NotAFileError(info);
        return true;
    }
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return true;
    }
    return DosHostCallTable().access(path.c_str(), W_OK) != 0;
}

// ---- 4. Leftovers ----------------------------------------------------------

// True when `name` is `stem` followed by ".~", digits, "-" and digits: the
// name of a replacement of the file `stem` was made from.
bool IsReplacementOf(const char* name, const std::string& stem) {
    if (std::strncmp(name, stem.c_str(), stem.size()) != 0) {
        return false;
    }
    const char* at = name + stem.size();
    const auto digits = [&at] {
        const char* const first = at;
        while (*at >= '0' && *at <= '9') {
            ++at;
        }
        return at > first;
    };
    if (at[0] != '.' || at[1] != '~') {
        return false;
    }
    at += 2;
    if (!digits() || *at != '-') {
        return false;
    }
    ++at;
    return digits() && *at == '\0';
}

// Opens `directory` for listing. Where the process may (it owns the
// directory, or is privileged) the listing leaves the directory's access
// time alone: every rewrite renames in the directory, so under the usual
// relatime rule each listing would change it, and the replacement's flush
// would then write the directory's record to disk a second time.
int OpenDirectoryToList(const std::string& directory) {
    const DosHostCalls& host = DosHostCallTable();
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const int fd = host.open(directory.c_str(), kFlags | O_NOATIME, 0);
    if (fd >= 0 || errno != EPERM) {
        return fd;
    }
    return host.open(directory.c_str(), kFlags, 0);
}

// Removes the replacements of one file that writers who died (killed, or cut
// off by a power cut) left in `directory`, open for listing as `fd`. Called
// under the file's lock, so no live writer of that file has one; a directory
// that cannot be read keeps them for a later writer.
void RemoveLeftovers(int fd, const std::string& directory, const std::string& stem) {
    const DosHostCalls& host = DosHostCallTable();
    std::string path;
    path.reserve(directory.size() + 1 + NAME_MAX + 1);
    // The host's records, each a struct dirent64; fields are read by their
    // offsets, so the bytes are never taken for a struct.
    alignas(struct dirent64) char records[8192];
    ssize_t got = 0;
    while ((got = host.getdents64(fd, records, sizeof records)) > 0) {
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            unsigned short length = 0;
            std::memcpy(&length, records + at + offsetof(struct dirent64, d_reclen), sizeof length);
            const char* const name = records + at + offsetof(struct dirent64, d_name);
            if (IsReplacementOf(name, stem)) {
                path.assign(directory).append(1, '/').append(name);
                static_cast<void>(host.unlink(path.c_str()));
            }
            at += length;
        }
    }
}

// ---- 5. Signal slots -------------------------------------------------------

// The paths of the replacements that exist now, for
// DosRemoveOpenReplacements, which may run in a signal handler: fixed
// storage and atomic states, no allocation and no lock. A slot is free,
// being filled, or armed with a path a handler may remove. It is armed
// before its file is created and freed only after the file is gone or
// renamed, so a signal never misses a replacement that has a slot.
constexpr int kSignalSlots = 16;
enum SlotState : int { kFree, kFilling, kArmed };
struct SignalSlot {
    std::atomic<int> state;
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots' states");
// Constant-initialized, all free: 64 KiB a program start would otherwise
// write page by page, read or not.
constinit SignalSlot gSignalSlots[kSignalSlots]{};

// A free slot, now being filled, or -1 when all are taken.
int ClaimSignalSlot() {
    for (int i = 0; i < kSignalSlots; ++i) {
        int expected = kFree;
        if (gSignalSlots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
            return i;
        }
    }
    return -1;
}

// Arms `slot` with `path`. A path too long for a host call is left out: its
// file cannot be created either.
void ArmSignalSlot(int slot, const std::string& path) {
    if (slot < 0) {
        return;
    }
    SignalSlot& s = gSignalSlots[slot];
    s.state.store(kFilling, std::memory_order_relaxed);
    if (path.size() < sizeof s.path) {
        std::memcpy(s.path, path.c_str(), path.size() + 1);
        s.state.store(kArmed, std::memory_order_release);
    }
}

void FreeSignalSlot(int slot) {
    if (slot >= 0) {
        gSignalSlots[slot].state.store(kFree, std::memory_order_release);
    }
}

// ---- 6. Creation -----------------------------------------------------------

// Appends the decimal digits of `value` to `text`, within its reserved room.
void AppendDecimal(std::string& text, unsigned long value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        text.push_back(digits[--count]);
    }
}

// Creates a replacement whose name begins with `prefix`, storing its name in
// `path` (reserved by the caller, so nothing is allocated here) and in
// `slot` before the file exists. Returns the handle, or -1.
int CreateUniquely(const std::string& prefix, std::string& path, mode_t mode, int slot) {
    const DosHostCalls& host = DosHostCallTable();
    static std::atomic<unsigned> serial{0};
    const long pid = static_cast<long>(host.getpid());
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        path.assign(prefix).append(".~");
        AppendDecimal(path, static_cast<unsigned long>(pid));
        path.push_back('-');
        AppendDecimal(path, serial.fetch_add(1, std::memory_order_relaxed));
        ArmSignalSlot(slot, path);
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

// What the process lacks the right to set, or the file system the means to
// keep: such an attribute is passed over.
bool AttributeNotForUs(int error) { return error == EPERM || error == EACCES || error == ENOTSUP; }

// Fills `into` by `query(buffer, size)`, a host call that answers the size
// it needs when given none, as listxattr and getxattr do; asks again when
// the answer grew in between. Returns the length, or -1 with errno set.
template <class Query>
ssize_t FetchAll(std::vector<char>& into, Query query) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = query(nullptr, 0);
        if (size <= 0) {
            return size;  // nothing to fetch, most files' case: no second call
        }
        into.resize(static_cast<std::size_t>(size));
        const ssize_t got = query(into.data(), into.size());
        if (got >= 0 || errno != ERANGE) {
            return got;
        }
    }
    return -1;
}

// Gives the replacement `fd` the extended attributes of `target`: access
// control lists, security labels, users' attributes. An attribute the
// process may not set, or the file system cannot keep, is passed over.
// Returns 0, or -1 when one cannot be read or written for another reason.
int TakeOverExtendedAttributes(int fd, const std::string& target) {
    const DosHostCalls& host = DosHostCallTable();
    const char* const path = target.c_str();
    try {
        std::vector<char> names;
        const ssize_t listed = FetchAll(names, [&](char* buffer, std::size_t size) {
            return host.listxattr(path, buffer, size);
        });
        if (listed < 0) {
            return AttributeNotForUs(errno) ? 0 : -1;
        }
        std::vector<char> value;
        for (std::size_t at = 0; at < static_cast<std::size_t>(listed); at += std::strlen(names.data() + at) + 1) {
            const char* const name = names.data() + at;
            const ssize_t length = FetchAll(value, [&](char* buffer, std::size_t size) {
                return host.getxattr(path, name, buffer, size);
            });
            if (length < 0) {
                if (errno == ENODATA || AttributeNotForUs(errno)) {
                    continue;  // gone since it was listed, or not ours to read
                }
                return -1;
            }
            if (host.fsetxattr(fd, name, value.data(), static_cast<std::size_t>(length), 0) != 0 &&
                !AttributeNotForUs(errno)) {
                return -1;
            }
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

// Gives the replacement the existing file's owner, group, extended
// attributes and permission bits. The owner and group are kept where the
// process may set them (the superuser always can; others at most their own
// groups), so an installer running as root never takes a user's file over.
// The attributes come after the owner, whose change clears some of them;
// the permission bits come last, so that the set-id bits a change of owner
// clears are applied again and an access control list cannot change them.
// Returns 0, or -1 when the attributes or the bits cannot be set.
int TakeOverAttributes(int fd, const struct stat& info, const std::string& target) {
    const DosHostCalls& host = DosHostCallTable();
    // Most often the replacement has them already (the writer owns the
    // file), and a status query costs less than a change of owner.
    struct stat created{};
    const bool same = host.fstat(fd, &created) == 0 && created.st_uid == info.st_uid && created.st_gid == info.st_gid;
    if (!same && host.fchown(fd, info.st_uid, info.st_gid) != 0) {
        static_cast<void>(host.fchown(fd, static_cast<uid_t>(-1), info.st_gid));
    }
    if (TakeOverExtendedAttributes(fd, target) != 0) {
        return -1;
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

// Closes the replacement's directory handle, if it has one.
void CloseDirectory(Replacement& replacement) {
    if (replacement.directoryHandle >= 0) {
        static_cast<void>(DosHostCallTable().close(replacement.directoryHandle));
        replacement.directoryHandle = -1;
    }
}

// Gives up a replacement that failed after its file was created: the file
// is removed, and its signal slot and directory handle released. errno
// stays the failure's.
void Discard(Replacement& replacement) {
    const int error = errno;
    static_cast<void>(DosHostCallTable().unlink(replacement.temporaryPath.c_str()));
    FreeSignalSlot(replacement.signalSlot);
    CloseDirectory(replacement);
    errno = error;
}

// Flushes the directory entry changes of the replacement's directory to
// disk, through the handle it was listed with, or one opened now.
int SyncDirectory(Replacement& replacement) {
    const DosHostCalls& host = DosHostCallTable();
    if (replacement.directoryHandle < 0) {
        replacement.directoryHandle =
            host.open(replacement.directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (replacement.directoryHandle < 0) {
            return -1;
        }
    }
    const int synced = host.fsync(replacement.directoryHandle);
    CloseDirectory(replacement);
    return synced == 0 ? 0 : -1;
}

}  // namespace

// ---- 7. Entry points -------------------------------------------------------

namespace {

// DosOpenReplacement but for its host error: -1 leaves the reason in errno.
int OpenReplacement(int lock) {
    const DosHostCalls& host = DosHostCallTable();
    const LockedTarget* const locked = FindLockedTarget(lock);
    if (locked == nullptr) {
        errno = EBADF;
        return -1;
    }
    Replacement replacement;
    struct stat info = locked->status;
    bool exists = locked->statusKnown;
    std::string prefix;
    try {
        std::string& target = replacement.targetPath;
        target = locked->path;
        // The lock looked at the file itself; a symbolic link, or a file
        // still to be created, is followed here.
        if (!exists && ResolveTarget(target, exists, info) != 0) {
            return -1;
        }
        if (exists && Refused(target, info)) {
            return -1;
        }
        replacement.directoryPath = DirectoryOf(target);
        const std::string stem = ReplacementStem(target);
        prefix.assign(target, 0, NameStart(target)).append(stem);
        replacement.temporaryPath.reserve(prefix.size() + 48);
        // Room for the record now, so that nothing can fail for want of
        // memory once the file exists.
        OpenReplacements().reserve(OpenReplacements().size() + 1);
        replacement.directoryHandle = OpenDirectoryToList(replacement.directoryPath);
        if (replacement.directoryHandle >= 0) {
            RemoveLeftovers(replacement.directoryHandle, replacement.directoryPath, stem);
        }
    } catch (const std::bad_alloc&) {
        CloseDirectory(replacement);
        errno = ENOMEM;
        return -1;
    }
    // A new file gets 0666 less the umask from the host, as a created file
    // would; a replacement starts private and takes the file's bits below.
    replacement.signalSlot = ClaimSignalSlot();
    const int fd = CreateUniquely(prefix, replacement.temporaryPath, exists ? 0600 : 0666, replacement.signalSlot);
    if (fd < 0) {
        FreeSignalSlot(replacement.signalSlot);
        CloseDirectory(replacement);
        return -1;
    }
    if (exists && TakeOverAttributes(fd, info, replacement.targetPath) != 0) {
        static_cast<void>(host.close(fd));
        Discard(replacement);
        return -1;
    }
    replacement.handle = fd;
    OpenReplacements().push_back(std::move(replacement));
    return fd;
}

// DosCommitReplacement but for its host error: -1 leaves the reason in
// errno.
int CommitReplacement(int handle) {
    const DosHostCalls& host = DosHostCallTable();
    Replacement replacement;
    if (!Take(handle, replacement)) {
        errno = EBADF;
        return -1;
    }
    const char* temporary = replacement.temporaryPath.c_str();
    if (host.fsync(handle) != 0) {
        static_cast<void>(host.close(handle));
        Discard(replacement);
        return -1;
    }
    // Some file systems report a failed write only at the close.
    if (host.close(handle) != 0 || host.rename(temporary, replacement.targetPath.c_str()) != 0) {
        Discard(replacement);
        return -1;
    }
    FreeSignalSlot(replacement.signalSlot);
    return SyncDirectory(replacement);
}

}  // namespace

int DosOpenReplacement(int lock) {
    const int handle = OpenReplacement(lock);
    if (handle < 0) {
        NoteHostError(errno);
    }
    return handle;
}

int DosCommitReplacement(int handle) {
    if (CommitReplacement(handle) != 0) {
        NoteHostError(errno);
        return -1;
    }
    return 0;
}

void DosAbandonReplacement(int handle) {
    Replacement replacement;
    if (!Take(handle, replacement)) {
        return;
    }
    const DosHostCalls& host = DosHostCallTable();
    static_cast<void>(host.close(handle));
    Discard(replacement);
}

void DosRemoveOpenReplacements() {
    const DosHostCalls& host = DosHostCallTable();
    for (SignalSlot& slot : gSignalSlots) {
        if (slot.state.load(std::memory_order_acquire) == kArmed) {
            static_cast<void>(host.unlink(slot.path));
        }
    }
}

}  // namespace dos
