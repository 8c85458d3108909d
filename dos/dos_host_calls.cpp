// The host-call table and its defaults. See dos_host_calls.h.
#include "dos/dos_host_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "dos/dos.h"

namespace dos {
namespace {

// Thin wrappers where the host's signature differs from the table's
// (open is variadic; stat is overloaded with the struct's name).
int HostOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int HostOpenat(int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); }
int HostStat(const char* path, struct stat* info) { return ::stat(path, info); }
int HostFstatat(int dir, const char* name, struct stat* info, int flags) { return ::fstatat(dir, name, info, flags); }
int HostFstat(int fd, struct stat* info) { return ::fstat(fd, info); }
// The C library has no wrapper for it yet.
int HostOpenat2(int dir, const char* path, const struct open_how* how, std::size_t size) {
    return static_cast<int>(::syscall(SYS_openat2, dir, path, how, size));
}

// Each entry set by its name: an entry left out stays null and fails the
// check below.
constexpr DosHostCalls kHostDefaults = {
    .getenv = &std::getenv,
    .stat = &HostStat,
    .open = &HostOpen,
    .read = &::read,
    .writev = &::writev,
    .close = &::close,
    .malloc = &std::malloc,
    .free = &std::free,
    .opendir = &::opendir,
    .readdir = &::readdir,
    .closedir = &::closedir,
    .readlinkat = &::readlinkat,
    .geteuid = &::geteuid,
    .openat2 = &HostOpenat2,
    .openat = &HostOpenat,
    .fstatat = &HostFstatat,
    .faccessat = &::faccessat,
    .fchown = &::fchown,
    .fchmod = &::fchmod,
    .fsync = &::fsync,
    .dup = &::dup,
    .renameat2 = &::renameat2,
    .linkat = &::linkat,
    .unlinkat = &::unlinkat,
    .getrandom = &::getrandom,
    .lseek = &::lseek,
    .fstat = &HostFstat,
    .flock = &::flock,
    .clock_gettime = &::clock_gettime,
    .nanosleep = &::nanosleep,
    .flistxattr = &::flistxattr,
    .fgetxattr = &::fgetxattr,
    .fsetxattr = &::fsetxattr,
    .getdents64 = &::getdents64,
};

constexpr std::size_t kEntryCount = std::tuple_size_v<decltype(kDosHostCallEntries)>;

// The entries' names, in the table's order.
constexpr auto kNames = std::apply(
    [](const auto&... entry) { return std::array<std::string_view, kEntryCount>{entry.name...}; },
    kDosHostCallEntries);

// Every member is an entry (the members are function pointers, all of one
// size), under a name no other entry has, and has the host's own function.
static_assert(sizeof(DosHostCalls) == kEntryCount * sizeof(void (*)()));
static_assert([] {
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        for (std::size_t j = i + 1; j < kEntryCount; ++j) {
            if (kNames[i] == kNames[j]) return false;
        }
    }
    return true;
}());
static_assert(std::apply([](const auto&... entry) { return ((kHostDefaults.*entry.member != nullptr) && ...); },
                         kDosHostCallEntries));

}  // namespace

constinit DosHostCalls DosHostCallTable::current_ = kHostDefaults;

int DosHostCallTable::Restore(const char* name) {
    int result = kDosNoSuchHostCall;
    const auto restore = [&](const auto& entry) {
        if (entry.name == std::string_view(name)) {
            current_.*entry.member = kHostDefaults.*entry.member;
            result = 0;
        }
    };
    if (name != nullptr) {
        std::apply([&](const auto&... entry) { (restore(entry), ...); }, kDosHostCallEntries);
    }
    return result;
}

int DosSetHostCall(const char* name, std::nullptr_t) { return DosHostCallTable::Restore(name); }

const char* DosNextHostCall(const char* name) {
    if (name == nullptr) {
        return kNames.front().data();
    }
    for (std::size_t i = 0; i + 1 < kEntryCount; ++i) {
        if (kNames[i] == name) {
            return kNames[i + 1].data();
        }
    }
    return nullptr;
}

namespace {

// The thread's own: another thread's failure is not its caller's reason.
thread_local int gLastHostError = 0;

}  // namespace

void NoteHostError(int error) { gLastHostError = error; }

int DosLastHostError() { return gLastHostError; }

void DosClearHostError() { gLastHostError = 0; }

}  // namespace dos
