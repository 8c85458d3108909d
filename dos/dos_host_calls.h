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
#include <string>
#include <tuple>
#include <type_traits>

namespace dos {

// Every entry, one line each: its return type, its name and its parameters,
// as the host function it stands for declares them. The table's members, the
// entries' names and the host's defaults (dos_host_calls.cpp) are all made
// from this list, so an entry is named here and nowhere else.
#define QUARNEL_DOS_HOST_CALLS(X)                                                                 \
    X(char*, getenv, (const char* name))                                                          \
    X(int, stat, (const char* path, struct stat* info))                                           \
    X(int, open, (const char* path, int flags, mode_t mode))                                      \
    X(ssize_t, read, (int fd, void* buffer, std::size_t count))                                   \
    X(ssize_t, writev, (int fd, const struct iovec* pieces, int count))                           \
    X(int, close, (int fd))                                                                       \
    X(void*, malloc, (std::size_t size))                                                          \
    X(void, free, (void* block))                                                                  \
    X(DIR*, opendir, (const char* path))                                                          \
    X(struct dirent*, readdir, (DIR* dir))                                                        \
    X(int, closedir, (DIR* dir))                                                                  \
    /* A path's symbolic links followed by this layer, one component at a                     */ \
    /* time (host_resolution.cpp); a write of a file (file_write.cpp), then                    */ \
    /* everything relative to the file's directory.                                            */ \
    X(ssize_t, readlinkat, (int dir, const char* name, char* buffer, std::size_t size))           \
    /* The user whose links may be followed and whose files may be replaced                    */ \
    /* in a shared directory.                                                                  */ \
    X(uid_t, geteuid, ())                                                                         \
    /* An open that refuses any symbolic link on the way (RESOLVE_NO_SYMLINKS):                */ \
    /* a read whose path has none costs this one call. ENOSYS where the host                   */ \
    /* has no such call.                                                                       */ \
    X(int, openat2, (int dir, const char* path, const struct open_how* how, std::size_t size))    \
    X(int, openat, (int dir, const char* name, int flags, mode_t mode))                           \
    X(int, fstatat, (int dir, const char* name, struct stat* info, int flags))                    \
    /* Whether the effective user may access `name` in `mode` (W_OK, ...).                     */ \
    X(int, faccessat, (int dir, const char* name, int mode, int flags))                           \
    X(int, fchown, (int fd, uid_t owner, gid_t group))                                            \
    X(int, fchmod, (int fd, mode_t mode))                                                         \
    X(int, fsync, (int fd))                                                                       \
    X(int, dup, (int fd))                                                                         \
    /* With RENAME_NOREPLACE, RENAME_EXCHANGE, or 0 for a plain rename.                        */ \
    X(int, renameat2, (int fromDir, const char* from, int toDir, const char* to, unsigned flags)) \
    X(int, linkat, (int fromDir, const char* from, int toDir, const char* to, int flags))         \
    X(int, unlinkat, (int dir, const char* name, int flags))                                      \
    X(ssize_t, getrandom, (void* buffer, std::size_t size, unsigned flags))                       \
    X(off_t, lseek, (int fd, off_t offset, int whence))                                           \
    /* Status of an open file (file_services.cpp, file_write.cpp).                             */ \
    X(int, fstat, (int fd, struct stat* info))                                                    \
    /* The writers' lock: the lock itself, and the clock and the pause of its                  */ \
    /* bounded wait.                                                                           */ \
    X(int, flock, (int fd, int operation))                                                        \
    X(int, clock_gettime, (clockid_t clock, struct timespec* now))                                \
    X(int, nanosleep, (const struct timespec* pause, struct timespec* left))                      \
    /* Extended attributes a replacement takes over from the open file.                        */ \
    X(ssize_t, flistxattr, (int fd, char* names, std::size_t size))                               \
    X(ssize_t, fgetxattr, (int fd, const char* name, void* value, std::size_t size))              \
    X(int, fsetxattr, (int fd, const char* name, const void* value, std::size_t size, int flags)) \
    /* A directory's entries in the host's own records, for the leftover                       */ \
    /* sweep and the check for other spellings of a new file's name.                           */ \
    X(ssize_t, getdents64, (int fd, void* buffer, std::size_t size))                              \
    /* The process that made a replacement, which alone may remove it in a                     */ \
    /* signal handler (file_write.cpp).                                                        */ \
    X(pid_t, getpid, ())

// The entries, each of the type of the host function it stands for. A
// member's name is its entry's name.
struct DosHostCalls {
#define QUARNEL_HOST_CALL_MEMBER(result, call, parameters) result(*call) parameters;
    QUARNEL_DOS_HOST_CALLS(QUARNEL_HOST_CALL_MEMBER)
#undef QUARNEL_HOST_CALL_MEMBER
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
#define QUARNEL_HOST_CALL_ENTRY(result, call, parameters) DosHostCallEntry(#call, &DosHostCalls::call),
inline constexpr std::tuple kDosHostCallEntries{QUARNEL_DOS_HOST_CALLS(QUARNEL_HOST_CALL_ENTRY)};
#undef QUARNEL_HOST_CALL_ENTRY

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

// The calling thread's last failure (DosLastHostError, DosLastHostPath).
// Every file service notes its error once, where it fails: NoteHostError
// keeps the path of the file the thread's services concern, which an open
// or a write's begin notes (NoteHostFile) as it resolves it, so that a
// failure on the handle later (a status, a read, a write) names the file;
// NoteHostFailure notes both at once. The path is the one this layer used.
// NoteHostFile may throw std::bad_alloc (the record keeps its room from one
// file to the next, so rarely), which fails the service like any refused
// memory; NoteHostFailure, on a failure's way out, then keeps no path.
// NoteHostFileInPlace notes a path without copying it, for an open whose
// path stays as it is until the thread clears its record or notes another
// file (a host path as the caller gave it): the copy is made only when a
// failure is noted, so a read that fails nowhere copies nothing.
void NoteHostError(int error);
void NoteHostFile(std::string_view path);
void NoteHostFileInPlace(const char* path) noexcept;
void NoteHostFailure(int error, const std::string& path) noexcept;

}  // namespace dos

#endif  // QUARNEL_DOS_DOS_HOST_CALLS_H
