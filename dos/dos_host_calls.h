// The one table through which the DOS layer reaches the host.
//
// Every system call the layer makes is an entry here. Production code never
// changes the table; tests replace entries to make a service fail (an open
// refused, a read error, a short read, memory refused, a full disk, a rename
// refused, a status query failing, a lock held, a clock that runs fast) and
// restore them afterwards. This header is not installed: users of the library
// never see the seam.
#ifndef QUARNEL_DOS_DOS_HOST_CALLS_H
#define QUARNEL_DOS_DOS_HOST_CALLS_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>

#include <cstddef>

namespace dos {

struct DosHostCalls {
    char* (*getenv)(const char* name);
    int (*stat)(const char* path, struct stat* info);
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, std::size_t count);
    ssize_t (*writev)(int fd, const struct iovec* pieces, int count);
    int (*close)(int fd);
    void* (*malloc)(std::size_t size);
    void (*free)(void* block);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    // For replacement files (replacement_file.cpp).
    int (*lstat)(const char* path, struct stat* info);
    ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
    // Whether the effective user may access `path` in `mode` (W_OK, ...).
    int (*access)(const char* path, int mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    pid_t (*getpid)();
    // Status of an open file (file_services.cpp).
    int (*fstat)(int fd, struct stat* info);
    // The writers' lock (writers_lock.cpp): the lock itself, and the clock
    // and the pause of its bounded wait.
    int (*flock)(int fd, int operation);
    int (*clock_gettime)(clockid_t clock, struct timespec* now);
    int (*nanosleep)(const struct timespec* pause, struct timespec* left);
    // Extended attributes a replacement takes over (replacement_file.cpp).
    ssize_t (*listxattr)(const char* path, char* names, std::size_t size);
    ssize_t (*getxattr)(const char* path, const char* name, void* value, std::size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
    // A directory's entries in the host's own records, for the leftover
    // sweep, which lists through a handle it opened itself
    // (replacement_file.cpp).
    ssize_t (*getdents64)(int fd, void* buffer, std::size_t size);
};

// The live table. Tests may assign entries; DosResetHostCalls puts the host's
// own functions back.
DosHostCalls& DosHostCallTable();
void DosResetHostCalls();

// Keeps `error` as the calling thread's last host error (DosLastHostError):
// every file service calls it once, where it fails.
void NoteHostError(int error);

}  // namespace dos

#endif  // QUARNEL_DOS_DOS_HOST_CALLS_H
