// The host-call table and its defaults. See dos_host_calls.h.
#include "dos/dos_host_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "dos/dos.h"

namespace dos {
namespace {

// Thin wrappers where the host's signature differs from the table's
// (open is variadic; stat is overloaded with the struct's name).
int HostOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int HostStat(const char* path, struct stat* info) { return ::stat(path, info); }
int HostLstat(const char* path, struct stat* info) { return ::lstat(path, info); }
// As the effective user, as an open would be judged; plain access() asks for
// the real user.
int HostAccess(const char* path, int mode) { return ::faccessat(AT_FDCWD, path, mode, AT_EACCESS); }
int HostFstat(int fd, struct stat* info) { return ::fstat(fd, info); }

constexpr DosHostCalls kHostDefaults = {
    &std::getenv, &HostStat, &HostOpen, &::read,    &::writev,   &::close,
    &std::malloc, &std::free, &::opendir, &::readdir, &::closedir,
    &HostLstat,   &::readlink, &HostAccess, &::fchown, &::fchmod, &::fsync,
    &::rename,    &::unlink,   &::getpid,    &HostFstat, &::flock,  &::clock_gettime,
    &::nanosleep, &::listxattr, &::getxattr, &::fsetxattr, &::getdents64,
};

DosHostCalls gTable = kHostDefaults;

}  // namespace

DosHostCalls& DosHostCallTable() { return gTable; }

void DosResetHostCalls() { gTable = kHostDefaults; }

namespace {

// The thread's own: another thread's failure is not its caller's reason.
thread_local int gLastHostError = 0;

}  // namespace

void NoteHostError(int error) { gLastHostError = error; }

int DosLastHostError() { return gLastHostError; }

void DosClearHostError() { gLastHostError = 0; }

}  // namespace dos
