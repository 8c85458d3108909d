// WritePrivateProfileString under failure: the write failed in each of its
// steps in turn through the DOS layer's host calls, the replacement's open
// and commit failed, a real file-size limit of the operating system, and a
// reader running beside a loop of rewrites.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "profile/profile.h"
#include "profile/profile.hpp"
#include "child_process.h"
#include "test_support.h"

namespace {

using testing_support::ChildProcess;
using testing_support::DirectoryEntries;
using testing_support::ErrorMessages;
using testing_support::kSample;
using testing_support::ReadFile;
using testing_support::ScopedHostCall;
using testing_support::TempDir;
using testing_support::WriteFile;

const char* const kWriting = "Error writing to output file!";
const char* const kWriteing = "Error writeing to output file!";
const char* const kNotFlushed = "the new text is in place, but its directory could not be flushed";

// ---- Write faults ----------------------------------------------------------

// The rewrite's text goes to the host as one write of its steps' pieces.
// From piece number `failAt` on, the disk is full: the first host write
// takes the pieces before it and, with `partly`, half of that one (a short
// count), or, when that is nothing, refuses with the error; every later
// host write is refused. `pieces` is what the first host write was given.
struct WriteFault {
    int failAt = 0;
    bool partly = false;
    int calls = 0;
    int pieces = 0;
} gWriteFault;

ssize_t FaultyWritev(int fd, const struct iovec* pieces, int count) {
    if (++gWriteFault.calls == 1) {
        gWriteFault.pieces = count;
    }
    if (gWriteFault.failAt == 0) {
        return ::writev(fd, pieces, count);
    }
    std::vector<struct iovec> taken;
    if (gWriteFault.calls == 1) {
        const int whole = gWriteFault.failAt - 1;
        taken.assign(pieces, pieces + whole);
        if (gWriteFault.partly && pieces[whole].iov_len >= 2) {
            taken.push_back({pieces[whole].iov_base, pieces[whole].iov_len / 2});
        }
    }
    if (taken.empty()) {
        errno = ENOSPC;
        return -1;
    }
    return ::writev(fd, taken.data(), static_cast<int>(taken.size()));
}

struct StepCase {
    const char* label;
    std::optional<std::string> before;  // nullopt: no such file
    const char* section;
    const char* key;
    const char* value;
    std::vector<const char*> messages;  // by write step, in order
};

TEST(WritePrivateProfileStringFaults, EveryWriteStepFailsCleanlyWithItsMessage) {
    const std::string afterEnd = "[a]\r\nk=v\r\ny=2";
    const StepCase cases[] = {
        {"new file", std::nullopt, "c", "z", "9", {kWriteing, kWriteing}},
        {"new section over text without a line end", "y=22", "c", "z", "9", {kWriteing, kWriteing, kWriteing}},
        {"new section", kSample, "c", "z", "9", {kWriteing, kWriteing, kWriteing}},
        {"new section after text past the end", afterEnd, "c", "z", "9", {kWriteing, kWriteing, kWriteing}},
        {"new key", kSample, "a", "n", "1", {kWriting, kWriteing, kWriteing}},
        {"new key after text past the end", afterEnd, "a", "n", "1", {kWriting, kWriteing}},
        {"key removal", kSample, "a", "k", nullptr, {kWriteing, kWriteing}},
        {"key removal on the header line", "[a] k=v\r\nj=1\r\n", "a", "k", nullptr, {kWriteing, kWriteing}},
        {"value replacement", kSample, "a", "k", "w", {kWriting, kWriting, kWriteing}},
        {"value replacement without =", "[a]\r\nk\r\nj=1\r\n", "a", "k", "w", {kWriting, kWriting, kWriteing}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The steps as listed are the pieces of the one host write a clean
        // run makes.
        {
            TempDir dir;
            if (c.before) WriteFile(dir / "p.ini", *c.before);
            ScopedHostCall writevCall("writev", &FaultyWritev);
            gWriteFault = WriteFault{};
            ASSERT_EQ(WritePrivateProfileString(c.section, c.key, c.value, (dir / "p.ini").c_str()), 1);
            ASSERT_EQ(gWriteFault.calls, 1);
            ASSERT_EQ(gWriteFault.pieces, static_cast<int>(c.messages.size()));
        }
        for (int step = 1; step <= static_cast<int>(c.messages.size()); ++step) {
            for (const bool partly : {false, true}) {
                SCOPED_TRACE("step " + std::to_string(step) + (partly ? ", short count" : ", error"));
                TempDir dir;
                const std::string path = dir / "p.ini";
                if (c.before) WriteFile(path, *c.before);
                const std::set<std::string> entries = DirectoryEntries(dir.path());
                ScopedHostCall writevCall("writev", &FaultyWritev);
                gWriteFault = WriteFault{step, partly, 0, 0};
                ErrorMessages messages;
                EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, path.c_str()), 0);
                EXPECT_EQ(messages.all(), std::vector<std::string>{c.messages[static_cast<std::size_t>(step - 1)]});
                EXPECT_EQ(DirectoryEntries(dir.path()), entries);
                EXPECT_EQ(ReadFile(path), c.before.value_or(""));
            }
        }
    }
}

int gSignal = 0;
ssize_t InterruptedThenPiecewiseWritev(int fd, const struct iovec* pieces, int count) {
    // Every other call is interrupted; the others write at most 3 bytes,
    // across the ends of pieces too.
    if (++gSignal % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    std::vector<struct iovec> taken;
    std::size_t room = 3;
    for (int i = 0; i < count && room > 0; ++i) {
        const std::size_t length = std::min(pieces[i].iov_len, room);
        taken.push_back({pieces[i].iov_base, length});
        room -= length;
    }
    return ::writev(fd, taken.data(), static_cast<int>(taken.size()));
}

TEST(WritePrivateProfileStringFaults, PiecewiseAndInterruptedHostWritesStillWriteEverything) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, kSample);
    ScopedHostCall writevCall("writev", &InterruptedThenPiecewiseWritev);
    ErrorMessages messages;
    EXPECT_EQ(WritePrivateProfileString("a", "k", "a longer value", path.c_str()), 1);
    EXPECT_EQ(ReadFile(path), "[a]\r\nk=a longer value\r\nk2 = old\r\n\r\n[b]\r\nx=1\r\n");
    EXPECT_EQ(messages.only(), "");
}

// The DOS layer's write takes any number of spans, empty ones among them,
// more than one host call takes, and still writes them in order whatever
// the host writes at a time: a few as they are, and thousands, short ones
// copied together and long ones among them.
TEST(WritePrivateProfileStringFaults, TheLayersWriteTakesAnyNumberOfSpans) {
    for (const int count : {40, 3000}) {
        SCOPED_TRACE(std::to_string(count) + " spans");
        std::vector<std::string> texts;
        std::string whole;
        for (int i = 0; i < count; ++i) {
            texts.push_back(i % 7 == 3 ? "" : std::to_string(i) + ",");
            // Enough short bytes to fill the layer's buffer more than once.
            if (count > 40 && !texts.back().empty()) {
                texts.back().append(static_cast<std::size_t>(i % 13), '.');
            }
            if (count > 40 && i % 97 == 5) {
                texts.back().assign(600 + i % 3, static_cast<char>('a' + i % 26));
            }
            whole += texts.back();
        }
        std::vector<dos::DosSpan> spans;
        for (const std::string& text : texts) spans.push_back({text.data(), text.size()});
        for (const bool piecewise : {false, true}) {
            SCOPED_TRACE(piecewise ? "at most 3 bytes a host call" : "whole host calls");
            TempDir dir;
            const std::string path = dir / "out";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            // The host's own writev when whole.
            ScopedHostCall writevCall("writev", piecewise ? &InterruptedThenPiecewiseWritev : nullptr);
            std::size_t written = 0;
            EXPECT_EQ(dos::DosWrite(fd, spans.data(), spans.size(), &written), 0);
            ::close(fd);
            EXPECT_EQ(written, whole.size());
            EXPECT_EQ(ReadFile(path), whole);
        }
    }
}

// ---- Open and commit faults -----------------------------------------------

// Which host call fails, counted among calls of its kind that the
// replacement makes.
struct HostFault {
    int failOpenCreate = 0;     // the n-th create of a replacement
    int createCollisions = 0;   // this many creates find the name taken first
    bool failFchmod = false;
    int failFsync = 0;          // 1: the replacement, 2: its directory
    bool failReplacementClose = false;
    bool failRename = false;
    bool failDirectoryOpen = false;
    int creates = 0;
    int fsyncs = 0;
    int replacementFd = -1;
} gHost;

int FaultyOpenat(int dir, const char* name, int flags, mode_t mode) {
    if ((flags & O_DIRECTORY) != 0 && gHost.failDirectoryOpen) {
        errno = EIO;
        return -1;
    }
    if ((flags & O_CREAT) != 0) {
        ++gHost.creates;
        if (gHost.creates <= gHost.createCollisions) {
            errno = EEXIST;
            return -1;
        }
        if (gHost.creates == gHost.failOpenCreate) {
            errno = EACCES;
            return -1;
        }
        gHost.replacementFd = ::openat(dir, name, flags, mode);
        return gHost.replacementFd;
    }
    return ::openat(dir, name, flags, mode);
}
int FaultyFchmod(int fd, mode_t mode) {
    if (gHost.failFchmod) {
        errno = EPERM;
        return -1;
    }
    return ::fchmod(fd, mode);
}
int FaultyFsync(int fd) {
    if (++gHost.fsyncs == gHost.failFsync) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}
int FaultyClose(int fd) {
    const int closed = ::close(fd);
    if (fd == gHost.replacementFd && gHost.failReplacementClose) {
        errno = EIO;
        return -1;
    }
    return closed;
}
int FaultyRename(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    if (gHost.failRename) {
        errno = EXDEV;
        return -1;
    }
    return ::renameat2(fromDir, from, toDir, to, flags);
}

TEST(WritePrivateProfileStringFaults, OpenAndCommitFailuresLeaveNoTrace) {
    const std::string changed = "[a]\r\nk=w\r\nk2 = old\r\n\r\n[b]\r\nx=1\r\n";
    struct {
        const char* label;
        HostFault fault;
        int result;
        const char* message;
        const std::string& after;  // the file afterwards
    } cases[] = {
        {"replacement not created", {.failOpenCreate = 1}, 0, "can't open output file", kSample},
        {"every name taken", {.createCollisions = 1000}, 0, "can't open output file", kSample},
        {"some names taken", {.createCollisions = 3}, 1, "", changed},
        {"mode not set", {.failFchmod = true}, 0, "can't open output file", kSample},
        {"flush fails", {.failFsync = 1}, 0, kWriteing, kSample},
        {"close fails", {.failReplacementClose = true}, 0, kWriteing, kSample},
        {"rename fails", {.failRename = true}, 0, kWriteing, kSample},
        // The directory is opened first: nothing was written.
        {"directory not opened", {.failDirectoryOpen = true}, 0, "can't open output file", kSample},
        // After the rename: the new text is in place, so the call says so,
        // and tells that a power cut may still undo it.
        {"directory flush fails", {.failFsync = 2}, 1, kNotFlushed, changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir / "p.ini";
        WriteFile(path, kSample);
        ScopedHostCall openatCall("openat", &FaultyOpenat);
        ScopedHostCall fchmodCall("fchmod", &FaultyFchmod);
        ScopedHostCall fsyncCall("fsync", &FaultyFsync);
        ScopedHostCall closeCall("close", &FaultyClose);
        ScopedHostCall renameat2Call("renameat2", &FaultyRename);
        gHost = c.fault;
        ErrorMessages messages;
        EXPECT_EQ(WritePrivateProfileString("a", "k", "w", path.c_str()), c.result);
        EXPECT_EQ(messages.only(), c.message);
        EXPECT_EQ(ReadFile(path), c.after);
        EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
    }
}

ssize_t FullDiskWritev(int, const struct iovec*, int) {
    errno = ENOSPC;
    return -1;
}

// A failed write names the file it touched, where the system gave the
// reason: behind links, their target, whichever step failed and through
// either interface (ProfileLastHostPath, ProfileError::hostPath), while the
// C++ interface's path() stays the name as given.
TEST(WritePrivateProfileStringFaults, AFailedWriteBehindALinkNamesTheFileItTouched) {
    const struct {
        const char* label;
        HostFault fault;
        bool fullDisk;
        bool readOnly;
        int error;
    } cases[] = {
        {"read-only file", {}, false, true, EACCES},
        {"replacement not created", {.failOpenCreate = 1}, false, false, EACCES},
        {"disk full", {}, true, false, ENOSPC},
        {"flush fails", {.failFsync = 1}, false, false, EIO},
        {"rename fails", {.failRename = true}, false, false, EXDEV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::filesystem::create_directories(dir / "real");
        std::filesystem::create_directories(dir / "links");
        const std::string target = dir / "real/p.ini";
        WriteFile(target, kSample);
        // A relative link to an absolute one.
        std::filesystem::create_symlink("links/next.ini", dir / "p.ini");
        std::filesystem::create_symlink(target, dir / "links/next.ini");
        if (c.readOnly) {
            ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
        }
        ScopedHostCall openatCall("openat", &FaultyOpenat);
        ScopedHostCall fsyncCall("fsync", &FaultyFsync);
        ScopedHostCall renameat2Call("renameat2", &FaultyRename);
        std::optional<ScopedHostCall> writevCall;
        if (c.fullDisk) {
            writevCall.emplace("writev", &FullDiskWritev);
        }
        const std::string link = dir / "p.ini";
        gHost = c.fault;
        EXPECT_EQ(WritePrivateProfileString("a", "k", "w", link.c_str()), 0);
        EXPECT_EQ(ProfileLastHostError(), c.error);
        ASSERT_NE(ProfileLastHostPath(), nullptr);
        EXPECT_EQ(std::string(ProfileLastHostPath()), target);
        gHost = c.fault;
        try {
            quarnel::Profile(link).Set("a", "k", "w");
            ADD_FAILURE() << "no failure";
        } catch (const quarnel::ProfileError& error) {
            EXPECT_EQ(error.reason().value(), c.error);
            EXPECT_EQ(error.path(), link);
            EXPECT_EQ(error.hostPath(), target);
            ASSERT_NE(ProfileLastHostPath(), nullptr);
            EXPECT_EQ(error.hostPath(), ProfileLastHostPath());
        }
        EXPECT_EQ(ReadFile(target), kSample);
        EXPECT_EQ(DirectoryEntries(dir / "real"), std::set<std::string>{"p.ini"});
        if (c.readOnly) {
            // The write keeps them itself, from the begin that resolved it.
            dos::DosFileWrite write;
            ASSERT_EQ(dos::DosBeginWrite(write, link.c_str()), dos::DosResult::kDone);
            EXPECT_EQ(dos::DosWriteHostPath(write), target);
            EXPECT_EQ(dos::DosOpenReplacement(write), -1);
            EXPECT_EQ(dos::DosWriteLastError(write), EACCES);
        }
    }
}

// ---- Limits of the operating system ----------------------------------------

// A file-size limit stops the replacement part way, as a full disk would: the
// host refuses the write (SIGXFSZ ignored), the call fails, and the file the
// limit would have cut short is untouched.
TEST(WritePrivateProfileStringLimits, AFileSizeLimitFailsTheRewriteCleanly) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    const std::string original = "[a]\r\nk=v\r\n[b]\r\nx=" + std::string(8000, 'x') + "\r\n";
    WriteFile(path, original);
    ChildProcess child([&](const ChildProcess::Link&) {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        ErrorMessages messages;
        const int16_t result = WritePrivateProfileString("a", "k", "w", path.c_str());
        // The tail is the step that meets the limit.
        return result == 0 && messages.only() == kWriteing ? 0 : 1;
    });
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.Wait());
    ASSERT_TRUE(WIFEXITED(child.status())) << child.status();
    EXPECT_EQ(WEXITSTATUS(child.status()), 0);
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
}

// ---- Readers ------------------------------------------------------------------

// The whole file as one reader sees it, or nullopt when it cannot be opened.
std::optional<std::string> ReadWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[1024];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// A reader process reads the file over and over while this process rewrites
// it, alternating a short and a long value. Each read must be one of the two
// whole texts. The reader stops when told, or after a bound of its own.
TEST(WritePrivateProfileStringReaders, AReaderNeverSeesAPartOfTheFile) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    const std::string longValue(6000, 'L');
    WriteFile(path, kSample);
    ASSERT_EQ(WritePrivateProfileString("a", "k", "s", path.c_str()), 1);
    const std::string shortText = ReadFile(path);
    ASSERT_EQ(WritePrivateProfileString("a", "k", longValue.c_str(), path.c_str()), 1);
    const std::string longText = ReadFile(path);

    // The reader tells once it has read, and stops when released.
    ChildProcess reader([&](const ChildProcess::Link& link) {
        for (long reads = 0; reads < 2'000'000; ++reads) {
            const std::optional<std::string> seen = ReadWhole(path);
            if (!seen || (*seen != shortText && *seen != longText)) return 1;
            if (reads == 0 && !link.Tell("r")) return 2;
            if (link.Released()) break;
        }
        return 0;
    });
    ASSERT_GT(reader.pid(), 0);
    ASSERT_EQ(reader.Hear(1), "r");
    for (int i = 0; i < 200; ++i) {
        const char* value = (i % 2 == 0) ? "s" : longValue.c_str();
        ASSERT_EQ(WritePrivateProfileString("a", "k", value, path.c_str()), 1);
    }
    reader.Release();
    ASSERT_TRUE(reader.Wait());
    ASSERT_TRUE(WIFEXITED(reader.status())) << reader.status();
    EXPECT_EQ(WEXITSTATUS(reader.status()), 0) << "the reader saw a text that was neither the old nor the new";
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
}

}  // namespace
