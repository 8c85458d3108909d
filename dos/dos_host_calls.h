// The one table through which the DOS layer reaches the host.
//
// Every system call the layer makes is an entry here, named as the host
// function it stands for ("open", "fsync", "writev", ...). The layer calls
// an entry as a member of DosHost(): DosHost().fsync(fd). Production code
// never changes the table; tests replace one entry at a time, by its name,
// to make a service fail (an open refused, a read error, a short read,
// memory refused, a full disk, a rename refused, a status query failing, a
// lock held, a clock that runs fast), and put that entry back by its name.
// This header is not installed: users of the library never see the seam.
#ifndef QUARNEL_DOS_DOS_HOST_CALLS_H
#define QUARNEL_DOS_DOS_HOST_CALLS_H

#include <dirent.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>

#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>

namespace dos {

// The entries, each of the type of the host function it stands for. A
// member's name is its entry's name.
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
    // A path's symbolic links followed by this layer, one component at a
    // time (host_resolution.cpp); a write of a file (file_write.cpp), then
    // everything relative to the file's directory.
    ssize_t (*readlinkat)(int dir, const char* name, char* buffer, std::size_t size);
    // The user whose links may be followed and whose files may be replaced
    // in a shared directory.
    uid_t (*geteuid)();
    // An open that refuses any symbolic link on the way (RESOLVE_NO_SYMLINKS):
    // a read whose path has none costs this one call. ENOSYS where the host
    // has no such call.
    int (*openat2)(int dir, const char* path, const struct open_how* how, std::size_t size);
    int (*openat)(int dir, const char* name, int flags, mode_t mode);
    int (*fstatat)(int dir, const char* name, struct stat* info, int flags);
    // Whether the effective user may access `name` in `mode` (W_OK, ...).
    int (*faccessat)(int dir, const char* name, int mode, int flags);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*fsync)(int fd);
    int (*dup)(int fd);
    // With RENAME_NOREPLACE, RENAME_EXCHANGE, or 0 for a plain rename.
    int (*renameat2)(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
    int (*linkat)(int fromDir, const char* from, int toDir, const char* to, int flags);
    int (*unlinkat)(int dir, const char* name, int flags);
    ssize_t (*getrandom)(void* buffer, std::size_t size, unsigned flags);
    off_t (*lseek)(int fd, off_t offset, int whence);
    // Status of an open file (file_services.cpp, file_write.cpp).
    int (*fstat)(int fd, struct stat* info);
    // The writers' lock: the lock itself, and the clock and the pause of its
    // bounded wait.
    int (*flock)(int fd, int operation);
    int (*clock_gettime)(clockid_t clock, struct timespec* now);
    int (*nanosleep)(const struct timespec* pause, struct timespec* left);
    // Extended attributes a replacement takes over from the open file.
    ssize_t (*flistxattr)(int fd, char* names, std::size_t size);
    ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
    // A directory's entries in the host's own records, for the leftover
    // sweep and the check for other spellings of a new file's name.
    ssize_t (*getdents64)(int fd, void* buffer, std::size_t size);
};

// One entry's name and its member of the table.
template <typename Function>
struct DosHostCallEntry {
    constexpr DosHostCallEntry(const char* entryName, Function* DosHostCalls::*entryMember)
        : name(entryName), member(entryMember) {}
    const char* name;
    Function* DosHostCalls::*member;
};

// Every entry by name, in the table's order. The name is spelled from the
// member, so an entry cannot be reached under another's name.
#define QUARNEL_HOST_CALL(call) DosHostCallEntry(#call, &DosHostCalls::call)
inline constexpr std::tuple kDosHostCallEntries{
    QUARNEL_HOST_CALL(getenv),        QUARNEL_HOST_CALL(stat),          QUARNEL_HOST_CALL(open),
    QUARNEL_HOST_CALL(read),          QUARNEL_HOST_CALL(writev),        QUARNEL_HOST_CALL(close),
    QUARNEL_HOST_CALL(malloc),        QUARNEL_HOST_CALL(free),          QUARNEL_HOST_CALL(opendir),
    QUARNEL_HOST_CALL(readdir),       QUARNEL_HOST_CALL(closedir),      QUARNEL_HOST_CALL(readlinkat),
    QUARNEL_HOST_CALL(geteuid),       QUARNEL_HOST_CALL(openat2),       QUARNEL_HOST_CALL(openat),
    QUARNEL_HOST_CALL(fstatat),       QUARNEL_HOST_CALL(faccessat),     QUARNEL_HOST_CALL(fchown),
    QUARNEL_HOST_CALL(fchmod),        QUARNEL_HOST_CALL(fsync),         QUARNEL_HOST_CALL(dup),
    QUARNEL_HOST_CALL(renameat2),     QUARNEL_HOST_CALL(linkat),        QUARNEL_HOST_CALL(unlinkat),
    QUARNEL_HOST_CALL(getrandom),     QUARNEL_HOST_CALL(lseek),         QUARNEL_HOST_CALL(fstat),
    QUARNEL_HOST_CALL(flock),         QUARNEL_HOST_CALL(clock_gettime), QUARNEL_HOST_CALL(nanosleep),
    QUARNEL_HOST_CALL(flistxattr),    QUARNEL_HOST_CALL(fgetxattr),     QUARNEL_HOST_CALL(fsetxattr),
    QUARNEL_HOST_CALL(getdents64),
};
#undef QUARNEL_HOST_CALL

// What DosSetHostCall returns for a name that is no entry's.
inline constexpr int kDosNoSuchHostCall = -1;
// What it returns for a function not of the entry's type; the entry is
// left as it was.
inline constexpr int kDosHostCallMistyped = -2;

// Puts the host's own function back into the entry `name`. Returns 0, or
// kDosNoSuchHostCall.
int DosSetHostCall(const char* name, std::nullptr_t);

// The name of the entry after `name`, in the table's order: the first
// entry's for null, and null after the last entry or for a name that is no
// entry's. Walks the table, e.g. to put every entry back.
const char* DosNextHostCall(const char* name);

// Keeps the table. Only DosSetHostCall changes it; the layer's own code reads
// it through DosHost().
class DosHostCallTable {
public:
    static const DosHostCalls& Current() { return current_; }

    template <typename Callable>
    static int Set(const char* name, Callable call) {
        int result = kDosNoSuchHostCall;
        std::apply([&](const auto&... entry) { (Assign(entry, name, call, result), ...); }, kDosHostCallEntries);
        return result;
    }

    template <typename Function>
    static Function* Get(const char* name) {
        Function* found = nullptr;
        std::apply([&](const auto&... entry) { (Find(entry, name, found), ...); }, kDosHostCallEntries);
        return found;
    }

private:
    // A function converts to the entry's type when it has that type (a
    // function declared noexcept converts to one that is not, as the
    // host's own functions are declared).
    template <typename Function, typename Callable>
    static void Assign(const DosHostCallEntry<Function>& entry, const char* name, Callable call, int& result) {
        if (name == nullptr || std::strcmp(entry.name, name) != 0) {
            return;
        }
        if constexpr (std::is_convertible_v<Callable, Function*>) {
            Function* const to = call;
            if (to == nullptr) {
                result = Restore(name);
                return;
            }
            current_.*entry.member = to;
            result = 0;
        } else {
            result = kDosHostCallMistyped;
        }
    }

    template <typename Function, typename Wanted>
    static void Find(const DosHostCallEntry<Function>& entry, const char* name, Wanted*& found) {
        if constexpr (std::is_same_v<Function, Wanted>) {
            if (name != nullptr && std::strcmp(entry.name, name) == 0) {
                found = current_.*entry.member;
            }
        }
    }

    // Puts the host's own function back into the entry `name`.
    static int Restore(const char* name);

    static DosHostCalls current_;
    friend int DosSetHostCall(const char* name, std::nullptr_t);
};

// The table in force, for the layer's own calls. A member read, no lookup:
// an entry costs what a call through any function pointer costs.
inline const DosHostCalls& DosHost() { return DosHostCallTable::Current(); }

// Replaces the entry `name` by `call`, a function (or a lambda without
// captures) of the entry's type; a null function puts the host's own back.
// Returns 0; kDosNoSuchHostCall; or kDosHostCallMistyped, and the entry is
// unchanged. Not for use while another thread makes the entry's call.
template <typename Callable>
int DosSetHostCall(const char* name, Callable call) {
    return DosHostCallTable::Set(name, call);
}

// The entry `name`'s function in force, or null for a name that is no
// entry's or an entry of another type than `Function`.
template <typename Function>
Function* DosGetHostCall(const char* name) {
    return DosHostCallTable::Get<Function>(name);
}

// Keeps `error` as the calling thread's last host error (DosLastHostError):
// every file service calls it once, where it fails.
void NoteHostError(int error);

}  // namespace dos

#endif  // QUARNEL_DOS_DOS_HOST_CALLS_H
