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

// One walk's record: what is left to walk and where in it the walk is, where
// the component being looked at begins, the directory reached so far (its
// handle, and its path in `walked`), the links followed, and room for a
// link's text.
struct Walk {
    Walk(const std::string& hostPath, std::string& path) : rest(hostPath), walked(path) {}
    std::string rest;
    std::size_t at = 0;
    std::size_t componentAt = 0;
    std::string& walked;
    WalkHandle place;
    int followed = 0;
    std::string link = std::string(PATH_MAX, '\0');
};

// One component of the path, as TakeComponent finds it.
struct Component {
    std::string name;
    bool last = false;             // nothing but separators after it
    bool mustBeDirectory = false;  // the last, followed by a separator
};

// What a step of the walk leaves: walk on, arrived at the last component
// (its name in the resolved path's name), or failed (errno set).
enum class WalkStep { kOn, kArrived, kFailed };

// Opens the directory the walk starts from and sets the path walked to its
// beginning: true, or false with the path walked the whole of `hostPath`.
bool BeginWalk(Walk& walk, const std::string& hostPath) {
    // Set by the character: g++ 12 warns falsely (-Wrestrict) on an assign
    // of a literal here.
    walk.walked.clear();
    if (walk.rest[0] == '/') {
        walk.walked.push_back('/');
    }
    walk.place.fd = StartOf(walk.rest[0] == '/');
    if (walk.place.fd < 0) {
        walk.walked = hostPath;
        return false;
    }
    return true;
}

// Takes the component at walk.at, past the separators before it, and moves
// walk.at past it and the separators after it.
Component TakeComponent(Walk& walk) {
    const std::string& rest = walk.rest;
    std::size_t at = walk.at;
    while (at < rest.size() && rest[at] == '/') {
        ++at;
    }
    walk.componentAt = at;
    const std::size_t slash = rest.find('/', at);
    const std::size_t end = slash == std::string::npos ? rest.size() : slash;
    std::size_t next = end;
    while (next < rest.size() && rest[next] == '/') {
        ++next;
    }
    Component component;
    component.last = next == rest.size();
    // "name/" names a directory, which is never a file to read or write.
    component.mustBeDirectory = component.last && end < rest.size();
    component.name = rest.substr(at, end - at);
    walk.at = next;
    return component;
}

// Ends the walk with `error` at the component being looked at: the
// directory closed, the path walked completed with what was left of the
// path from that component on, errno set. Returns kFailed.
WalkStep FailWalk(Walk& walk, int error) {
    Replace(walk.place.fd, -1);
    walk.walked.append(walk.rest, walk.componentAt, std::string::npos);
    errno = error;
    return WalkStep::kFailed;
}

// Reads the text of the link `fd` (status `entry`) in the walk's directory
// into walk.link, when the rule for links lets it be followed and the walk
// has not followed too many: its length, or 0 with the error in `error`.
std::size_t ReadLinkText(Walk& walk, int fd, const struct stat& entry, int& error) {
    const DosHostCalls& host = DosHost();
    struct stat holder{};
    error = host.fstat(walk.place.fd, &holder) != 0 ? errno : 0;
    if (error == 0 && !LinkMayBeFollowed(holder, entry)) {
        error = EACCES;
    } else if (error == 0 && ++walk.followed > kMaxLinks) {
        error = ELOOP;
    }
    if (error != 0) {
        return 0;
    }
    const ssize_t length = host.readlinkat(fd, "", walk.link.data(), walk.link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= walk.link.size()) {
        error = length < 0 ? errno : (length == 0 ? ENOENT : ENAMETOOLONG);
        return 0;
    }
    return static_cast<std::size_t>(length);
}

// Follows the link `fd` (status `entry`) that the component `component`
// is: its text takes the component's place in what is left to walk, and an
// absolute text walks on from the root. The link's handle is closed.
WalkStep FollowLink(Walk& walk, int fd, const struct stat& entry, const Component& component) {
    int error = 0;
    const std::size_t length = ReadLinkText(walk, fd, entry, error);
    static_cast<void>(DosHost().close(fd));
    if (error != 0) {
        return FailWalk(walk, error);
    }
    // The link's text takes its place; what followed it comes after.
    std::string spliced(walk.link.data(), length);
    if (walk.at < walk.rest.size()) {
        spliced.append("/").append(walk.rest, walk.at, std::string::npos);
    } else if (component.mustBeDirectory) {
        spliced.append("/");
    }
    walk.rest.swap(spliced);
    walk.at = 0;
    walk.componentAt = 0;
    if (walk.rest[0] == '/') {
        walk.walked.assign(1, '/');
        Replace(walk.place.fd, StartOf(true));
        if (walk.place.fd < 0) {
            walk.walked.append(walk.rest, 1, std::string::npos);
            return WalkStep::kFailed;
        }
    }
    return WalkStep::kOn;
}

// Takes the entry `fd` (status `entry`, no link) that the component is: the
// last component's name goes to `resolved` and its handle is closed; any
// other must be a directory, which the walk enters.
WalkStep EnterEntry(Walk& walk, int fd, const struct stat& entry, Component& component, ResolvedPath& resolved) {
    if (component.mustBeDirectory) {
        static_cast<void>(DosHost().close(fd));
        return FailWalk(walk, S_ISDIR(entry.st_mode) ? EISDIR : ENOTDIR);
    }
    if (component.last) {
        static_cast<void>(DosHost().close(fd));
        resolved.name.swap(component.name);
        return WalkStep::kArrived;
    }
    if (!S_ISDIR(entry.st_mode)) {
        static_cast<void>(DosHost().close(fd));
        return FailWalk(walk, ENOTDIR);
    }
    Replace(walk.place.fd, fd);
    walk.walked.append(component.name).append("/");
    return WalkStep::kOn;
}

// Walks one component of what is left: opens it without following it in
// the directory reached so far, and follows, enters or arrives at it. A
// missing last component is a file still to be created: arrived.
WalkStep StepThrough(Walk& walk, ResolvedPath& resolved) {
    const DosHostCalls& host = DosHost();
    Component component = TakeComponent(walk);
    // A path that ends in a directory ("dir/", "dir/.", "..") names no file.
    if (component.last && (component.name.empty() || component.name == "." || component.name == "..")) {
        return FailWalk(walk, EISDIR);
    }
    if (component.name == ".") {
        return WalkStep::kOn;
    }
    const int fd = host.openat(walk.place.fd, component.name.c_str(), kPlaceFlags, 0);
    if (fd < 0) {
        if (component.last && !component.mustBeDirectory && NamesNothing(errno)) {
            resolved.name.swap(component.name);  // a file still to be created
            return WalkStep::kArrived;
        }
        return FailWalk(walk, errno);
    }
    struct stat entry{};
    if (host.fstat(fd, &entry) != 0) {
        const int error = errno;
        static_cast<void>(host.close(fd));
        return FailWalk(walk, error);
    }
    if (S_ISLNK(entry.st_mode)) {
        return FollowLink(walk, fd, entry, component);
    }
    return EnterEntry(walk, fd, entry, component, resolved);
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
    resolved.Close();
    resolved.path.clear();
    if (hostPath.empty()) {
        errno = ENOENT;
        return -1;
    }
    Walk walk(hostPath, resolved.path);
    if (!BeginWalk(walk, hostPath)) {
        return -1;
    }
    WalkStep step = WalkStep::kOn;
    while (step == WalkStep::kOn) {
        step = StepThrough(walk, resolved);
    }
    if (step == WalkStep::kFailed) {
        return -1;
    }
    int& dir = walk.place.fd;
    walk.walked.append(resolved.name);
    if (DosHost().fstat(dir, &resolved.directoryStatus) != 0) {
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
