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
#include <new>
#include <string>
#include <string_view>

#include "dos/dos.h"

namespace dos {
namespace {

// The host's own functions, each found by its entry's name. Where the host's
// signature differs from the table's (open is variadic; stat is overloaded
// with the struct's name; openat2 has no wrapper in the C library yet), a
// function of this namespace takes the host's name and the table's type,
// and the default below finds it before the host's.
namespace host_default {

int open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int openat(int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); }
int stat(const char* path, struct stat* info) { return ::stat(path, info); }
int fstatat(int dir, const char* name, struct stat* info, int flags) { return ::fstatat(dir, name, info, flags); }
int fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int openat2(int dir, const char* path, const struct open_how* how, std::size_t size) {
    return static_cast<int>(::syscall(SYS_openat2, dir, path, how, size));
}

// Made from the list, in its order: every member has its default.
#define QUARNEL_HOST_CALL_DEFAULT(result, call, parameters) .call = &call,
constexpr DosHostCalls kHostDefaults = {QUARNEL_DOS_HOST_CALLS(QUARNEL_HOST_CALL_DEFAULT)};
#undef QUARNEL_HOST_CALL_DEFAULT

}  // namespace host_default

using host_default::kHostDefaults;

constexpr std::size_t kEntryCount = std::tuple_size_v<decltype(kDosHostCallEntries)>;

// The entries' names, in the table's order.
constexpr auto kNames = std::apply(
    [](const auto&... entry) { return std::array<std::string_view, kEntryCount>{entry.name...}; },
    kDosHostCallEntries);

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

// The thread's one record of its last failure: the thread's own, since
// another thread's failure is not its caller's reason.
struct HostFailure {
    int error = 0;
    std::string path;  // the host file the thread's services concern
    // That file's path when it was noted in place, not yet copied to `path`.
    const char* inPlace = nullptr;
};
thread_local HostFailure gLastHostFailure;

}  // namespace

void NoteHostError(int error) {
    HostFailure& failure = gLastHostFailure;
    if (failure.inPlace != nullptr) {
        try {
            failure.path.assign(failure.inPlace);
        } catch (const std::bad_alloc&) {
            failure.path.clear();
        }
        failure.inPlace = nullptr;
    }
    failure.error = error;
}

void NoteHostFile(std::string_view path) {
    gLastHostFailure.inPlace = nullptr;
    gLastHostFailure.path = path;
}

void NoteHostFileInPlace(const char* path) noexcept { gLastHostFailure.inPlace = path; }

void NoteHostFailure(int error, const std::string& path) noexcept {
    try {
        NoteHostFile(path);
    } catch (const std::bad_alloc&) {
        gLastHostFailure.path.clear();
    }
    NoteHostError(error);
}

int DosLastHostError() { return gLastHostFailure.error; }

const std::string& DosLastHostPath() {
    static const std::string kNone;
    return gLastHostFailure.error != 0 ? gLastHostFailure.path : kNone;
}

void DosClearHostError() {
    gLastHostFailure.error = 0;
    gLastHostFailure.path.clear();
    gLastHostFailure.inPlace = nullptr;
}

}  // namespace dos
