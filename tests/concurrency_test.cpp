// Many users of one profile at once: threads, writer processes, a reader
// during rewrites, the writers' lock and its bounded wait, writers killed in
// the middle, and host calls that fail with something other than "no such
// file". The tests of many users, of the lock's wait and of killed writers
// print the counts they observed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "profile/profile.h"
#include "child_process.h"
#include "test_support.h"

namespace {

using testing_support::ChildProcess;
using testing_support::DirectoryEntries;
using testing_support::FastClock;
using testing_support::gPausesTaken;
using testing_support::HostCallOverrides;
using testing_support::NoPause;
using testing_support::ReadFile;
using testing_support::ScopedHostCall;
using testing_support::TempDir;
using testing_support::WriteFile;

// [Keep] is never written by the tests: it must come through every rewrite
// byte for byte. [W] takes the writers' keys.
const std::string kKeep = "[Keep]\r\nk=stay\r\nn=42\r\n";
const std::string kStart = kKeep + "[W]\r\n";

// Key `i` of writer `w`, of one width so that no key begins another.
std::string KeyOf(int w, int i) {
    char key[16];
    std::snprintf(key, sizeof key, "w%dk%03d", w, i);
    return key;
}
std::string ValueOf(int w, int i) { return "v" + std::to_string(w * 1000 + i); }

// The keys of `writers` writers of `each` keys that do not read back.
int LostKeys(const std::string& path, int writers, int each) {
    int lost = 0;
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < each; ++i) {
            char value[16];
            GetPrivateProfileString("W", KeyOf(w, i).c_str(), "", value, sizeof value, path.c_str());
            lost += ValueOf(w, i) != value;
        }
    }
    return lost;
}

// One round of a reader: the untouched section reads right through both
// reads, and the thread's own failures are its own.
bool ReadsRight(const std::string& path) {
    char value[16];
    const bool text = GetPrivateProfileString("Keep", "k", "gone", value, sizeof value, path.c_str()) == 4 &&
                      std::strcmp(value, "stay") == 0 && ProfileLastError() == nullptr;
    const bool number = GetPrivateProfileInt("Keep", "n", -1, path.c_str()) == 42 && ProfileLastError() == nullptr;
    const bool failure = GetPrivateProfileInt("Keep", "n", -1, "C:\\NET\\") == -1 &&
                         ProfileLastError() != nullptr &&
                         std::strcmp(ProfileLastError(), "Invalid INI filename!") == 0;
    return text && number && failure;
}

// Two writer threads set keys of their own while two reader threads read the
// untouched section and fail calls of their own. ThreadSanitizer watches
// this one in CI.
TEST(Concurrency, ThreadsReadAndWriteOneFile) {
    constexpr int kWriters = 2;
    constexpr int kReaders = 2;
    constexpr int kEach = 40;
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, kStart);
    std::atomic<int> writersLeft{kWriters};
    std::atomic<int> failedWrites{0};
    std::atomic<long> reads{0};
    std::atomic<long> wrongReads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                const bool done = WritePrivateProfileString("W", KeyOf(w, i).c_str(), ValueOf(w, i).c_str(),
                                                            path.c_str()) == 1 &&
                                  ProfileLastError() == nullptr;
                failedWrites += !done;
            }
            --writersLeft;
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            do {
                ++reads;
                wrongReads += !ReadsRight(path);
            } while (writersLeft > 0);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const int lost = LostKeys(path, kWriters, kEach);
    std::printf("threads: %d writes, %d failed, %d lost; %ld reads, %ld wrong\n", kWriters * kEach,
                failedWrites.load(), lost, reads.load(), wrongReads.load());
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wrongReads, 0);
    EXPECT_EQ(ReadFile(path).substr(0, kKeep.size()), kKeep);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
}

// Batches that remove a section and write it anew with two keys of one
// value, from two writer threads, while reader threads read the section in
// one load: a reader always finds the section, with its two keys equal, and
// never a batch half made. The writers' keys all stay: each batch starts
// from the text the one before left.
TEST(Concurrency, ReadersSeeAllOfABatchOrNoneOfIt) {
    constexpr int kWriters = 2;
    constexpr int kBatches = 40;
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, kKeep + "[Pair]\r\na=start\r\nb=start\r\n");
    std::atomic<int> writersLeft{kWriters};
    std::atomic<int> failedBatches{0};
    std::atomic<long> reads{0};
    std::atomic<long> halfReads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kBatches; ++i) {
                const std::string value = ValueOf(w, i);
                const std::string key = KeyOf(w, i);
                const ProfileEdit edits[] = {{"Pair", nullptr, nullptr},
                                             {"Pair", "a", value.c_str()},
                                             {"Pair", "b", value.c_str()},
                                             {"W", key.c_str(), value.c_str()}};
                failedBatches += WritePrivateProfileEdits(edits, 4, path.c_str()) != 0;
            }
            --writersLeft;
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            char list[256];
            do {
                ++reads;
                const int length = ReadPrivateProfileSection("Pair", list, sizeof list, path.c_str());
                const std::string a = length > 0 ? list : "";
                const std::string b = length > 0 ? list + a.size() + 1 : "";
                const bool whole = a.rfind("a=", 0) == 0 && b == "b=" + a.substr(2) &&
                                   static_cast<std::size_t>(length) == a.size() + b.size() + 2;
                halfReads += !whole;
            } while (writersLeft > 0);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const int lost = LostKeys(path, kWriters, kBatches);
    std::printf("batches: %d of 4 edits, %d failed, %d keys lost; %ld reads, %ld not whole\n", kWriters * kBatches,
                failedBatches.load(), lost, reads.load(), halfReads.load());
    EXPECT_EQ(failedBatches, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(halfReads, 0);
    EXPECT_EQ(ReadFile(path).substr(0, kKeep.size()), kKeep);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
}

// Writer processes set keys of their own in one file while a reader process
// reads the untouched section over and over: no acknowledged key is lost,
// [Keep] stays as it was, and the reader never sees a part of a file.
TEST(Concurrency, WriterProcessesLoseNothingAndAReaderSeesWholeFiles) {
    constexpr int kWriters = 4;
    constexpr int kEach = 25;
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, kStart);
    // The reader reads until released, and tells what it counted.
    ChildProcess reader([&](const ChildProcess::Link& link) {
        long reads = 0;
        long wrong = 0;
        while (!link.Released() && reads < 1'000'000) {
            ++reads;
            wrong += !ReadsRight(path);
        }
        return link.Tell(std::to_string(reads) + " " + std::to_string(wrong)) ? 0 : 1;
    });
    ASSERT_GT(reader.pid(), 0);
    std::vector<ChildProcess> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w](const ChildProcess::Link&) {
            int failed = 0;
            for (int i = 0; i < kEach; ++i) {
                failed += WritePrivateProfileString("W", KeyOf(w, i).c_str(), ValueOf(w, i).c_str(), path.c_str()) != 1;
            }
            return failed;
        });
    }
    int failedWrites = 0;
    for (ChildProcess& writer : writers) failedWrites += writer.ExitCode();
    reader.Release();
    ASSERT_EQ(reader.ExitCode(), 0);
    const std::string line = reader.Hear(63);
    ASSERT_GT(line.size(), 0u);
    long reads = 0;
    long wrongReads = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%ld %ld", &reads, &wrongReads), 2);
    const int lost = LostKeys(path, kWriters, kEach);
    std::printf("processes: %d writes, %d failed, %d lost; %ld reads, %ld wrong\n", kWriters * kEach, failedWrites,
                lost, reads, wrongReads);
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wrongReads, 0);
    EXPECT_EQ(ReadFile(path).substr(0, kKeep.size()), kKeep);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
}

// ---- The lock's wait ---------------------------------------------------------

// Where the host needs a handle open for writing to lock exclusively (a
// network file system), as flock does there.
int FlockNeedingWriteAccess(int fd, int operation) {
    struct stat info{};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return ::flock(fd, operation);
}

int InterruptedFlock(int, int) {
    errno = EINTR;
    return -1;
}

TEST(Concurrency, AWriterWaitsForTheLockForABoundedTimeAndReadersNever) {
    {
        TempDir dir;
        const std::string path = dir / "p.ini";
        WriteFile(path, kStart);
        dos::DosFileWrite held;
        ASSERT_EQ(dos::DosBeginWrite(held, path.c_str()), dos::DosResult::kDone);
        {
            ScopedHostCall clockGettimeCall("clock_gettime", &FastClock);
            ScopedHostCall nanosleepCall("nanosleep", &NoPause);
            gPausesTaken = 0;
            EXPECT_EQ(WritePrivateProfileString("W", "x", "1", path.c_str()), 0);
            ASSERT_NE(ProfileLastError(), nullptr);
            EXPECT_STREQ(ProfileLastError(), "file is locked by another process");
            EXPECT_GT(gPausesTaken, 0);
            std::printf("lock wait: %ld pauses before giving up\n", gPausesTaken);
            // A batch gives up the same way, with its own failure value.
            const ProfileEdit edit{"W", "x", "1"};
            EXPECT_EQ(WritePrivateProfileEdits(&edit, 1, path.c_str()), -1);
            EXPECT_STREQ(ProfileLastError(), "file is locked by another process");
        }
        char value[16];
        EXPECT_EQ(GetPrivateProfileString("Keep", "k", "none", value, sizeof value, path.c_str()), 4);
        EXPECT_STREQ(value, "stay");
        dos::DosEndWrite(held);
        EXPECT_EQ(WritePrivateProfileString("W", "x", "1", path.c_str()), 1);
        EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
    }
    // A lock whose every try is interrupted by a signal gives up at the same
    // deadline.
    {
        TempDir dir;
        const std::string path = dir / "p.ini";
        WriteFile(path, kStart);
        ScopedHostCall flockCall("flock", &InterruptedFlock);
        ScopedHostCall clockGettimeCall("clock_gettime", &FastClock);
        ScopedHostCall nanosleepCall("nanosleep", &NoPause);
        EXPECT_EQ(WritePrivateProfileString("W", "x", "1", path.c_str()), 0);
        EXPECT_STREQ(ProfileLastError(), "file is locked by another process");
        EXPECT_EQ(ReadFile(path), kStart);
    }
    // Where only a handle open for writing can hold the lock, the writer
    // takes one.
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, kStart);
    ScopedHostCall flockCall("flock", &FlockNeedingWriteAccess);
    EXPECT_EQ(WritePrivateProfileString("W", "x", "1", path.c_str()), 1);
    EXPECT_EQ(ReadFile(path), kStart + "   x = 1\r\n");
}

// ---- Killed writers ----------------------------------------------------------

ssize_t KilledInTheWrite(int, const struct iovec*, int) {
    ::raise(SIGKILL);
    return -1;
}

// An open that may not keep a file's access time, as for a directory of
// another user's.
int NoatimeRefusedOpenat(int dir, const char* name, int flags, mode_t mode) {
    if ((flags & O_NOATIME) != 0) {
        errno = EPERM;
        return -1;
    }
    return ::openat(dir, name, flags, mode);
}

// A writer killed with its replacement half made leaves that file; the next
// rewrite of the same file removes it, also where it may not list the
// directory without changing its access time. Nothing else goes: not a live
// writer's replacement (locked), not a file that only looks like one, nor
// one of another file. The dead writer's lock went with it: the next writer
// does not wait it out.
TEST(Concurrency, AKilledWritersLeftoverGoesWithTheNextRewrite) {
    int leftovers = 0;
    for (const bool exists : {true, false}) {
        for (const bool noatimeRefused : {false, true}) {
            SCOPED_TRACE(std::string(exists ? "existing file" : "new file") +
                         (noatimeRefused ? ", access time kept only by the owner" : ""));
            TempDir dir;
            const std::string path = dir / "p.ini";
            if (exists) WriteFile(path, kStart);
            // Look-alikes: another file's, an older pattern (a user's own
            // file), digits in upper case, one digit short or over, no dot,
            // something after the digits.
            std::set<std::string> others = {".q.ini.~0123456789abcdef",  ".p.ini.~123-4",
                                            ".p.ini.~0123456789ABCDEF",  ".p.ini.~0123456789abcde",
                                            ".p.ini.~0123456789abcdef0", "p.ini.~0123456789abcdef",
                                            ".p.ini.~0123456789abcdef.x"};
            for (const std::string& name : others) WriteFile(dir / name, "not ours");
            // The exact pattern, but a live writer's (its lock is held), a
            // directory and a symbolic link.
            const std::string live = ".p.ini.~fedcba9876543210";
            WriteFile(dir / live, "a live writer's");
            const int liveLock = ::open((dir / live).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(liveLock, LOCK_EX), 0);
            ASSERT_EQ(::mkdir((dir / ".p.ini.~00000000000000aa").c_str(), 0755), 0);
            ASSERT_EQ(::symlink(".p.ini.~123-4", (dir / ".p.ini.~00000000000000bb").c_str()), 0);
            others.insert({live, ".p.ini.~00000000000000aa", ".p.ini.~00000000000000bb"});
            ChildProcess writer([&](const ChildProcess::Link&) {
                static_cast<void>(dos::DosSetHostCall("writev", &KilledInTheWrite));
                WritePrivateProfileString("W", "x", "1", path.c_str());
                return 0;
            });
            ASSERT_GT(writer.pid(), 0);
            ASSERT_TRUE(writer.Wait());
            ASSERT_TRUE(WIFSIGNALED(writer.status()) && WTERMSIG(writer.status()) == SIGKILL) << writer.status();
            // The dead writer's replacement, named after the file.
            std::set<std::string> expected = others;
            if (exists) expected.insert("p.ini");
            for (const std::string& name : DirectoryEntries(dir.path())) {
                if (expected.count(name) == 0 && name.rfind(".p.ini.~", 0) == 0) {
                    expected.insert(name);
                    ++leftovers;
                }
            }
            EXPECT_EQ(expected.size(), others.size() + (exists ? 2 : 1));
            EXPECT_EQ(DirectoryEntries(dir.path()), expected);
            EXPECT_EQ(ReadFile(path), exists ? kStart : "");

            // The host's own open when not refused.
            ScopedHostCall openatCall("openat", noatimeRefused ? &NoatimeRefusedOpenat : nullptr);
            EXPECT_EQ(WritePrivateProfileString("W", "x", "1", path.c_str()), 1) << ProfileLastError();
            expected = others;
            expected.insert("p.ini");
            EXPECT_EQ(DirectoryEntries(dir.path()), expected);
            EXPECT_EQ(ReadFile(dir / live), "a live writer's");
            ::close(liveLock);
        }
    }
    std::printf("killed writers: 4, leftovers they left: %d, left after the next rewrite: 0\n", leftovers);
}

// Looking for leftovers does not count as a use of the directory: its access
// time stays, so that a rewrite does not also write the directory's record
// again. (Under a mount that never updates access times this holds anyway.)
TEST(Concurrency, LookingForLeftoversLeavesTheDirectorysAccessTime) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, kStart);
    // Access and change times an hour back: any listing would now update
    // the access time.
    struct timespec times[2] = {};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
    ASSERT_EQ(WritePrivateProfileString("W", "x", "1", path.c_str()), 1);
    struct stat after{};
    ASSERT_EQ(::stat(dir.path().c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, times[0].tv_sec);
}

// ---- Host failures -----------------------------------------------------------

int gFailWith = 0;
bool IsProfile(const char* path) { return std::strstr(path, "p.ini") != nullptr; }
int FailingOpen(const char* path, int flags, mode_t mode) {
    if (IsProfile(path) && (flags & O_CREAT) == 0) {
        errno = gFailWith;
        return -1;
    }
    return ::open(path, flags, mode);
}
int FailingOpenat(int dir, const char* name, int flags, mode_t mode) {
    if (IsProfile(name) && (flags & O_CREAT) == 0) {
        errno = gFailWith;
        return -1;
    }
    return ::openat(dir, name, flags, mode);
}
int FailingOpenat2(int dir, const char* path, const struct open_how* how, std::size_t size) {
    if (IsProfile(path)) {
        errno = gFailWith;
        return -1;
    }
    return testing_support::HostOpenat2(dir, path, how, size);
}
// The file's open, by path (a read) or in its directory (a write).
void FailOpen(HostCallOverrides& calls) {
    calls.Set("open", &FailingOpen);
    calls.Set("openat2", &FailingOpenat2);
    calls.Set("openat", &FailingOpenat);
}
int FailingFstat(int, struct stat*) {
    errno = gFailWith;
    return -1;
}
int FailingStat(const char* path, struct stat* info) {
    if (IsProfile(path)) {
        errno = gFailWith;
        return -1;
    }
    return ::stat(path, info);
}
// The entry's own status, opened as a place without following it, as a
// write resolves its path.
int FailingPlaceOpenat(int dir, const char* name, int flags, mode_t mode) {
    if (IsProfile(name) && (flags & O_PATH) != 0) {
        errno = gFailWith;
        return -1;
    }
    return ::openat(dir, name, flags, mode);
}
// The status by path (a link at its end followed), or of the entry itself.
void FailStatusByPath(HostCallOverrides& calls) {
    calls.Set("stat", &FailingStat);
    calls.Set("openat", &FailingPlaceOpenat);
}

// Only "no such file" is a missing file. Any other failure of the open or
// the status query fails the call: a read gives the failed load's result, a
// write returns 0 and leaves the file as it was.
TEST(Concurrency, HostFailuresOtherThanNoSuchFileFailTheCall) {
    const struct {
        const char* label;
        int error;
        void (*inject)(HostCallOverrides&);
        bool readsFail;  // a read makes no status query by path
    } cases[] = {
        {"open: I/O error", EIO, &FailOpen, true},
        {"open: stale network handle", ESTALE, &FailOpen, true},
        {"open: no permission", EACCES, &FailOpen, true},
        {"open: too many links", ELOOP, &FailOpen, true},
        {"status of the open file: I/O error", EIO, [](HostCallOverrides& t) { t.Set("fstat", &FailingFstat); }, true},
        {"status by path: stale network handle", ESTALE, &FailStatusByPath, false},
        {"status by path: no permission", EACCES, &FailStatusByPath, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir / "p.ini";
        WriteFile(path, kStart);
        HostCallOverrides calls;
        c.inject(calls);
        gFailWith = c.error;
        if (c.readsFail) {
            char value[16];
            EXPECT_EQ(GetPrivateProfileString("Keep", "k", "dflt", value, sizeof value, path.c_str()), 0);
            EXPECT_STREQ(value, "dflt");
            EXPECT_STREQ(ProfileLastError(), "can't open input file");
            EXPECT_EQ(GetPrivateProfileInt("Keep", "n", 7, path.c_str()), 7);
        }
        EXPECT_EQ(WritePrivateProfileString("W", "x", "1", path.c_str()), 0);
        EXPECT_NE(ProfileLastError(), nullptr);
        EXPECT_EQ(ReadFile(path), kStart);
        EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
    }
}

// A FIFO, or a symbolic link to one, is no file: a read finds an empty
// profile at once instead of waiting for a writer of the FIFO, and a write
// refuses to replace it.
TEST(Concurrency, AFifoIsNoFileAndNeverBlocks) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("fifo.ini", (dir / "link.ini").c_str()), 0);
    for (const char* name : {"fifo.ini", "link.ini"}) {
        SCOPED_TRACE(name);
        char value[16];
        // Neither read nor taken for a missing file.
        EXPECT_EQ(GetPrivateProfileString("Keep", "k", "none", value, sizeof value, (dir / name).c_str()), 0);
        EXPECT_STREQ(ProfileLastError(), "can't open input file");
        EXPECT_EQ(ProfileLastHostError(), EPERM);
        EXPECT_EQ(WritePrivateProfileString("Keep", "k", "v", (dir / name).c_str()), 0);
        EXPECT_STREQ(ProfileLastError(), "can't open output file");
    }
    struct stat info{};
    ASSERT_EQ(::stat((dir / "fifo.ini").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
