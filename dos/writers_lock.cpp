// The writers' lock: one writer of a file at a time, across threads and
// processes, released by the host when its holder ends in any way.
//
// The lock is flock() on a handle of the call's own: on the file itself, or,
// while the file does not exist yet, on its directory. Each writer renames a
// new file over the old one, so a writer that waited may hold the lock of a
// file no longer in its place; it then locks the file the path names now.
// See dos.h for the contract.
//
// Host calls go through DosHostCallTable() so tests can hold a lock, run
// the clock fast or fail any call.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host_calls.h"
#include "dos/path_mapping.h"
#include "dos/replacement_target.h"

namespace dos {
namespace {

// The pauses between two tries grow from the first to the longest.
constexpr long kFirstPauseNanoseconds = 1'000'000;
constexpr long kLongestPauseNanoseconds = 50'000'000;

// What a locking step returns when the path names another file by now.
constexpr int kTryAgain = -4;

constexpr int kLockFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The host's monotonic clock in nanoseconds.
std::int64_t Now() {
    struct timespec now{};
    static_cast<void>(DosHostCallTable().clock_gettime(CLOCK_MONOTONIC, &now));
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// One call's wait: its end, and the pause before the next try.
class Wait {
public:
    Wait() : end_(Now() + std::int64_t{kDosLockWaitMilliseconds} * 1'000'000) {}

    bool Over() const { return Now() >= end_; }

    // Takes the exclusive lock of `fd`, pausing while another holder has it.
    // Returns 0; kDosLockTimedOut; or -1 with errno set when the host
    // refuses the lock itself.
    int Lock(int fd) {
        const DosHostCalls& host = DosHostCallTable();
        while (host.flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EWOULDBLOCK) {
                return -1;
            }
            const std::int64_t left = end_ - Now();
            if (left <= 0) {
                return kDosLockTimedOut;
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

// The locks the calling thread holds, with what each found out about its
// file. A lock is used only by the thread that took it, within one
// operation of the library.
std::vector<LockedTarget>& HeldLocks() {
    thread_local std::vector<LockedTarget> held;
    return held;
}

// Drops the calling thread's record of the lock `handle`, if it has one.
void ForgetLock(int handle) {
    std::vector<LockedTarget>& held = HeldLocks();
    for (LockedTarget& locked : held) {
        if (locked.handle == handle) {
            if (&locked != &held.back()) {
                locked = std::move(held.back());
            }
            held.pop_back();
            return;
        }
    }
}

// Whether `path` names the file `held` describes: 0 when it does;
// kTryAgain when it names another file, or none; -1 when the host cannot
// tell. The path's own status is taken without following a symbolic link
// at its end: when there is none, that status is the file's, and `locked`
// keeps it for the replacement, which then need not look again.
int StillNamed(const std::string& path, const struct stat& held, LockedTarget& locked) {
    const DosHostCalls& host = DosHostCallTable();
    struct stat now{};
    if (host.lstat(path.c_str(), &now) != 0) {
        return NamesNothing(errno) ? kTryAgain : -1;
    }
    const bool link = S_ISLNK(now.st_mode);
    if (link && host.stat(path.c_str(), &now) != 0) {
        return NamesNothing(errno) ? kTryAgain : -1;
    }
    if (now.st_dev != held.st_dev || now.st_ino != held.st_ino) {
        return kTryAgain;
    }
    locked.statusKnown = !link;
    locked.status = now;
    return 0;
}

// Locks the file open as `fd`, which `path` named when it was opened. Returns
// the lock handle (`fd`, or a handle that replaced it); kDosLockTimedOut;
// kTryAgain when the path names another file, or none, by the time the lock
// is held; or -1. Every result but the lock handle closes `fd`.
int LockExistingFile(int fd, const std::string& path, Wait& wait, LockedTarget& locked) {
    const DosHostCalls& host = DosHostCallTable();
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
        fd = host.open(path.c_str(), (kLockFlags & ~O_ACCMODE) | O_RDWR, 0);
        if (fd < 0) {
            return -1;
        }
        result = (host.fstat(fd, &held) == 0) ? wait.Lock(fd) : -1;
    }
    if (result == 0) {
        // The writer before us may have renamed its replacement over the file.
        result = StillNamed(path, held, locked);
    }
    if (result == 0) {
        return fd;
    }
    static_cast<void>(host.close(fd));
    return result;
}

// Locks the directory in which the file `path` names, missing now, would be
// created (where a dangling symbolic link leads). Returns the lock handle;
// kDosLockTimedOut; kTryAgain when the file exists by the time the lock is
// held; or -1, as for a directory that does not exist.
int LockDirectoryOfNewFile(const std::string& path, Wait& wait) {
    const DosHostCalls& host = DosHostCallTable();
    std::string target = path;
    bool exists = false;
    struct stat info{};
    if (ResolveTarget(target, exists, info) != 0) {
        return -1;
    }
    if (exists) {
        return kTryAgain;
    }
    const int fd = host.open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int result = wait.Lock(fd);
    if (result == 0) {
        // Another writer may have created the file while we waited. Memory
        // refused here must not leave the directory locked.
        try {
            target = path;
            result = ResolveTarget(target, exists, info) != 0 ? -1 : (exists ? kTryAgain : 0);
        } catch (const std::bad_alloc&) {
            result = -1;
        }
    }
    if (result == 0) {
        return fd;
    }
    static_cast<void>(host.close(fd));
    return result;
}

}  // namespace

const LockedTarget* FindLockedTarget(int lock) {
    for (const LockedTarget& locked : HeldLocks()) {
        if (locked.handle == lock) {
            return &locked;
        }
    }
    return nullptr;
}

namespace {

// DosLockFile but for its host error: -1 leaves the reason in errno.
int LockFile(const char* dosPath) {
    const DosHostCalls& host = DosHostCallTable();
    try {
        LockedTarget locked;
        std::string& path = locked.path;
        const std::ptrdiff_t from = SpellHostPath(dosPath, path);
        if (from < 0) {
            // A path that can name no file is not one a file could be
            // created at.
            errno = from == -1 ? ENOENT : ENOMEM;
            return -1;
        }
        // Room for the record now, so that a lock once held is never
        // given up for want of memory.
        std::vector<LockedTarget>& held = HeldLocks();
        held.reserve(held.size() + 1);
        Wait wait;
        int openError = 0;
        const auto openToLock = [&] {
            const int fd = host.open(path.c_str(), kLockFlags, 0);
            openError = fd < 0 ? errno : 0;
            return fd;
        };
        bool matched = false;
        int fd = OpenMatchingCase(path, static_cast<std::size_t>(from), kLockFlags, matched);
        openError = fd < 0 ? errno : 0;
        for (;;) {
            int result = -1;
            if (fd >= 0) {
                result = LockExistingFile(fd, path, wait, locked);
            } else if (NamesNothing(openError)) {
                result = LockDirectoryOfNewFile(path, wait);
            }
            if (result >= 0) {
                // A handle number taken again means its last lock is gone.
                ForgetLock(result);
                locked.handle = result;
                held.push_back(std::move(locked));
            }
            if (result != kTryAgain) {
                return result;
            }
            if (wait.Over()) {
                return kDosLockTimedOut;
            }
            fd = openToLock();
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
}

}  // namespace

// The path is mapped once, as it is opened, for the lock and the
// replacement both.
int DosLockFile(const char* dosPath) {
    const int lock = LockFile(dosPath);
    if (lock == -1) {
        NoteHostError(errno);
    }
    return lock;
}

void DosUnlockFile(int lock) {
    if (lock < 0) {
        return;
    }
    ForgetLock(lock);
    static_cast<void>(DosHostCallTable().close(lock));
}

}  // namespace dos
