// Writing a file: the writers' lock and the replacement, one protocol held
// by one DosFileWrite. See dos.h for the states and the calling sequence.
//
// The path is resolved once, in DosBeginWrite: mapped, its symbolic links
// followed by this layer under the rules for shared directories
// (host_resolution.cpp), and split into the file's real directory, held
// open, and the file's name in it. Every later step is relative to that
// directory handle (openat, fstatat, renameat), so nothing the path names later, a link
// re-pointed or a directory renamed, can send the new text elsewhere.
//
// Divisions, in file order:
//   1. Names        - the replacement's name and its pattern.
//   2. Resolution   - the path mapped and resolved to a directory and a name.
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
#include <cassert>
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

// The only way into a DosFileWrite's record: this file's.
class DosFileWriteRecord {
public:
    using Record = DosFileWrite::Record;
    using Status = DosFileWrite::Status;
    using State = DosFileWrite::State;
    static Record& Of(DosFileWrite& write) { return write.record_; }
    static const Record& Of(const DosFileWrite& write) { return write.record_; }
};

namespace {

using WriteRecord = DosFileWriteRecord::Record;
using WriteStatus = DosFileWriteRecord::Status;
using WriteState = DosFileWriteRecord::State;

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

// Opens the resolved directory `place` for use relative to it: for reading
// where the process may (it can then be listed and flushed), otherwise only
// as a place (a directory with write and search permission but no read
// permission still takes new files). Where the process may (it owns the
// directory, or is privileged) the listing leaves the directory's access
// time alone: every write renames in the directory, so under the usual
// relatime rule each listing would change it, and the flush would then write
// the directory's record to disk a second time. Takes `place` over; returns
// the handle, or -1.
int OpenDirectory(int place, bool& listable) {
    const DosHostCalls& host = DosHost();
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    listable = true;
    int fd = host.openat(place, ".", kFlags | O_NOATIME, 0);
    if (fd < 0 && errno == EPERM) {
        fd = host.openat(place, ".", kFlags, 0);
    }
    if (fd < 0 && errno == EACCES) {
        listable = false;
        return place;
    }
    const int error = errno;
    static_cast<void>(host.close(place));
    errno = error;
    return fd;
}

// Resolves the host path `path` (links followed under the rule for shared
// directories) and opens the directory of the entry it leads to, filling
// `write`'s directory and name, and `place` with the directory's status.
// Returns 0 or -1.
int ResolveHostWrite(WriteRecord& write, const std::string& path, struct stat& place) {
    ResolvedPath resolved;
    const int result = ResolveHostPath(path, resolved);
    const int error = errno;
    write.hostPath.swap(resolved.path);
    if (write.hostPath.empty()) {
        write.hostPath = path;
    }
    if (result != 0) {
        errno = error;
        return -1;
    }
    write.name.swap(resolved.name);
    place = resolved.directoryStatus;
    write.directory = OpenDirectory(resolved.directory, write.directoryListable);
    resolved.directory = -1;
    return write.directory >= 0 ? 0 : -1;
}

// Maps `dosPath` (DOS spelling, case) and resolves it as ResolveHostWrite
// does. Returns 0 or -1.
int Resolve(WriteRecord& write, const char* dosPath, struct stat& place) {
    std::string path;
    const std::ptrdiff_t from = SpellHostPath(dosPath, path);
    if (from < 0) {
        errno = from == -1 ? ENOENT : ENOMEM;
        return -1;
    }
    struct stat asWritten{};
    MatchHostCase(path, static_cast<std::size_t>(from), &asWritten);
    return ResolveHostWrite(write, path, place);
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

// A write's wait: its end, the write's one deadline, and the pause before
// the next try.
class Wait {
public:
    explicit Wait(std::int64_t end) : end_(end) {}

    bool Over() const { return Now() >= end_; }

    // Takes the exclusive lock of `fd`, pausing while another holder has it.
    // An interrupted try counts against the same deadline. Returns kDone;
    // kLockTimedOut; or kFailed with errno set when the host refuses the
    // lock.
    DosResult Lock(int fd) {
        const DosHostCalls& host = DosHost();
        while (host.flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return DosResult::kFailed;
            }
            const std::int64_t left = end_ - Now();
            if (left <= 0) {
                return DosResult::kLockTimedOut;
            }
            if (errno == EINTR) {
                continue;
            }
            // The last pause ends with the wait, not after it.
            const struct timespec pause{0, left < pause_ ? static_cast<long>(left) : pause_};
            static_cast<void>(host.nanosleep(&pause, nullptr));
            pause_ = pause_ * 2 < kLongestPauseNanoseconds ? pause_ * 2 : kLongestPauseNanoseconds;
        }
        return DosResult::kDone;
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

// The host's numbers fit the kept ones unchanged.
static_assert(std::is_unsigned_v<dev_t> && sizeof(dev_t) <= sizeof(std::uint64_t));
static_assert(std::is_unsigned_v<ino_t> && sizeof(ino_t) <= sizeof(std::uint64_t));
static_assert(std::is_unsigned_v<mode_t> && sizeof(mode_t) <= sizeof(std::uint32_t));
static_assert(std::is_unsigned_v<uid_t> && sizeof(uid_t) <= sizeof(std::uint32_t));
static_assert(std::is_unsigned_v<gid_t> && sizeof(gid_t) <= sizeof(std::uint32_t));

// What a write keeps of the host's status `info`.
WriteStatus Kept(const struct stat& info) {
    return {.device = info.st_dev, .inode = info.st_ino, .mode = info.st_mode, .owner = info.st_uid,
            .group = info.st_gid};
}

// Whether `name` in `dir` is the file whose status is `held`: 1 when it is;
// 0 when it names another file or none; -1 when the host cannot tell.
int Names(int dir, const std::string& name, const WriteStatus& held) {
    struct stat now{};
    if (DosHost().fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        return NamesNothing(errno) ? 0 : -1;
    }
    return now.st_dev == held.device && now.st_ino == held.inode ? 1 : 0;
}

constexpr int kLockFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;

// Opens and locks the file `write`'s name names in its directory, whose
// status is `place`. Returns kDone with the file locked, or with none when
// it does not exist; kStartOver when the name came to name something else,
// for the begin to resolve it again; kLockTimedOut; or kFailed: EACCES for
// another user's file in a shared sticky directory, which is neither locked
// nor read.
DosResult LockNamedFile(WriteRecord& write, const struct stat& place, Wait& wait) {
    const DosHostCalls& host = DosHost();
    int fd = host.openat(write.directory, write.name.c_str(), kLockFlags, 0);
    if (fd < 0) {
        if (NamesNothing(errno)) {
            return DosResult::kDone;  // a new file: no lock
        }
        // A symbolic link where the resolution found a file: changed since.
        return errno == ELOOP ? DosResult::kStartOver : DosResult::kFailed;
    }
    struct stat held{};
    // Only a regular file can be replaced by one, and only the caller's or
    // the directory owner's where others may plant files.
    int error = host.fstat(fd, &held) != 0 ? errno : NotAFileError(held);
    if (error == 0 && FileIsAnothers(place, held)) {
        error = EACCES;
    }
    if (error != 0) {
        static_cast<void>(host.close(fd));
        errno = error;
        return DosResult::kFailed;
    }
    DosResult result = wait.Lock(fd);
    if (result == DosResult::kFailed && errno == EBADF) {
        // Where the host emulates this lock with a lock of byte ranges (a
        // network file system), an exclusive lock needs a handle open for
        // writing, which a writer of the file may have. Nothing is written
        // through it.
        static_cast<void>(host.close(fd));
        fd = host.openat(write.directory, write.name.c_str(), (kLockFlags & ~O_ACCMODE) | O_RDWR, 0);
        if (fd < 0) {
            return errno == ELOOP || NamesNothing(errno) ? DosResult::kStartOver : DosResult::kFailed;
        }
        result = (host.fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && !FileIsAnothers(place, held))
                     ? wait.Lock(fd)
                     : DosResult::kFailed;
    }
    if (result == DosResult::kDone) {
        // The writer before us may have renamed its replacement over the file.
        const int named = Names(write.directory, write.name, Kept(held));
        result = named == 1 ? DosResult::kDone : (named == 0 ? DosResult::kStartOver : DosResult::kFailed);
    }
    if (result != DosResult::kDone) {
        const int error = errno;
        UnlockAndClose(fd);
        errno = error;
        return result;
    }
    write.file = fd;
    write.status = Kept(held);
    return DosResult::kDone;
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
// tell, and can be taken through a handle open for reading everywhere. Only
// the effective user's own leftovers go: a file of that name another user
// made is theirs, whatever it looks like, and the superuser leaves it too.
void RemoveIfLeft(int dir, const char* name) {
    const DosHostCalls& host = DosHost();
    int fd = host.openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) {
        return;  // not ours to open (another user's), or gone already
    }
    struct stat info{};
    if (host.fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == host.geteuid() &&
        host.flock(fd, LOCK_SH | LOCK_NB) == 0 &&
        Names(dir, name, Kept(info)) == 1) {
        static_cast<void>(host.unlinkat(dir, name, 0));
    }
    UnlockAndClose(fd);
}

// Removes the file `stem` names' replacements whose writers are gone.
void RemoveLeftovers(const WriteRecord& write, const std::string& stem) {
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
bool AnotherSpellingExists(const WriteRecord& write) {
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
    pid_t owner;  // the process that armed it; a forked child is another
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
        s.owner = DosHost().getpid();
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
int TakeOverAttributes(int fd, const struct stat& created, const WriteRecord& write) {
    const DosHostCalls& host = DosHost();
    const WriteStatus& held = write.status;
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
bool Refused(const WriteRecord& write) {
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
int CreateReplacement(WriteRecord& write, const std::string& stem, mode_t mode, struct stat& created) {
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
void Discard(WriteRecord& write) {
    const int error = errno;
    if (write.replacement >= 0) {
        static_cast<void>(DosHost().unlinkat(write.directory, write.replacementName.c_str(), 0));
        FreeSignalSlot(write.signalSlot);
        UnlockAndClose(write.replacement);
    }
    FreeSignalSlot(write.signalSlot);
    errno = error;
}

// Keeps `error` as the reason for the write's failed step, on the write and
// as the thread's last failure, with the file's host path.
void NoteWriteFailure(WriteRecord& write, int error) {
    write.lastError = error;
    NoteHostFailure(error, write.hostPath);
}

// Flushes the directory's entries to disk where it was opened for reading;
// a directory the process may not read cannot be flushed by it, and the
// flush is then left to the host, as for any file created there.
DosResult SyncDirectory(WriteRecord& write) {
    if (!write.directoryListable) {
        return DosResult::kDone;
    }
    if (DosHost().fsync(write.directory) != 0) {
        NoteWriteFailure(write, errno);
        return DosResult::kCommittedUnflushed;
    }
    return DosResult::kDone;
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
// has none, a link that never does. Returns kDone; kStartOver when the name
// is taken (another writer created the file first); or kFailed.
DosResult PlaceNewFile(WriteRecord& write) {
    const DosHostCalls& host = DosHost();
    const char* const from = write.replacementName.c_str();
    const char* const to = write.name.c_str();
    if (host.renameat2(write.directory, from, write.directory, to, RENAME_NOREPLACE) == 0) {
        FreeSignalSlot(write.signalSlot);
        return DosResult::kDone;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno == EEXIST ? DosResult::kStartOver : DosResult::kFailed;
    }
    if (host.linkat(write.directory, from, write.directory, to, 0) != 0) {
        return errno == EEXIST ? DosResult::kStartOver : DosResult::kFailed;
    }
    // The file is in place; its second name is only a name.
    static_cast<void>(host.unlinkat(write.directory, from, 0));
    FreeSignalSlot(write.signalSlot);
    return DosResult::kDone;
}

// True when the host refuses an exchange of two names because the file
// system cannot make one (or the host is too old to know it).
bool ExchangeUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// Puts the flushed replacement in the place of the file the write locked and
// read, and of no other. The name is checked first: a program outside the
// writers that replaced the file while the write made its text (the usual
// case, and the one that costs the least) is found there, and the write
// starts over with nothing shown. Then the two names are exchanged in one
// step, and what came out from under the file's name is looked at: the
// locked file is then removed; anything else (a replacement made in the
// instant since the check) goes back under its name at once, and the write
// starts over on it. Where the file system cannot exchange names, a plain
// rename follows the check, which leaves a program acting in between the
// two its file replaced. Returns kDone; kStartOver; or kFailed, the file as
// it was.
DosResult ReplaceLockedFile(WriteRecord& write) {
    const DosHostCalls& host = DosHost();
    const int dir = write.directory;
    const char* const from = write.replacementName.c_str();
    const char* const to = write.name.c_str();
    const int named = Names(dir, write.name, write.status);
    if (named != 1) {
        return named == 0 ? DosResult::kStartOver : DosResult::kFailed;
    }
    if (host.renameat2(dir, from, dir, to, RENAME_EXCHANGE) != 0) {
        if (NamesNothing(errno)) {
            return DosResult::kStartOver;  // the file was removed meanwhile
        }
        if (!ExchangeUnsupported(errno) || host.renameat2(dir, from, dir, to, 0) != 0) {
            return DosResult::kFailed;
        }
        FreeSignalSlot(write.signalSlot);
        return DosResult::kDone;
    }
    const int tookOut = Names(dir, write.replacementName, write.status);
    if (tookOut == 1) {
        // The old file, still locked by this write: no writer will use it.
        static_cast<void>(host.unlinkat(dir, from, 0));
        FreeSignalSlot(write.signalSlot);
        return DosResult::kDone;
    }
    const int error = errno;
    if (host.renameat2(dir, from, dir, to, RENAME_EXCHANGE) != 0) {
        // The new text stays in place; the other program's file is kept
        // under the replacement's name rather than removed with it.
        FreeSignalSlot(write.signalSlot);
        UnlockAndClose(write.replacement);
        return DosResult::kDone;
    }
    // Another program that put a newer file under the name while ours held
    // it left that file under the replacement's name now: it goes back, and
    // the older one it replaced goes with the replacement.
    struct stat ours{};
    if (host.fstat(write.replacement, &ours) == 0 && Names(dir, write.replacementName, Kept(ours)) == 0) {
        static_cast<void>(host.renameat2(dir, from, dir, to, RENAME_EXCHANGE));
    }
    errno = error;
    return tookOut == 0 ? DosResult::kStartOver : DosResult::kFailed;
}

}  // namespace

DosFileWrite::~DosFileWrite() { DosEndWrite(*this); }

namespace {

// DosEndWrite: whatever the state, idle afterwards. The deadline stays, for
// a begin that starts over.
void EndWrite(WriteRecord& write) {
    Discard(write);
    UnlockAndClose(write.file);
    if (write.directory >= 0) {
        static_cast<void>(DosHost().close(write.directory));
        write.directory = -1;
    }
    write.directoryListable = false;
    write.state = WriteState::kIdle;
}

// Each round resolves the path anew: a round ends only when the name still
// names the file it locked, which the writer before us may have replaced.
// `dosPath` is a DOS path, or with `hostPath` true a host path taken as it
// is. Every begin of one object waits within the deadline its first begin
// set, `lockWait` milliseconds ahead: a write that starts over does not
// wait anew. DosBeginWrite but for its host error: kFailed leaves the
// reason in errno.
DosResult BeginWrite(WriteRecord& write, const char* path, bool hostPath, int lockWait) {
    EndWrite(write);
    write.lastError = 0;
    write.hostPath.clear();
    try {
        const bool startingOver = write.deadline != 0;
        write.hostNamed = hostPath;
        if (!startingOver) {
            const int wait = lockWait < 0 ? 0 : lockWait;
            write.deadline = Now() + std::int64_t{wait} * 1'000'000;
        }
        Wait wait(write.deadline);
        for (int round = 0; round < kMaxRounds; ++round) {
            if ((round > 0 || startingOver) && wait.Over()) {
                return DosResult::kReplacedTooOften;
            }
            struct stat place{};
            const int resolved = hostPath ? ResolveHostWrite(write, path, place) : Resolve(write, path, place);
            const DosResult result = resolved != 0 ? DosResult::kFailed : LockNamedFile(write, place, wait);
            if (result == DosResult::kDone) {
                // A failure on the write's handles later names this file.
                NoteHostFile(write.hostPath);
                write.state = WriteState::kBegun;
                return DosResult::kDone;
            }
            const int error = errno;
            EndWrite(write);
            errno = error;
            if (result != DosResult::kStartOver) {
                return result;
            }
        }
        return DosResult::kReplacedTooOften;
    } catch (const std::bad_alloc&) {
        EndWrite(write);
        errno = ENOMEM;
        return DosResult::kFailed;
    }
}

// DosOpenReplacement but for its host error: -1 leaves the reason in errno.
int OpenReplacement(WriteRecord& write) {
    if (write.state != WriteState::kBegun) {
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

// DosCommitReplacement but for its host error: kFailed leaves the reason in
// errno.
DosResult CommitReplacement(WriteRecord& write) {
    const DosHostCalls& host = DosHost();
    if (write.state != WriteState::kReplacing) {
        errno = EINVAL;
        return DosResult::kFailed;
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
        return DosResult::kFailed;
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
        return DosResult::kFailed;
    }
    write.replacement = keep;
    DosResult result = DosResult::kDone;
    if (exists) {
        result = ReplaceLockedFile(write);
    } else {
        result = PlaceNewFile(write);
        if (result == DosResult::kDone && !write.hostNamed && write.directoryListable && AnotherSpellingExists(write)) {
            // Two spellings of one new name were created at once. This one
            // gives way, while its lock keeps every writer out of it, and
            // the write begins again as an update of the other.
            struct stat placed{};
            if (host.fstat(write.replacement, &placed) == 0 && Names(write.directory, write.name, Kept(placed)) == 1 &&
                host.unlinkat(write.directory, write.name.c_str(), 0) == 0) {
                UnlockAndClose(write.replacement);
                PauseAtRandom();
                return DosResult::kStartOver;
            }
        }
    }
    if (result != DosResult::kDone) {
        const int error = errno;
        Discard(write);
        errno = error;
        return result;
    }
    UnlockAndClose(write.replacement);
    return SyncDirectory(write);
}

}  // namespace

DosResult DosBeginWrite(DosFileWrite& write, const char* dosPath) {
    WriteRecord& record = DosFileWriteRecord::Of(write);
    assert(record.state == WriteState::kIdle && "DosBeginWrite: the write is not idle; end it first");
    const DosResult result = BeginWrite(record, dosPath, false, write.lockWaitMilliseconds);
    if (result == DosResult::kFailed) {
        NoteWriteFailure(record, errno);
    }
    return result;
}

DosResult DosBeginHostWrite(DosFileWrite& write, const char* hostPath) {
    WriteRecord& record = DosFileWriteRecord::Of(write);
    assert(record.state == WriteState::kIdle && "DosBeginHostWrite: the write is not idle; end it first");
    const DosResult result = hostPath != nullptr ? BeginWrite(record, hostPath, true, write.lockWaitMilliseconds)
                                                 : (errno = ENOENT, DosResult::kFailed);
    if (result == DosResult::kFailed) {
        NoteWriteFailure(record, errno);
    }
    return result;
}

int DosWriteSource(const DosFileWrite& write) {
    const WriteRecord& record = DosFileWriteRecord::Of(write);
    assert(record.state != WriteState::kIdle && "DosWriteSource: the write is not begun");
    return record.file;
}

int DosOpenReplacement(DosFileWrite& write) {
    WriteRecord& record = DosFileWriteRecord::Of(write);
    assert(record.state == WriteState::kBegun && "DosOpenReplacement: the write is not begun, or has a replacement");
    const int handle = OpenReplacement(record);
    if (handle < 0) {
        NoteWriteFailure(record, errno);
    } else {
        record.state = WriteState::kReplacing;
    }
    return handle;
}

DosResult DosCommitReplacement(DosFileWrite& write) {
    WriteRecord& record = DosFileWriteRecord::Of(write);
    assert(record.state == WriteState::kReplacing && "DosCommitReplacement: no replacement is open");
    const DosResult result = CommitReplacement(record);
    if (result == DosResult::kFailed) {
        NoteWriteFailure(record, errno);
    }
    if (record.state == WriteState::kReplacing) {
        record.state = WriteState::kFinished;
    }
    return result;
}

void DosAbandonReplacement(DosFileWrite& write) {
    WriteRecord& record = DosFileWriteRecord::Of(write);
    assert(record.state == WriteState::kReplacing && "DosAbandonReplacement: no replacement is open");
    Discard(record);
    if (record.state == WriteState::kReplacing) {
        record.state = WriteState::kBegun;
    }
}

void DosEndWrite(DosFileWrite& write) { EndWrite(DosFileWriteRecord::Of(write)); }

int DosWriteLastError(const DosFileWrite& write) { return DosFileWriteRecord::Of(write).lastError; }

const std::string& DosWriteHostPath(const DosFileWrite& write) { return DosFileWriteRecord::Of(write).hostPath; }

void DosRemoveOpenReplacements() {
    const DosHostCalls& host = DosHost();
    const pid_t self = host.getpid();
    for (SignalSlot& slot : gSignalSlots) {
        if (slot.state.load(std::memory_order_acquire) == kArmed && slot.owner == self) {
            static_cast<void>(host.unlinkat(slot.directory, slot.name, 0));
        }
    }
}

}  // namespace dos
