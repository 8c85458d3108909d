// A write in a shared or hostile place: a symbolic link re-pointed, a
// directory renamed or a name removed in the middle of a write; replacement
// names planted in advance; a lock on the directory held by someone else;
// two spellings of one new file created at once; a directory that cannot be
// read; a fork in the middle of a write; set-id bits; another user's
// entries in a shared directory. Tests that act as a second user run it as
// "nobody" when the process is the superuser, and as the process's own user
// otherwise; those that plant another user's files need the superuser and
// skip without one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "dos/dos.h"
#include "profile/profile.h"
#include "child_process.h"
#include "test_support.h"

namespace {

using testing_support::ChildProcess;
using testing_support::DirectoryEntries;
using testing_support::FastClock;
using testing_support::NoPause;
using testing_support::ReadFile;
using testing_support::ScopedHostCall;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kT1 = "[Id]\nname=t1\n";
const std::string kT2 = "[Id]\nname=t2\n";

// What a hook does once, in the middle of the next write: at the
// replacement's flush, after the file was locked and read and before the
// rename.
std::function<void()> gAtFlush;
int FlushWithHook(int fd) {
    if (gAtFlush) {
        const std::function<void()> hook = std::move(gAtFlush);
        gAtFlush = nullptr;
        hook();
    }
    return ::fsync(fd);
}

// Re-points the symbolic link `link` at `target` in one step, as a hostile
// user (or a deployment script) would.
void Repoint(const std::string& link, const std::string& target) {
    const std::string next = link + ".next";
    ASSERT_EQ(::symlink(target.c_str(), next.c_str()), 0);
    ASSERT_EQ(::rename(next.c_str(), link.c_str()), 0);
}

// Whatever happens to the path between the lock and the rename, the file the
// writer locked and read is the one replaced, or the write starts over on
// what is there now; no file ever gets another's text.
TEST(WriteProtocol, APathChangedInTheMiddleNeverSendsTheTextElsewhere) {
    const struct {
        const char* label;
        const char* name;  // written through
        std::function<void(const std::string& dir)> change;
        std::string t1, t2;  // afterwards; "" for none
        const char* moved;   // where t1.ini is now, if it moved
    } cases[] = {
        {"link re-pointed", "L.ini", [](const std::string& d) { Repoint(d + "/L.ini", "t2.ini"); },
         kT1 + "   k = v\n", kT2, nullptr},
        {"directory renamed", "L.ini",
         [](const std::string& d) { ASSERT_EQ(::rename((d + "/sub").c_str(), (d + "/moved").c_str()), 0); },
         "", kT2, "moved/t1.ini"},
        {"file removed: starts over on no file", "L.ini",
         [](const std::string& d) { ASSERT_EQ(::unlink((d + "/sub/t1.ini").c_str()), 0); }, "[Id]\r\n   k = v\r\n", kT2,
         nullptr},
        {"file replaced by another program: starts over on that file", "L.ini",
         [](const std::string& d) { WriteFile(d + "/sub/t1.ini.new", "[Id]\nname=new\n");
                                    ASSERT_EQ(::rename((d + "/sub/t1.ini.new").c_str(), (d + "/sub/t1.ini").c_str()), 0); },
         "[Id]\nname=new\n   k = v\n", kT2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
        WriteFile(dir / "sub/t1.ini", kT1);
        WriteFile(dir / "t2.ini", kT2);
        ASSERT_EQ(::symlink("sub/t1.ini", (dir / "L.ini").c_str()), 0);
        ScopedHostCall fsyncCall("fsync", &FlushWithHook);
        const std::string root = dir.path();
        gAtFlush = [&] { c.change(root); };
        EXPECT_EQ(WritePrivateProfileString("Id", "k", "v", (dir / c.name).c_str()), 1) << ProfileLastError();
        EXPECT_EQ(gAtFlush, nullptr);
        if (c.moved != nullptr) {
            EXPECT_EQ(ReadFile(dir / c.moved), kT1 + "   k = v\n");
        } else {
            EXPECT_EQ(ReadFile(dir / "sub/t1.ini"), c.t1);
        }
        EXPECT_EQ(ReadFile(dir / "t2.ini"), c.t2);
    }
}

// A link flipped between two files all the time, by another thread, while
// writes go through it: each write lands in one of the two files whole, and
// neither file ever holds the other's name.
TEST(WriteProtocol, ALinkFlippedDuringWritesNeverCrossesTwoFiles) {
    TempDir dir;
    WriteFile(dir / "t1.ini", kT1);
    WriteFile(dir / "t2.ini", kT2);
    ASSERT_EQ(::symlink("t1.ini", (dir / "L.ini").c_str()), 0);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (int i = 0; !stop; ++i) {
            const std::string next = dir / "L.next";
            if (::symlink(i % 2 == 0 ? "t2.ini" : "t1.ini", next.c_str()) == 0) {
                static_cast<void>(::rename(next.c_str(), (dir / "L.ini").c_str()));
            }
        }
    });
    int failed = 0;
    int crossed = 0;
    constexpr int kWrites = 300;
    for (int i = 0; i < kWrites; ++i) {
        failed += WritePrivateProfileString("S", "k", std::to_string(i).c_str(), (dir / "L.ini").c_str()) != 1;
        char name[8];
        GetPrivateProfileString("Id", "name", "", name, sizeof name, (dir / "t1.ini").c_str());
        crossed += std::strcmp(name, "t1") != 0;
        GetPrivateProfileString("Id", "name", "", name, sizeof name, (dir / "t2.ini").c_str());
        crossed += std::strcmp(name, "t2") != 0;
    }
    stop = true;
    flipper.join();
    std::printf("link flipped: %d writes, %d failed, %d crossed\n", kWrites, failed, crossed);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(crossed, 0);
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::set<std::string>{"L.ini", "t1.ini", "t2.ini"}));
}

// Random digits served from a list, then from the host: the names a writer
// draws first are known in advance.
int gDrawsPlanted = 0;
ssize_t PlantedRandom(void* buffer, std::size_t size, unsigned flags) {
    if (gDrawsPlanted == 0) {
        return ::getrandom(buffer, size, flags);
    }
    --gDrawsPlanted;
    std::memset(buffer, 0xab, size);
    return static_cast<ssize_t>(size);
}

// Names planted where the writer's replacement would go, as another user may
// in a sticky directory, locked by their planter: a taken name is passed
// over, and what was planted stays.
TEST(WriteProtocol, PlantedReplacementNamesNeverStopAWrite) {
    const struct {
        const char* label;
        int draws;  // how many draws give the planted name
        int result;
    } cases[] = {
        {"the first draws taken", 3, 1},
        {"every draw taken", 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
        const std::string path = dir / "p.ini";
        WriteFile(path, kT1);
        // What the writer would draw first, and the pattern of an earlier
        // design for this process's next serials.
        std::set<std::string> planted = {".p.ini.~abababababababab"};
        for (int serial = 0; serial < 100; ++serial) {
            planted.insert(".p.ini.~" + std::to_string(::getpid()) + "-" + std::to_string(serial));
        }
        for (const std::string& name : planted) WriteFile(dir / name, "planted");
        // Its planter holds its lock, so that no sweep takes it for a dead
        // writer's.
        const int held = ::open((dir / ".p.ini.~abababababababab").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        ScopedHostCall getrandomCall("getrandom", &PlantedRandom);
        gDrawsPlanted = c.draws;
        EXPECT_EQ(WritePrivateProfileString("Id", "k", "v", path.c_str()), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(ProfileLastError(), "can't open output file");
        }
        EXPECT_EQ(ReadFile(path), c.result == 1 ? kT1 + "   k = v\n" : kT1);
        std::set<std::string> expected = planted;
        expected.insert("p.ini");
        EXPECT_EQ(DirectoryEntries(dir.path()), expected);
        EXPECT_EQ(ReadFile(dir / ".p.ini.~abababababababab"), "planted");
        ::close(held);
    }
}

// A new file waits for no one: not for another process's lock on its
// directory (anyone who can open the directory can take one), nor for
// another new file being written in the same directory.
TEST(WriteProtocol, ANewFileWaitsForNoLock) {
    TempDir dir;
    // Another process locks the directory, tells, and holds the lock until
    // released.
    ChildProcess holder([&](const ChildProcess::Link& link) {
        const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0 && link.Tell("x");
        link.AwaitRelease();
        return locked ? 0 : 1;
    });
    ASSERT_GT(holder.pid(), 0);
    ASSERT_EQ(holder.Hear(1), "x");
    // Another new file of this directory, half written.
    dos::DosFileWrite other;
    ASSERT_EQ(dos::DosBeginWrite(other, (dir / "other.ini").c_str()), dos::DosResult::kDone);
    ASSERT_GE(dos::DosOpenReplacement(other), 0);
    {
        ScopedHostCall clockGettimeCall("clock_gettime", &FastClock);
        ScopedHostCall nanosleepCall("nanosleep", &NoPause);
        EXPECT_EQ(WritePrivateProfileString("S", "k", "v", (dir / "p.ini").c_str()), 1) << ProfileLastError();
    }
    EXPECT_EQ(ReadFile(dir / "p.ini"), "[S]\r\n   k = v\r\n");
    dos::DosEndWrite(other);
    holder.Release();
    ASSERT_TRUE(holder.Wait());
    EXPECT_TRUE(WIFEXITED(holder.status()) && WEXITSTATUS(holder.status()) == 0);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
}

// Two spellings of one new file, created at once, end as one file holding
// both changes: made to meet exactly (the second created while the first is
// being placed), and left to the scheduler in rounds of two threads.
TEST(WriteProtocol, TwoSpellingsOfANewFileEndAsOneFile) {
    {
        TempDir dir;
        ScopedHostCall fsyncCall("fsync", &FlushWithHook);
        gAtFlush = [&] {
            std::thread([&] {
                EXPECT_EQ(WritePrivateProfileString("S", "b", "2", (dir / "APP.INI").c_str()), 1);
            }).join();
        };
        EXPECT_EQ(WritePrivateProfileString("S", "a", "1", (dir / "app.ini").c_str()), 1) << ProfileLastError();
        EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"APP.INI"});
        EXPECT_EQ(ReadFile(dir / "APP.INI"), "[S]\r\n   b = 2\r\n   a = 1\r\n");
    }
    constexpr int kRounds = 40;
    int split = 0;
    std::atomic<int> failed{0};
    for (int round = 0; round < kRounds; ++round) {
        TempDir dir;
        std::thread other([&] {
            failed += WritePrivateProfileString("S", "b", "2", (dir / "APP.INI").c_str()) != 1;
        });
        const int mine = WritePrivateProfileString("S", "a", "1", (dir / "app.ini").c_str());
        other.join();
        failed += mine != 1 ? 1 : 0;
        const std::set<std::string> files = DirectoryEntries(dir.path());
        char a[4];
        char b[4];
        GetPrivateProfileString("S", "a", "", a, sizeof a, (dir / "app.ini").c_str());
        GetPrivateProfileString("S", "b", "", b, sizeof b, (dir / "app.ini").c_str());
        split += files.size() != 1 || std::strcmp(a, "1") != 0 || std::strcmp(b, "2") != 0;
    }
    std::printf("two spellings at once: %d rounds, %d failed writes, %d rounds without one file of both\n", kRounds,
                failed.load(), split);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(split, 0);
}

// Runs `body` in a child process as another user: "nobody" when this
// process is the superuser, itself otherwise. Returns the child's exit code,
// or -1 when it did not end normally.
int AsAnotherUser(const std::function<int()>& body) {
    ChildProcess child([&](const ChildProcess::Link&) {
        if (::geteuid() == 0) {
            const struct passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr || ::setgroups(0, nullptr) != 0 ||
                ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
                ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) {
                return 100;
            }
        }
        return body();
    });
    return child.ExitCode();
}

// Gives `path` to the user AsAnotherUser runs as.
void GiveToTheOtherUser(const std::string& path) {
    if (::geteuid() == 0) {
        const struct passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
}

// A directory its user may write and search but not read: a new file is
// made there, an existing one rewritten, and the call says what the file
// holds. The directory's flush, which needs it open for reading, is left
// out there.
TEST(WriteProtocol, ADirectoryThatCannotBeReadStillTakesWrites) {
    TempDir top;
    ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
    const std::string dir = top / "d";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    WriteFile(dir + "/old.ini", "[S]\nk=0\n");
    GiveToTheOtherUser(dir + "/old.ini");
    GiveToTheOtherUser(dir);
    ASSERT_EQ(::chmod(dir.c_str(), 0333), 0);
    const int code = AsAnotherUser([&] {
        if (::open(dir.c_str(), O_RDONLY | O_DIRECTORY) >= 0) return 99;  // reads it anyway
        const bool created = WritePrivateProfileString("S", "k", "1", (dir + "/new.ini").c_str()) == 1 &&
                             ProfileLastError() == nullptr;
        const bool updated = WritePrivateProfileString("S", "k", "1", (dir + "/old.ini").c_str()) == 1 &&
                             ProfileLastError() == nullptr;
        return (created ? 0 : 1) | (updated ? 0 : 2);
    });
    ASSERT_NE(code, 100) << "cannot become user nobody";
    ASSERT_NE(code, 99) << "this user reads any directory";
    EXPECT_EQ(code, 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(ReadFile(dir + "/new.ini"), "[S]\r\n   k = 1\r\n");
    EXPECT_EQ(ReadFile(dir + "/old.ini"), "[S]\nk=1\n");
    EXPECT_EQ(DirectoryEntries(dir), (std::set<std::string>{"new.ini", "old.ini"}));
}

// A child forked while a write held its locks (the file's, or a new file's
// own) keeps none of them once the write is over: the parent's next write
// does not wait for the child.
std::optional<ChildProcess> gLingering;
void ForkAChildThatLingers() {
    gLingering.emplace([](const ChildProcess::Link& link) {
        link.AwaitRelease();
        return 0;
    });
}

TEST(WriteProtocol, AChildForkedDuringAWriteKeepsNoLock) {
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "existing file" : "new file");
        TempDir dir;
        const std::string path = dir / "p.ini";
        if (exists) WriteFile(path, kT1);
        ScopedHostCall fsyncCall("fsync", &FlushWithHook);
        ScopedHostCall clockGettimeCall("clock_gettime", &FastClock);
        ScopedHostCall nanosleepCall("nanosleep", &NoPause);
        gAtFlush = &ForkAChildThatLingers;
        EXPECT_EQ(WritePrivateProfileString("Id", "a", "1", path.c_str()), 1) << ProfileLastError();
        ASSERT_TRUE(gLingering && gLingering->pid() > 0);
        EXPECT_EQ(WritePrivateProfileString("Id", "b", "2", path.c_str()), 1) << ProfileLastError();
        gLingering->Release();
        EXPECT_TRUE(gLingering->Wait());
        gLingering.reset();
        char value[4];
        GetPrivateProfileString("Id", "b", "", value, sizeof value, path.c_str());
        EXPECT_STREQ(value, "2");
    }
}

// A child forked in the middle of a write, ending on a signal, removes none
// of its parent's replacements; the parent's own handler still does.
TEST(WriteProtocol, AForkedChildRemovesNoReplacementOfItsParent) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, kT1);
    dos::DosFileWrite write;
    ASSERT_EQ(dos::DosBeginWrite(write, path.c_str()), dos::DosResult::kDone);
    ASSERT_GE(dos::DosOpenReplacement(write), 0);
    const std::set<std::string> during = DirectoryEntries(dir.path());
    ASSERT_EQ(during.size(), 2u);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dos::DosRemoveOpenReplacements();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(DirectoryEntries(dir.path()), during);
    dos::DosRemoveOpenReplacements();
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
    dos::DosEndWrite(write);
    EXPECT_EQ(ReadFile(path), kT1);
}

// A call made in a state it does not take stops a debug build at once; a
// release build refuses it (EINVAL) or, for a begin, ends the write first.
// Either way no replacement is left behind.
TEST(WriteProtocol, AWriteCalledInTheWrongStateStopsADebugBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using Call = std::function<int(dos::DosFileWrite&)>;
    TempDir dir;
    const std::string path = dir / "p.ini";
    const Call open = [](dos::DosFileWrite& w) { return dos::DosOpenReplacement(w); };
    // A commit's or a begin's failure as -1, a handle's, and anything else as 0.
    const Call commit = [](dos::DosFileWrite& w) {
        return dos::DosCommitReplacement(w) == dos::DosResult::kFailed ? -1 : 0;
    };
    enum Reached { kIdle, kBegun, kReplacing, kCommitted };
    struct Case {
        const char* what;
        Reached reached;
        Call misuse;
        const char* message;  // what a debug build stops with
        int released;         // what a release build returns
        int releasedError;    // and notes as the host's reason, or 0
    };
    const Case cases[] = {
        {"open of an idle write", kIdle, open, "not begun", -1, EINVAL},
        {"second open", kReplacing, open, "has a replacement", -1, EINVAL},
        {"open after a commit", kCommitted, open, "not begun", -1, EINVAL},
        {"commit with no replacement", kBegun, commit, "no replacement is open", -1, EINVAL},
        {"second commit", kCommitted, commit, "no replacement is open", -1, EINVAL},
        {"abandon with no replacement", kBegun,
         [](dos::DosFileWrite& w) { return dos::DosAbandonReplacement(w), 0; }, "no replacement is open", 0, 0},
        {"begin of a begun write", kReplacing,
         [&](dos::DosFileWrite& w) { return dos::DosBeginWrite(w, path.c_str()) == dos::DosResult::kFailed ? -1 : 0; },
         "not idle", 0, 0},
        {"source of an idle write", kIdle, [](dos::DosFileWrite& w) { return dos::DosWriteSource(w); }, "not begun",
         -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, kT1);
        dos::DosFileWrite write;
        if (c.reached != kIdle) {
            ASSERT_EQ(dos::DosBeginWrite(write, path.c_str()), dos::DosResult::kDone);
        }
        if (c.reached >= kReplacing) {
            ASSERT_GE(dos::DosOpenReplacement(write), 0);
        }
        if (c.reached == kCommitted) {
            ASSERT_EQ(dos::DosCommitReplacement(write), dos::DosResult::kDone);
        }
#ifndef NDEBUG
        EXPECT_DEATH(c.misuse(write), c.message);
#else
        dos::DosClearHostError();
        EXPECT_EQ(c.misuse(write), c.released);
        EXPECT_EQ(dos::DosLastHostError(), c.releasedError);
#endif
        dos::DosEndWrite(write);
        EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
    }
}

// A file's owner rewrites a set-user-ID, set-group-ID file: the bits stay,
// although writing the text clears them.
TEST(WriteProtocol, SetIdBitsSurviveARewriteByTheOwner) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir / "p.ini";
    for (const mode_t mode : {06754, 04755, 02775}) {
        SCOPED_TRACE(mode);
        WriteFile(path, kT1);
        GiveToTheOtherUser(path);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        const int code = AsAnotherUser([&] {
            return WritePrivateProfileString("Id", "k", "v", path.c_str()) == 1 ? 0 : 1;
        });
        ASSERT_NE(code, 100) << "cannot become user nobody";
        EXPECT_EQ(code, 0);
        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(ReadFile(path), kT1 + "   k = v\n");
    }
}

// ---- Shared directories ----------------------------------------------------------

// Why a test that needs a second user cannot run here, or null when it can:
// only the superuser can make files another user's.
const char* NoSecondUser() {
    if (::geteuid() != 0) return "needs the superuser, to plant files as another user";
    if (::getpwnam("nobody") == nullptr) return "needs the user nobody";
    return nullptr;
}

// Another user's entries in a sticky directory everyone may write, as in
// /tmp: a link, a dangling link, a link under another spelling, a link to a
// directory on the way, a file, a look-alike spelling of the name. The
// superuser's write through any of them is refused with EACCES and changes
// nothing, here or where the entry leads; a read through a link is refused
// alike. The links the caller or the directory's owner made are followed.
TEST(WriteProtocol, AnotherUsersEntriesInASharedDirectoryAreNeverWrittenThrough) {
    if (const char* why = NoSecondUser()) GTEST_SKIP() << why;
    const std::string kSecret = "[Id]\nname=secret\n";
    const struct {
        const char* label;
        const char* plant;  // a shell command nobody runs in the shared directory
        const char* name;   // written and read through
        bool refused;
        bool readRefused;  // a read through it is refused too
    } cases[] = {
        {"planted link", "ln -s \"$T/secret.ini\" app.ini", "app.ini", true, true},
        {"dangling link", "ln -s \"$T/created.ini\" app.ini", "app.ini", true, true},
        {"link under another spelling", "ln -s \"$T/secret.ini\" App.ini", "app.ini", true, true},
        {"link to a directory on the way", "ln -s \"$T\" sub", "sub/secret.ini", true, true},
        {"planted file", "printf '[Id]\\nevil=1\\n' > app.ini && chmod 666 app.ini", "app.ini", true, false},
        {"planted look-alike", "printf '[Id]\\nevil=1\\n' > APP.INI && chmod 666 APP.INI", "app.ini", true, false},
        // The rules leave everything else alone.
        {"the caller's own link", nullptr, "mine.ini", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir target;
        const std::string secret = target / "secret.ini";
        WriteFile(secret, kSecret);
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        TempDir shared;
        ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
        ASSERT_EQ(::chmod(target.path().c_str(), 0755), 0);
        if (c.plant != nullptr) {
            // Appended piece by piece: g++ 12 takes a chain of + for an
            // overlapping copy at -O3.
            std::string command = "cd '";
            command.append(shared.path()).append("' && T='").append(target.path()).append("' && ").append(c.plant);
            ASSERT_EQ(AsAnotherUser([&] { return std::system(command.c_str()) == 0 ? 0 : 1; }), 0);
        } else {
            ASSERT_EQ(::symlink(secret.c_str(), (shared / "mine.ini").c_str()), 0);
        }
        const std::set<std::string> planted = DirectoryEntries(shared.path());
        const std::string path = shared / c.name;
        EXPECT_EQ(WritePrivateProfileString("Id", "k", "v", path.c_str()), c.refused ? 0 : 1);
        if (!c.refused) {
            EXPECT_EQ(ReadFile(secret), kSecret + "   k = v\n");
            continue;
        }
        EXPECT_STREQ(ProfileLastError(), "can't open output file");
        EXPECT_EQ(ProfileLastHostError(), EACCES);
        EXPECT_EQ(ReadFile(secret), kSecret);
        EXPECT_EQ(DirectoryEntries(target.path()), std::set<std::string>{"secret.ini"});
        EXPECT_EQ(DirectoryEntries(shared.path()), planted);
        for (const char* name : {"app.ini", "APP.INI"}) {
            struct stat info{};
            if (::lstat((shared / name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                EXPECT_EQ(ReadFile(shared / name), "[Id]\nevil=1\n");
            }
        }
        // A read through another user's link is refused as the write is.
        char value[16];
        if (c.readRefused) {
            EXPECT_EQ(GetPrivateProfileString("Id", "name", "none", value, sizeof value, path.c_str()), 0);
            EXPECT_STREQ(ProfileLastError(), "can't open input file");
            EXPECT_EQ(ProfileLastHostError(), EACCES);
        }
    }
}

// The links of the shared directory's owner are followed, whoever the
// caller; so are any links where the directory is not sticky.
TEST(WriteProtocol, LinksOfTheSharedDirectorysOwnerAreFollowed) {
    if (const char* why = NoSecondUser()) GTEST_SKIP() << why;
    for (const mode_t mode : {01777, 0777}) {
        SCOPED_TRACE(mode);
        TempDir top;
        ASSERT_EQ(::chmod(top.path().c_str(), 0777), 0);
        const std::string shared = top / "shared";
        const std::string target = top / "t.ini";
        ASSERT_EQ(::mkdir(shared.c_str(), mode), 0);
        ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
        ASSERT_EQ(::symlink(target.c_str(), (shared + "/p.ini").c_str()), 0);
        WriteFile(target, kT1);
        GiveToTheOtherUser(target);
        // The link is nobody's; so is the sticky directory.
        ASSERT_EQ(::lchown((shared + "/p.ini").c_str(), ::getpwnam("nobody")->pw_uid, 0), 0);
        if (mode == 01777) GiveToTheOtherUser(shared);
        EXPECT_EQ(WritePrivateProfileString("Id", "k", "v", (shared + "/p.ini").c_str()), 1) << ProfileLastError();
        EXPECT_EQ(ReadFile(target), kT1 + "   k = v\n");
    }
}

// A sweep for leftovers removes only the caller's own: another user's file
// named exactly as a replacement of the same file stays, even for the
// superuser in a sticky directory it may remove anything from.
TEST(WriteProtocol, TheSweepLeavesAnotherUsersLookAlike) {
    if (const char* why = NoSecondUser()) GTEST_SKIP() << why;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string path = dir / "app.ini";
    WriteFile(path, kT1);
    const std::string theirs = ".app.ini.~0123456789abcdef";
    const std::string ours = ".app.ini.~fedcba9876543210";
    WriteFile(dir / ours, "a dead writer's");
    const std::string command = "printf 'mine' > '" + (dir / theirs) + "'";
    ASSERT_EQ(AsAnotherUser([&] { return std::system(command.c_str()) == 0 ? 0 : 1; }), 0);
    EXPECT_EQ(WritePrivateProfileString("Id", "k", "v", path.c_str()), 1) << ProfileLastError();
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::set<std::string>{"app.ini", theirs}));
    EXPECT_EQ(ReadFile(dir / theirs), "mine");
}

// ---- An outside program that replaces the file -----------------------------------

// A clock the test moves on by hand, and pauses that take no time.
std::int64_t gFakeSeconds = 0;
int FakeClock(clockid_t, struct timespec* now) {
    *now = timespec{gFakeSeconds, 0};
    return 0;
}

// Replaces the file at `path` by rename, as an outside program that writes
// the file its own way does.
void ReplaceFromOutside(const std::string& path, const std::string& text) {
    WriteFile(path + ".outside", text);
    ASSERT_EQ(::rename((path + ".outside").c_str(), path.c_str()), 0);
}

// A program that replaces the file at every write's flush, each time 3
// seconds after the last: the write starts over on each new file within one
// deadline, 10 seconds from its start, not 10 seconds more at each start-over,
// then fails saying why; the outside program's last file stays.
std::string gReplacedPath;
int gReplacements = 0;
int ReplacedAtEachFlush(int fd) {
    struct stat info{};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        ++gReplacements;
        gFakeSeconds += 3;
        ReplaceFromOutside(gReplacedPath, "[Id]\nround=" + std::to_string(gReplacements) + "\n");
    }
    return ::fsync(fd);
}

TEST(WriteProtocol, AFileReplacedWithoutEndFailsWithinOneDeadline) {
    TempDir dir;
    gReplacedPath = dir / "p.ini";
    WriteFile(gReplacedPath, kT1);
    gReplacements = 0;
    gFakeSeconds = 1000;
    {
        ScopedHostCall fsyncCall("fsync", &ReplacedAtEachFlush);
        ScopedHostCall clockCall("clock_gettime", &FakeClock);
        ScopedHostCall nanosleepCall("nanosleep", &NoPause);
        EXPECT_EQ(WritePrivateProfileString("Id", "k", "v", gReplacedPath.c_str()), 0);
    }
    EXPECT_STREQ(ProfileLastError(), "can't open output file");
    EXPECT_STREQ(ProfileLastErrorReason(), "the file was replaced again and again during the change");
    // Rounds at 0, 3, 6 and 9 seconds; the fifth would begin past 10.
    EXPECT_EQ(gReplacements, 4);
    EXPECT_EQ(ReadFile(gReplacedPath), "[Id]\nround=4\n");
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
}

// An outside program replaces the file in the very instant before the write
// puts its text in place (the exchange, or the rename where names cannot be
// exchanged): its file is never undone. The write takes it back out of the
// exchange and starts over on it; where the file system refuses an exchange
// the check before the rename stays.
std::string gRacedPath;
bool gRaceArmed = false;
bool gExchangeRefused = false;
int RacedRename(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    if (gRaceArmed && std::strcmp(to, "p.ini") == 0 && (flags & RENAME_NOREPLACE) == 0) {
        gRaceArmed = false;
        ReplaceFromOutside(gRacedPath, "[Id]\nname=outside\n");
    }
    if (gExchangeRefused && (flags & RENAME_EXCHANGE) != 0) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(fromDir, from, toDir, to, flags);
}

TEST(WriteProtocol, AnOutsideReplacementInTheLastInstantIsNotUndone) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "exchange refused: checked before the rename" : "exchanged");
        TempDir dir;
        gRacedPath = dir / "p.ini";
        WriteFile(gRacedPath, kT1);
        ScopedHostCall renameCall("renameat2", &RacedRename);
        gExchangeRefused = refused;
        gRaceArmed = !refused;
        EXPECT_EQ(WritePrivateProfileString("Id", "k", "v", gRacedPath.c_str()), 1) << ProfileLastError();
        EXPECT_EQ(ReadFile(gRacedPath), refused ? kT1 + "   k = v\n" : "[Id]\nname=outside\n   k = v\n");
        EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
    }
}

// A host path is taken as it is: no case matched, no separator translated.
TEST(WriteProtocol, AHostPathIsBegunAsItIs) {
    TempDir dir;
    WriteFile(dir / "app.ini", kT1);
    dos::DosFileWrite mapped;
    ASSERT_EQ(dos::DosBeginWrite(mapped, (dir / "APP.INI").c_str()), dos::DosResult::kDone);
    EXPECT_GE(dos::DosWriteSource(mapped), 0);
    dos::DosEndWrite(mapped);
    dos::DosFileWrite asIs;
    ASSERT_EQ(dos::DosBeginHostWrite(asIs, (dir / "APP.INI").c_str()), dos::DosResult::kDone);
    EXPECT_EQ(dos::DosWriteSource(asIs), -1);
    dos::DosEndWrite(asIs);
    EXPECT_EQ(dos::DosBeginHostWrite(asIs, (dir.path() + "\\app.ini").c_str()), dos::DosResult::kDone);
    EXPECT_EQ(dos::DosWriteSource(asIs), -1);
}

}  // namespace
