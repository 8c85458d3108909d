// Writing a file: the writers' lock and the replacement, one protocol held
// by one DosFileWrite. See dos.h for the states and the calling sequence.
//
// The path is resolved once, in DosBeginWrite: mapped, its symbolic links
// followed, and split into the file's real directory, held open, and the
// file's name in it. Every later step is relative to that directory handle
// (openat, fstatat, renameat), so nothing the path names later, a link
// re-pointed or a directory renamed, can send the new text elsewhere.
//
// Divisions, in file order:
//   1. Names        - the replacement's name and its pattern.
//   2. Resolution   - the path's links followed to a directory and a name.
//   3. The lock     - flock with a bounded wait, always released explicitly.
//   4. Leftovers    - replacements whose writer is gone.
//   5. Signal slots - the replacements a signal handler may remove.
//   6. Attributes   - owner, extended attributes, permission bits.
//   7. Entry points - begin, open, commit, abandon, end.
//
// Host calls go through the host-call table, DosHost(), so tests can fail any of them.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host_calls.h"
#include "dos/path_mapping.h"

namespace dos {
namespace {

// Links followed before giving up, as the host's own path walk does.
constexpr int kMaxLinks = 40;

// Times DosBeginWrite resolves and locks again because the name came to
// name another file; each time another writer finished, so the wait's
// deadline bounds it too.
constexpr int kMaxRounds = 64;

// Fresh names tried for a replacement. With 64 random bits a name is taken
// only if someone planted exactly it, so a few tries are plenty.
constexpr int kMaxNameAttempts = 8;

// Longest part of the file's name carried into the replacement's name, so
// that the name with its prefix, digest and suffix stays within NAME_MAX.
constexpr std::size_t kMaxNameCarried = 100;

// Random hexadecimal digits ending a replacement's name.
constexpr std::size_t kRandomDigits = 16;

// ---- 1. Names ----------------------------------------------------------------

// The fixed part of the name of a replacement of the file `name`: a dot (so
// listings pass over it) and the name. A name longer than kMaxNameCarried is
// cut there and followed by "~" and a digest of the whole name, so that two
// long names that begin alike never share replacements.
std::string ReplacementStem(const std::string& name) {
    std::string stem(1, '.');
    stem.append(name, 0, kMaxNameCarried);
    if (name.size() > kMaxNameCarried) {
        std::uint64_t digest = 14695981039346656037ULL;  // FNV-1a
        for (const char c : name) {
            digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
        char hex[24];
        std::snprintf(hex, sizeof hex, "~%016llx", static_cast<unsigned long long>(digest));
        stem.append(hex);
    }
    return stem;
}

bool IsLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// True when the directory entry `entry` is named exactly as a replacement
// of the file whose stem is `stem`: the stem, ".~" and kRandomDigits
// lower-case hexadecimal digits, nothing else.
bool IsReplacementOf(const char* entry, const std::string& stem) {
    if (std::strncmp(entry, stem.c_str(), stem.size()) != 0) {
        return false;
    }
    const char* at = entry + stem.size();
    if (at[0] != '.' || at[1] != '~') {
        return false;
    }
    at += 2;
    for (std::size_t i = 0; i < kRandomDigits; ++i) {
        if (!IsLowerHexDigit(at[i])) {
            return false;
        }
    }
    return at[kRandomDigits] == '\0';
}

// Sets `name` to a fresh replacement name: the stem, ".~" and digits from the
// host's random source, which no one can guess. Returns 0, or -1 when the
// source fails. Allocates nothing beyond the room `name` was given.
int DrawReplacementName(const std::string& stem, std::string& name) {
    unsigned char bits[kRandomDigits / 2];
    std::size_t got = 0;
    for (int attempt = 0; got < sizeof bits && attempt < 8; ++attempt) {
        const ssize_t n = DosHost().getrandom(bits + got, sizeof bits - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return -1;
        }
    }
    if (got < sizeof bits) {
        return -1;
    }
    static const char kDigits[] = "0123456789abcdef";
    name.assign(stem).append(".~");
    for (const unsigned char byte : bits) {
        name.push_back(kDigits[byte >> 4]);
        name.push_back(kDigits[byte & 15]);
    }
    return 0;
}

// ---- 2. Resolution -------------------------------------------------------------

// The directory holding `path`: its text before the last "/", "/" for a file
// in the root, "." for a bare name.
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Follows symbolic links from the host path `path` to the entry that gets the
// new text, leaving it in `path`. Returns 0, or -1 when a link cannot be read,
// the chain is too long, or the entry cannot be examined for any reason but
// its absence.
int FollowLinks(std::string& path) {
    const DosHostCalls& host = DosHost();
    std::string link(PATH_MAX, '\0');
    struct stat info{};
    for (int followed = 0;; ++followed) {
        if (host.lstat(path.c_str(), &info) != 0) {
            return NamesNothing(errno) ? 0 : -1;
        }
        if (!S_ISLNK(info.st_mode)) {
            return 0;
        }
        if (followed == kMaxLinks) {
            errno = ELOOP;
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

// Opens the directory `path` for use relative to it: for reading where the
// process may (it can then be listed and flushed), otherwise only as a
// place (a directory with write and search permission but no read
// permission still takes new files). Where the process may (it owns the
// directory, or is privileged) the listing leaves the directory's access
// time alone: every write renames in the directory, so under the usual
// relatime rule each listing would change it, and the flush would then write
// the directory's record to disk a second time. Returns the handle, or -1.
int OpenDirectory(const std::string& path, bool& listable) {
    const DosHostCalls& host = DosHost();
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    listable = true;
    int fd = host.open(path.c_str(), kFlags | O_NOATIME, 0);
    if (fd < 0 && errno == EPERM) {
        fd = host.open(path.c_str(), kFlags, 0);
    }
    if (fd < 0 && errno == EACCES) {
        listable = false;
        fd = host.open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    }
    return fd;
}

// Maps `dosPath` (a host path as it is, for a write begun by
// DosBeginHostWrite), follows its links and opens the directory of the entry
// they lead to, filling `write`'s directory and name. Returns 0 or -1.
int Resolve(DosFileWrite& write, const char* dosPath) {
    std::string path;
    if (write.hostNamed) {
        path.assign(dosPath);
    } else {
        const std::ptrdiff_t from = SpellHostPath(dosPath, path);
        if (from < 0) {
            errno = from == -1 ? ENOENT : ENOMEM;
            return -1;
        }
        struct stat asWritten{};
        MatchHostCase(path, static_cast<std::size_t>(from), &asWritten);
    }
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (FollowLinks(path) != 0) {
        return -1;
    }
    const std::size_t slash = path.rfind('/');
    write.name.assign(path, slash == std::string::npos ? 0 : slash + 1, std::string::npos);
    write.directory = OpenDirectory(DirectoryOf(path), write.directoryListable);
    return write.directory >= 0 ? 0 : -1;
}

// ---- 3. The lock ---------------------------------------------------------------

// The pauses between two tries grow from the first to the longest.
constexpr long kFirstPauseNanoseconds = 1'000'000;
constexpr long kLongestPauseNanoseconds = 50'000'000;

// The host's monotonic clock in nanoseconds.
std::int64_t Now() {
    struct timespec now{};
    static_cast<void>(DosHost().clock_gettime(CLOCK_MONOTONIC, &now));
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// One call's wait: its end, and the pause before the next try.
class Wait {
public:
    explicit Wait(int milliseconds) : end_(Now() + std::int64_t{milliseconds < 0 ? 0 : milliseconds} * 1'000'000) {}

    bool Over() const { return Now() >= end_; }

    // Takes the exclusive lock of `fd`, pausing while another holder has it.
    // An interrupted try counts against the same deadline. Returns 0;
    // kDosLockTimedOut; or -1 with errno set when the host refuses the lock.
    int Lock(int fd) {
        const DosHostCalls& host = DosHost();
        while (host.flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return -1;
            }
            const std::int64_t left = end_ - Now();
            if (left <= 0) {
                return kDosLockTimedOut;
            }
            if (errno == EINTR) {
                continue;
            }
            // The last pause ends with the wait, not after it.
            const struct timespec pause{0, left < pause_ ? static_cast<long>(left) : pause_};
            static_cast<void>(host.nanosleep(&pause, nullptr));
            pause_ = pause_ * 2 < kLongestPauseNanoseconds ? pause_ * 2 : kLongestPauseNanoseconds;
        }
        return 0;
    }

private:
    std::int64_t end_;
    long pause_ = kFirstPauseNanoseconds;
};

// Releases the lock held through `fd` and closes it. The release comes
// first and by name: a child forked while the lock was held shares the
// handle's lock, and closing our handle alone would leave it with the child.
void UnlockAndClose(int& fd) {
    if (fd >= 0) {
        const DosHostCalls& host = DosHost();
        static_cast<void>(host.flock(fd, LOCK_UN));
        static_cast<void>(host.close(fd));
        fd = -1;
    }
}

// 0 for the status of a regular file; otherwise the host error that says
// why no file can replace the entry: EISDIR for a directory, EPERM for a
// FIFO, a device or a socket.
int NotAFileError(const struct stat& info) {
    if (S_ISREG(info.st_mode)) {
        return 0;
    }
    return S_ISDIR(info.st_mode) ? EISDIR : EPERM;
}

// The host's numbers fit the kept ones unchanged.
static_assert(std::is_unsigned_v<dev_t> && sizeof(dev_t) <= sizeof(std::uint64_t));
static_assert(std::is_unsigned_v<ino_t> && sizeof(ino_t) <= sizeof(std::uint64_t));
static_assert(std::is_unsigned_v<mode_t> && sizeof(mode_t) <= sizeof(std::uint32_t));
static_assert(std::is_unsigned_v<uid_t> && sizeof(uid_t) <= sizeof(std::uint32_t));
static_assert(std::is_unsigned_v<gid_t> && sizeof(gid_t) <= sizeof(std::uint32_t));

// What a write keeps of the host's status `info`.
DosFileWrite::Status Kept(const struct stat& info) {
    return {.device = info.st_dev, .inode = info.st_ino, .mode = info.st_mode, .owner = info.st_uid,
            .group = info.st_gid};
}

// Whether `name` in `dir` is the file whose status is `held`: 1 when it is;
// 0 when it names another file or none; -1 when the host cannot tell.
int Names(int dir, const std::string& name, const DosFileWrite::Status& held) {
    struct stat now{};
    if (DosHost().fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        return NamesNothing(errno) ? 0 : -1;
    }
    return now.st_dev == held.device && now.st_ino == held.inode ? 1 : 0;
}

// What a round of DosBeginWrite returns when it must resolve again.
constexpr int kAgain = -5;

constexpr int kLockFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;

// Opens and locks the file `write`'s name names in its directory. Returns 0
// with the file locked, or with none when it does not exist; kAgain when the
// name came to name something else; kDosLockTimedOut; or -1.
int LockNamedFile(DosFileWrite& write, Wait& wait) {
    const DosHostCalls& host = DosHost();
    int fd = host.openat(write.directory, write.name.c_str(), kLockFlags, 0);
    if (fd < 0) {
        if (NamesNothing(errno)) {
            return 0;  // a new file: no lock
        }
        // A symbolic link where the resolution found a file: changed since.
        return errno == ELOOP ? kAgain : -1;
    }
    struct stat held{};
    // Only a regular file can be replaced by one.
    const int error = host.fstat(fd, &held) != 0 ? errno : NotAFileError(held);
    if (error != 0) {
        static_cast<void>(host.close(fd));
        errno = error;
        return -1;
    }
    int result = wait.Lock(fd);
    if (result == -1 && errno == EBADF) {
        // Where the host emulates this lock with a lock of byte ranges (a
        // network file system), an exclusive lock needs a handle open for
        // writing, which a writer of the file may have. Nothing is written
        // through it.
        static_cast<void>(host.close(fd));
        fd = host.openat(write.directory, write.name.c_str(), (kLockFlags & ~O_ACCMODE) | O_RDWR, 0);
        if (fd < 0) {
            return errno == ELOOP || NamesNothing(errno) ? kAgain : -1;
        }
        result = (host.fstat(fd, &held) == 0 && S_ISREG(held.st_mode)) ? wait.Lock(fd) : -1;
    }
    if (result == 0) {
        // The writer before us may have renamed its replacement over the file.
        const int named = Names(write.directory, write.name, Kept(held));
        result = named == 1 ? 0 : (named == 0 ? kAgain : -1);
    }
    if (result != 0) {
        const int error = errno;
        UnlockAndClose(fd);
        errno = error;
        return result;
    }
    write.file = fd;
    write.status = Kept(held);
    return 0;
}

// ---- 4. Leftovers --------------------------------------------------------------

// Calls `visit(name)` for each entry of the directory open for listing as
// `dir`, from its start. Returns 0, or -1 when it cannot be read.
template <class Visit>
int ListDirectory(int dir, Visit visit) {
    const DosHostCalls& host = DosHost();
    if (host.lseek(dir, 0, SEEK_SET) != 0) {
        return -1;
    }
    // The host's records, each a struct dirent64; fields are read by their
    // offsets, so the bytes are never taken for a struct.
    alignas(struct dirent64) char records[8192];
    ssize_t got = 0;
    while ((got = host.getdents64(dir, records, sizeof records)) > 0) {
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            unsigned short length = 0;
            std::memcpy(&length, records + at + offsetof(struct dirent64, d_reclen), sizeof length);
            visit(static_cast<const char*>(records + at + offsetof(struct dirent64, d_name)));
            at += length;
        }
    }
    return got == 0 ? 0 : -1;
}

// Removes the replacement `name` in `dir` if no writer holds it: its writer
// died. A writer holds its replacement's lock from just after creating it
// until it is renamed or removed, and gives up a name it finds locked, so an
// unlocked replacement is one no writer will use. A shared lock is enough to
// tell, and can be taken through a handle open for reading everywhere.
void RemoveIfLeft(int dir, const char* name) {
    const DosHostCalls& host = DosHost();
    int fd = host.openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) {
        return;  // not ours to open (another user's), or gone already
    }
    struct stat info{};
    if (host.fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && host.flock(fd, LOCK_SH | LOCK_NB) == 0 &&
        Names(dir, name, Kept(info)) == 1) {
        static_cast<void>(host.unlinkat(dir, name, 0));
    }
    UnlockAndClose(fd);
}

// Removes the file `stem` names' replacements whose writers are gone.
void RemoveLeftovers(const DosFileWrite& write, const std::string& stem) {
    if (!write.directoryListable) {
        return;
    }
    // Names are gathered first: removing entries while listing may skip some.
    std::vector<std::string> left;
    static_cast<void>(ListDirectory(write.directory, [&](const char* name) {
        if (IsReplacementOf(name, stem)) {
            left.emplace_back(name);
        }
    }));
    for (const std::string& name : left) {
        RemoveIfLeft(write.directory, name.c_str());
    }
}

// True when the write's directory holds an entry whose name differs from
// the write's name only in the case of a-z: another spelling of a new file,
// created meanwhile.
bool AnotherSpellingExists(const DosFileWrite& write) {
    bool found = false;
    static_cast<void>(ListDirectory(write.directory, [&](const char* name) {
        found = found || (std::strlen(name) == write.name.size() && write.name != name &&
                          EqualIgnoringAsciiCase(name, write.name.c_str(), write.name.size()));
    }));
    return found;
}

// ---- 5. Signal slots -----------------------------------------------------------

// The replacements that exist now, for DosRemoveOpenReplacements, which may
// run in a signal handler: fixed storage and atomic states, no allocation and
// no lock. A slot is free, being filled, or armed with a directory handle and
// a name a handler may remove. It is armed before its file is created and
// freed only after the file is gone or renamed, so a signal never misses a
// replacement that has a slot.
constexpr int kSignalSlots = 16;
enum SlotState : int { kFree, kFilling, kArmed };
struct SignalSlot {
    std::atomic<int> state;
    int directory;
    char name[NAME_MAX + 1];
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots' states");
// Constant-initialized, all free: pages a program start would otherwise
// write, read or not.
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

// Arms `slot` with `name` in `directory`. A name too long for the host is
// left out: its file cannot be created either.
void ArmSignalSlot(int slot, int directory, const std::string& name) {
    if (slot < 0) {
        return;
    }
    SignalSlot& s = gSignalSlots[slot];
    s.state.store(kFilling, std::memory_order_relaxed);
    if (name.size() < sizeof s.name) {
        s.directory = directory;
        std::memcpy(s.name, name.c_str(), name.size() + 1);
        s.state.store(kArmed, std::memory_order_release);
    }
}

void FreeSignalSlot(int& slot) {
    if (slot >= 0) {
        gSignalSlots[slot].state.store(kFree, std::memory_order_release);
        slot = -1;
    }
}

// ---- 6. Attributes -------------------------------------------------------------

// What the process lacks the right to set, or the file system the means to
// keep: such an attribute is passed over.
bool AttributeNotForUs(int error) { return error == EPERM || error == EACCES || error == ENOTSUP; }

// Fills `into` by `query(buffer, size)`, a host call that answers the size
// it needs when given none, as flistxattr and fgetxattr do; asks again when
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

// Gives the replacement `to` the extended attributes of the open file
// `from`: access control lists, security labels, users' attributes. An
// attribute the process may not set, or the file system cannot keep, is
// passed over. Returns 0, or -1 when one cannot be read or written for
// another reason.
int TakeOverExtendedAttributes(int to, int from) {
    const DosHostCalls& host = DosHost();
    try {
        std::vector<char> names;
        const ssize_t listed = FetchAll(names, [&](char* buffer, std::size_t size) {
            return host.flistxattr(from, buffer, size);
        });
        if (listed < 0) {
            return AttributeNotForUs(errno) ? 0 : -1;
        }
        std::vector<char> value;
        for (std::size_t at = 0; at < static_cast<std::size_t>(listed); at += std::strlen(names.data() + at) + 1) {
            const char* const name = names.data() + at;
            const ssize_t length = FetchAll(value, [&](char* buffer, std::size_t size) {
                return host.fgetxattr(from, name, buffer, size);
            });
            if (length < 0) {
                if (errno == ENODATA || AttributeNotForUs(errno)) {
                    continue;  // gone since it was listed, or not ours to read
                }
                return -1;
            }
            if (host.fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) != 0 &&
                !AttributeNotForUs(errno)) {
                return -1;
            }
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

// Gives the replacement `fd` (whose status is `created`) the locked file's
// owner, group, extended attributes and permission bits. The owner and group
// are kept where the process may set them (the superuser always can; others
// at most their own groups), so an installer running as root never takes a
// user's file over. The attributes come after the owner, whose change clears
// some of them; the permission bits come last, so that the set-id bits a
// change of owner clears are applied again and an access control list cannot
// change them. Returns 0, or -1 when the attributes or the bits cannot be
// set.
int TakeOverAttributes(int fd, const struct stat& created, const DosFileWrite& write) {
    const DosHostCalls& host = DosHost();
    const DosFileWrite::Status& held = write.status;
    if ((created.st_uid != held.owner || created.st_gid != held.group) &&
        host.fchown(fd, held.owner, held.group) != 0) {
        static_cast<void>(host.fchown(fd, static_cast<uid_t>(-1), held.group));
    }
    if (TakeOverExtendedAttributes(fd, write.file) != 0) {
        return -1;
    }
    return host.fchmod(fd, held.mode & 07777);
}

// ---- 7. Entry points -----------------------------------------------------------

// True when the existing, locked file may not be replaced. A rename could
// replace a file its owner marked read-only, which an open for writing never
// could; that stays refused, for the superuser too.
bool Refused(const DosFileWrite& write) {
    if ((write.status.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return true;
    }
    return DosHost().faccessat(write.directory, write.name.c_str(), W_OK, AT_EACCESS) != 0;
}

// Creates the replacement under a fresh name and takes its lock. A name
// taken already, or one a sweep is removing (its lock is held, or the name
// is gone by the time ours is), is passed over for another. Returns the
// handle with its status in `created`, or -1.
int CreateReplacement(DosFileWrite& write, const std::string& stem, mode_t mode, struct stat& created) {
    const DosHostCalls& host = DosHost();
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        if (DrawReplacementName(stem, write.replacementName) != 0) {
            return -1;
        }
        ArmSignalSlot(write.signalSlot, write.directory, write.replacementName);
        const char* const name = write.replacementName.c_str();
        int fd = host.openat(write.directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return -1;
        }
        // A sweep that holds the new file's lock, or removed its name
        // already, takes it for a leftover: another name then.
        int named = -1;
        if (host.flock(fd, LOCK_EX | LOCK_NB) != 0) {
            named = errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
        } else if (host.fstat(fd, &created) == 0) {
            named = Names(write.directory, write.replacementName, Kept(created));
        }
        if (named == 1) {
            return fd;
        }
        const int error = errno;
        UnlockAndClose(fd);
        if (named == -1) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// Removes the replacement's name, releases its lock and closes it. errno
// stays the failure's.
void Discard(DosFileWrite& write) {
    const int error = errno;
    if (write.replacement >= 0) {
        static_cast<void>(DosHost().unlinkat(write.directory, write.replacementName.c_str(), 0));
        FreeSignalSlot(write.signalSlot);
        UnlockAndClose(write.replacement);
    }
    FreeSignalSlot(write.signalSlot);
    errno = error;
}

// Flushes the directory's entries to disk where it was opened for reading;
// a directory the process may not read cannot be flushed by it, and the
// flush is then left to the host, as for any file created there.
int SyncDirectory(const DosFileWrite& write) {
    if (!write.directoryListable) {
        return 0;
    }
    if (DosHost().fsync(write.directory) != 0) {
        NoteHostError(errno);
        return kDosCommittedUnflushed;
    }
    return 0;
}

// A pause of 1 to 16 ms, its length from the random source, so that two
// writers of two spellings of one new file that both gave way do not meet
// again in step.
void PauseAtRandom() {
    unsigned char bits = 0;
    if (DosHost().getrandom(&bits, 1, GRND_NONBLOCK) != 1) {
        bits = 7;
    }
    const struct timespec pause{0, (1 + (bits & 15)) * 1'000'000L};
    static_cast<void>(DosHost().nanosleep(&pause, nullptr));
}

// Puts the flushed replacement of a new file in place, only if the name is
// still free: with a rename that never replaces, or, where the file system
// has none, a link that never does. Returns 0; kDosStartOver when the name
// is taken (another writer created the file first); or -1.
int PlaceNewFile(DosFileWrite& write) {
    const DosHostCalls& host = DosHost();
    const char* const from = write.replacementName.c_str();
    const char* const to = write.name.c_str();
    if (host.renameat2(write.directory, from, write.directory, to, RENAME_NOREPLACE) == 0) {
        FreeSignalSlot(write.signalSlot);
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno == EEXIST ? kDosStartOver : -1;
    }
    if (host.linkat(write.directory, from, write.directory, to, 0) != 0) {
        return errno == EEXIST ? kDosStartOver : -1;
    }
    // The file is in place; its second name is only a name.
    static_cast<void>(host.unlinkat(write.directory, from, 0));
    FreeSignalSlot(write.signalSlot);
    return 0;
}

}  // namespace

DosFileWrite::~DosFileWrite() { DosEndWrite(*this); }

namespace {

// Each round resolves the path anew: a round ends only when the name still
// names the file it locked, which the writer before us may have replaced.
// DosBeginWrite but for its host error: -1 leaves the reason in errno.
int BeginWrite(DosFileWrite& write, const char* dosPath) {
    DosEndWrite(write);
    try {
        Wait wait(write.lockWaitMilliseconds);
        for (int round = 0; round < kMaxRounds; ++round) {
            if (Resolve(write, dosPath) != 0) {
                const int error = errno;
                DosEndWrite(write);
                errno = error;
                return -1;
            }
            const int result = LockNamedFile(write, wait);
            if (result == 0) {
                return 0;
            }
            const int error = errno;
            DosEndWrite(write);
            errno = error;
            if (result != kAgain) {
                return result;
            }
            if (wait.Over()) {
                return kDosLockTimedOut;
            }
        }
        errno = EAGAIN;  // the name kept changing
        return -1;
    } catch (const std::bad_alloc&) {
        DosEndWrite(write);
        errno = ENOMEM;
        return -1;
    }
}

// DosBeginWrite and DosBeginHostWrite: BeginWrite with its host error noted.
int BeginNoted(DosFileWrite& write, const char* path, bool hostNamed) {
    write.hostNamed = hostNamed;
    const int result = BeginWrite(write, path);
    if (result == -1) {
        NoteHostError(errno);
    }
    return result;
}

// DosOpenReplacement but for its host error: -1 leaves the reason in errno.
int OpenReplacement(DosFileWrite& write) {
    if (write.directory < 0 || write.replacement >= 0) {
        errno = EINVAL;
        return -1;
    }
    const bool exists = write.file >= 0;
    if (exists && Refused(write)) {
        return -1;
    }
    try {
        const std::string stem = ReplacementStem(write.name);
        RemoveLeftovers(write, stem);
        // Room for every name drawn, so that nothing below allocates.
        write.replacementName.reserve(stem.size() + 2 + kRandomDigits);
        write.signalSlot = ClaimSignalSlot();
        // A new file gets 0666 less the umask from the host, as a created
        // file would; a replacement starts private and takes the file's bits.
        struct stat created{};
        const int fd = CreateReplacement(write, stem, exists ? 0600 : 0666, created);
        if (fd < 0) {
            const int error = errno;
            FreeSignalSlot(write.signalSlot);
            errno = error;
            return -1;
        }
        write.replacement = fd;
        if (exists && TakeOverAttributes(fd, created, write) != 0) {
            const int error = errno;
            Discard(write);
            errno = error;
            return -1;
        }
        return fd;
    } catch (const std::bad_alloc&) {
        Discard(write);
        errno = ENOMEM;
        return -1;
    }
}

// DosCommitReplacement but for its host error: -1 leaves the reason in
// errno.
int CommitReplacement(DosFileWrite& write) {
    const DosHostCalls& host = DosHost();
    if (write.replacement < 0) {
        errno = EINVAL;
        return -1;
    }
    const bool exists = write.file >= 0;
    // Writing cleared the set-id bits, as any write by a user who is not
    // privileged does; the text is all in now, so they stay.
    const bool setId = exists && (write.status.mode & (S_ISUID | S_ISGID)) != 0;
    if ((setId && host.fchmod(write.replacement, write.status.mode & 07777) != 0) ||
        host.fsync(write.replacement) != 0) {
        const int error = errno;
        Discard(write);
        errno = error;
        return -1;
    }
    // Some file systems report a failed write only at a close. The lock
    // stays with a second handle until the name is gone.
    const int keep = host.dup(write.replacement);
    if (keep < 0 || host.close(write.replacement) != 0) {
        const int error = errno;
        if (keep >= 0) {
            write.replacement = keep;
        }
        Discard(write);
        errno = error;
        return -1;
    }
    write.replacement = keep;
    int result = 0;
    if (exists) {
        // Only the file the write locked and read is replaced.
        const int named = Names(write.directory, write.name, write.status);
        result = named == 1 ? 0 : (named == 0 ? kDosStartOver : -1);
        if (result == 0 &&
            host.renameat2(write.directory, write.replacementName.c_str(), write.directory, write.name.c_str(), 0) != 0) {
            result = -1;
        }
        if (result == 0) {
            FreeSignalSlot(write.signalSlot);
        }
    } else {
        result = PlaceNewFile(write);
        if (result == 0 && !write.hostNamed && write.directoryListable && AnotherSpellingExists(write)) {
            // Two spellings of one new name were created at once. This one
            // gives way, while its lock keeps every writer out of it, and
            // the write begins again as an update of the other.
            struct stat placed{};
            if (host.fstat(write.replacement, &placed) == 0 && Names(write.directory, write.name, Kept(placed)) == 1 &&
                host.unlinkat(write.directory, write.name.c_str(), 0) == 0) {
                UnlockAndClose(write.replacement);
                PauseAtRandom();
                return kDosStartOver;
            }
        }
    }
    if (result != 0) {
        const int error = errno;
        Discard(write);
        errno = error;
        return result;
    }
    UnlockAndClose(write.replacement);
    return SyncDirectory(write);
}

}  // namespace

// Both begin a write the same way; the object remembers how its name is
// taken.
int DosBeginWrite(DosFileWrite& write, const char* dosPath) { return BeginNoted(write, dosPath, false); }

int DosBeginHostWrite(DosFileWrite& write, const char* hostPath) { return BeginNoted(write, hostPath, true); }

int DosWriteSource(const DosFileWrite& write) { return write.file; }

int DosOpenReplacement(DosFileWrite& write) {
    const int handle = OpenReplacement(write);
    if (handle < 0) {
        NoteHostError(errno);
    }
    return handle;
}

int DosCommitReplacement(DosFileWrite& write) {
    const int result = CommitReplacement(write);
    if (result == -1) {
        NoteHostError(errno);
    }
    return result;
}

void DosAbandonReplacement(DosFileWrite& write) { Discard(write); }

void DosEndWrite(DosFileWrite& write) {
    Discard(write);
    UnlockAndClose(write.file);
    if (write.directory >= 0) {
        static_cast<void>(DosHost().close(write.directory));
        write.directory = -1;
    }
    write.directoryListable = false;
}

void DosRemoveOpenReplacements() {
    const DosHostCalls& host = DosHost();
    for (SignalSlot& slot : gSignalSlots) {
        if (slot.state.load(std::memory_order_acquire) == kArmed) {
            static_cast<void>(host.unlinkat(slot.directory, slot.name, 0));
        }
    }
}

}  // namespace dos
