// Resolving a host path by this layer itself, one component at a time, so
// that the host's rules for shared directories hold whatever the host is set
// to: a symbolic link in a sticky directory that everyone may write is
// followed only when it is the caller's or the directory owner's, as the
// host follows links with fs.protected_symlinks set, and a write leaves
// other users' files in such a directory alone, as the host's
// fs.protected_regular does for root too. Reads and writes resolve through
// the same walk.
//
// Every step is relative to the handle of the directory reached so far, and
// every entry is opened without following it, so a link that appears after
// it was looked at is never followed unseen.
//
// Host calls go through the host-call table, DosHost(), so tests can fail any of them.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "dos/dos_host_calls.h"
#include "dos/path_mapping.h"

namespace dos {
namespace {

// Links followed before giving up, as the host's own path walk does.
constexpr int kMaxLinks = 40;

constexpr int kPlaceFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// A sticky directory that every user may write, such as /tmp: whoever
// plants a link there must not lead another user's call elsewhere.
bool IsSharedSticky(const struct stat& directory) {
    return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
}

// Closes the handle `fd` holds, if any, and makes it hold `with`.
void Replace(int& fd, int with) {
    if (fd >= 0) {
        static_cast<void>(DosHost().close(fd));
    }
    fd = with;
}

// A handle closed when the walk leaves, also by an exception (no memory).
struct WalkHandle {
    ~WalkHandle() { Replace(fd, -1); }
    int fd = -1;
};

// Opens the directory a walk starts from: the root for an absolute path,
// the current directory otherwise. Returns the handle or -1.
int StartOf(bool absolute) {
    return DosHost().openat(AT_FDCWD, absolute ? "/" : ".", kPlaceFlags | O_DIRECTORY, 0);
}

// The rule for a link (status `link`) in the directory `directory`.
bool LinkMayBeFollowed(const struct stat& directory, const struct stat& link) {
    if (!IsSharedSticky(directory)) {
        return true;
    }
    const uid_t caller = DosHost().geteuid();
    return link.st_uid == caller || link.st_uid == directory.st_uid;
}

}  // namespace

bool FileIsAnothers(const struct stat& directory, const struct stat& file) {
    if ((directory.st_mode & S_ISVTX) == 0 || (directory.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return false;
    }
    const uid_t caller = DosHost().geteuid();
    return file.st_uid != caller && file.st_uid != directory.st_uid;
}

void ResolvedPath::Close() { Replace(directory, -1); }

int ResolveHostPath(const std::string& hostPath, ResolvedPath& resolved) {
    const DosHostCalls& host = DosHost();
    resolved.Close();
    resolved.path.clear();
    if (hostPath.empty()) {
        errno = ENOENT;
        return -1;
    }
    // What is left to walk, and where in it the walk is; the path of the
    // directory reached so far.
    std::string rest = hostPath;
    std::size_t at = 0;
    std::string& walked = resolved.path;
    // Set by the character: g++ 12 warns falsely (-Wrestrict) on an assign
    // of a literal here.
    walked.clear();
    if (rest[0] == '/') {
        walked.push_back('/');
    }
    std::string link(PATH_MAX, '\0');
    WalkHandle place;
    int& dir = place.fd;
    dir = StartOf(rest[0] == '/');
    if (dir < 0) {
        walked = hostPath;
        return -1;
    }
    int followed = 0;
    std::size_t componentAt = 0;
    const auto fail = [&](int error) {
        Replace(dir, -1);
        walked.append(rest, componentAt, std::string::npos);
        errno = error;
        return -1;
    };
    for (;;) {
        while (at < rest.size() && rest[at] == '/') {
            ++at;
        }
        componentAt = at;
        const std::size_t slash = rest.find('/', at);
        const std::size_t end = slash == std::string::npos ? rest.size() : slash;
        std::size_t next = end;
        while (next < rest.size() && rest[next] == '/') {
            ++next;
        }
        const bool last = next == rest.size();
        // "name/" names a directory, which is never a file to read or write.
        const bool mustBeDirectory = last && end < rest.size();
        std::string component = rest.substr(at, end - at);
        at = next;
        // A path that ends in a directory ("dir/", "dir/.", "..") names no file.
        if (last && (component.empty() || component == "." || component == "..")) {
            return fail(EISDIR);
        }
        if (component == ".") {
            continue;
        }
        const int fd = host.openat(dir, component.c_str(), kPlaceFlags, 0);
        if (fd < 0) {
            if (last && !mustBeDirectory && NamesNothing(errno)) {
                resolved.name.swap(component);  // a file still to be created
                break;
            }
            return fail(errno);
        }
        struct stat entry{};
        if (host.fstat(fd, &entry) != 0) {
            const int error = errno;
            static_cast<void>(host.close(fd));
            return fail(error);
        }
        if (S_ISLNK(entry.st_mode)) {
            struct stat holder{};
            int error = host.fstat(dir, &holder) != 0 ? errno : 0;
            if (error == 0 && !LinkMayBeFollowed(holder, entry)) {
                error = EACCES;
            } else if (error == 0 && ++followed > kMaxLinks) {
                error = ELOOP;
            }
            ssize_t length = -1;
            if (error == 0) {
                length = host.readlinkat(fd, "", link.data(), link.size());
                if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
                    error = length < 0 ? errno : (length == 0 ? ENOENT : ENAMETOOLONG);
                }
            }
            static_cast<void>(host.close(fd));
            if (error != 0) {
                return fail(error);
            }
            // The link's text takes its place; what followed it comes after.
            std::string spliced(link.data(), static_cast<std::size_t>(length));
            if (at < rest.size()) {
                spliced.append("/").append(rest, at, std::string::npos);
            } else if (mustBeDirectory) {
                spliced.append("/");
            }
            rest.swap(spliced);
            at = 0;
            componentAt = 0;
            if (rest[0] == '/') {
                walked.assign(1, '/');
                Replace(dir, StartOf(true));
                if (dir < 0) {
                    walked.append(rest, 1, std::string::npos);
                    return -1;
                }
            }
            continue;
        }
        if (mustBeDirectory) {
            static_cast<void>(host.close(fd));
            return fail(S_ISDIR(entry.st_mode) ? EISDIR : ENOTDIR);
        }
        if (last) {
            static_cast<void>(host.close(fd));
            resolved.name.swap(component);
            break;
        }
        if (!S_ISDIR(entry.st_mode)) {
            static_cast<void>(host.close(fd));
            return fail(ENOTDIR);
        }
        Replace(dir, fd);
        walked.append(component).append("/");
    }
    walked.append(resolved.name);
    if (host.fstat(dir, &resolved.directoryStatus) != 0) {
        const int error = errno;
        Replace(dir, -1);
        errno = error;
        return -1;
    }
    resolved.directory = dir;
    dir = -1;
    return 0;
}

}  // namespace dos
