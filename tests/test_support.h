// Shared fixtures for the tests: temporary directories and files, scoped
// environment variables, the error hook's messages, host-call faults and
// counted opens.
#ifndef QUARNEL_TESTS_TEST_SUPPORT_H
#define QUARNEL_TESTS_TEST_SUPPORT_H

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "dos/dos_host_calls.h"
#include "profile/image/profile_state.h"
#include "profile/errors/report_profile_error.h"

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-test-XXXXXX").string();
        // A directory that cannot be made (an unwritable TMPDIR) fails the
        // test that asked for it, with the reason, instead of crashing it.
        const char* const made = ::mkdtemp(pattern.data());
        if (made == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        }
        path_ = made;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void AppendFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every LF of `text` as CR LF, for a table of lines run with both line ends.
inline std::string WithCrLf(const std::string& text) {
    std::string out;
    for (const char byte : text) {
        if (byte == '\n') out += '\r';
        out += byte;
    }
    return out;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of every entry of `dir`, dot files included.
inline std::set<std::string> DirectoryEntries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        Apply(value);
    }
    ~ScopedEnv() { Apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> old_;
};

// Records every message that reaches the library's error hook in its scope.
class ErrorMessages {
public:
    ErrorMessages() { previous_ = profile::SetProfileErrorObserver(&Record); Recorded().clear(); }
    ~ErrorMessages() { profile::SetProfileErrorObserver(previous_); }
    ErrorMessages(const ErrorMessages&) = delete;
    ErrorMessages& operator=(const ErrorMessages&) = delete;

    const std::vector<std::string>& all() const { return Recorded(); }
    // The only message, or "" when none (and "<several>" when more came).
    std::string only() const {
        if (Recorded().empty()) return "";
        return Recorded().size() == 1 ? Recorded().front() : "<several>";
    }

private:
    static std::vector<std::string>& Recorded() {
        static std::vector<std::string> messages;
        return messages;
    }
    static void Record(const char* message) { Recorded().emplace_back(message); }
    profile::ProfileErrorObserver previous_ = nullptr;
};

// Replaces the host call `name` ("open", "fsync", ...) by `call` for one
// scope and puts the host's own back when the scope ends; every other entry
// is left as it is. A name the table does not have, or a function not of the
// entry's type, fails the test at once. Scopes of one entry do not nest. The
// calling thread's kept image block is released first, so that the next load
// asks the table for memory.
class ScopedHostCall {
public:
    template <typename Callable>
    ScopedHostCall(const char* name, Callable call) : name_(name) {
        profile::ReleaseHeldImageBlock();
        const int result = dos::DosSetHostCall(name, call);
        if (result != 0) {
            throw std::invalid_argument(std::string("host call ") + name +
                                        (result == dos::kDosNoSuchHostCall ? ": no such entry" : ": not of its type"));
        }
    }
    ~ScopedHostCall() { static_cast<void>(dos::DosSetHostCall(name_.c_str(), nullptr)); }
    ScopedHostCall(const ScopedHostCall&) = delete;
    ScopedHostCall& operator=(const ScopedHostCall&) = delete;

private:
    std::string name_;
};

// Host calls replaced one by one, each as by a ScopedHostCall, until the
// object goes: for a table of cases that each replace their own entries.
class HostCallOverrides {
public:
    template <typename Callable>
    void Set(const char* name, Callable call) {
        calls_.emplace_back(name, call);
    }

private:
    std::list<ScopedHostCall> calls_;  // built in place, never moved
};

// Host calls that fail, to put into the table.
inline void* RefuseMemory(std::size_t) { return nullptr; }
inline int RefuseOpen(const char*, int, mode_t) {
    errno = EACCES;
    return -1;
}
inline int RefuseOpenat2(int, const char*, const struct open_how*, std::size_t) {
    errno = EACCES;
    return -1;
}
// The host's own openat2, for a replacement that counts or filters calls.
inline int HostOpenat2(int dir, const char* path, const struct open_how* how, std::size_t size) {
    return static_cast<int>(::syscall(SYS_openat2, dir, path, how, size));
}
// Counts the files opened by name (the host calls open and openat2, each
// passed on to the host) from its making until it goes.
class CountedOpens {
public:
    CountedOpens() : open_("open", &Open), openat2_("openat2", &Openat2) { counted_ = 0; }

    int count() const { return counted_; }

private:
    static int Open(const char* path, int flags, mode_t mode) {
        ++counted_;
        return ::open(path, flags, mode);
    }
    static int Openat2(int dir, const char* path, const struct open_how* how, std::size_t size) {
        ++counted_;
        return HostOpenat2(dir, path, how, size);
    }
    static inline int counted_ = 0;
    ScopedHostCall open_;
    ScopedHostCall openat2_;
};
inline ssize_t FailRead(int, void*, std::size_t) {
    errno = EIO;
    return -1;
}

// A clock that moves on a second at each look, and pauses that take no time
// (counted in gPausesTaken): a bounded wait runs out at once, without the
// test waiting for it. For one thread at a time.
inline long gPausesTaken = 0;
inline int FastClock(clockid_t, struct timespec* now) {
    static long seconds = 0;
    *now = timespec{++seconds, 0};
    return 0;
}
inline int NoPause(const struct timespec*, struct timespec*) {
    ++gPausesTaken;
    return 0;
}

// The profile the write tests start from: two sections, a value with blanks
// around its "=", a blank line, CR LF line ends.
// A file's identity and modification time, which a rewrite changes and a
// write that changes nothing leaves; none for a missing file.
struct FileStamp {
    ino_t inode = 0;
    long long modified = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

inline FileStamp StampOf(const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return FileStamp{info.st_ino, static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Writes the file and sets its times back, so that a rewrite within the same
// second still shows in its stamp, which it returns.
inline FileStamp WriteAged(const std::string& path, const std::string& bytes) {
    WriteFile(path, bytes);
    const struct timespec aged[2] = {{1000000000, 0}, {1000000000, 0}};
    static_cast<void>(::utimensat(AT_FDCWD, path.c_str(), aged, 0));
    return StampOf(path);
}

inline const std::string kSample = "[a]\r\nk=v\r\nk2 = old\r\n\r\n[b]\r\nx=1\r\n";

// A caller's buffer passed as `size` bytes that grants `size` + `extra` bytes
// (the key list's two closing NULs), with guard bytes on both sides, so that
// any write outside the grant shows.
class GuardedBuffer {
public:
    explicit GuardedBuffer(int size, int extra = 0)
        : size_(size), bytes_(static_cast<std::size_t>(std::max(size + extra, 0)) + 2 * kGuard, kFill) {}
    char* data() { return bytes_.data() + kGuard; }
    int16_t size() const { return static_cast<int16_t>(size_); }
    std::string text() { return std::string(data()); }
    std::string bytes(std::size_t count) { return std::string(data(), count); }
    bool guardsIntact() const {
        for (std::size_t i = 0; i < kGuard; ++i) {
            if (bytes_[i] != kFill || bytes_[bytes_.size() - 1 - i] != kFill) return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kGuard = 16;
    static constexpr char kFill = '\x5a';
    int size_;
    std::vector<char> bytes_;
};

}  // namespace testing_support

#endif  // QUARNEL_TESTS_TEST_SUPPORT_H
