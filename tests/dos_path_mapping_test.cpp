// Tests for DosMapPath: how a DOS path is spelled on the host (with a faked
// host, so only the spelling is seen), and how case variants are matched on
// real temporary directories; and for the host-call table that fakes the
// host, entry by entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_host_calls.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// ---- Spelling: a faked host where nothing exists ---------------------------

char* FakeGetenv(const char* name) {
    static char driveD[] = "/srv/d";
    static char driveT[] = "/srv/t/";
    static char driveR[] = "rel";
    static char driveE[] = "";
    if (std::strcmp(name, "QUARNEL_DRIVE_D") == 0) return driveD;
    if (std::strcmp(name, "QUARNEL_DRIVE_T") == 0) return driveT;
    if (std::strcmp(name, "QUARNEL_DRIVE_R") == 0) return driveR;
    if (std::strcmp(name, "QUARNEL_DRIVE_E") == 0) return driveE;
    return nullptr;
}

int MissingStat(const char*, struct stat*) {
    errno = ENOENT;
    return -1;
}

DIR* RefusedOpendir(const char*) {
    errno = EACCES;
    return nullptr;
}

class DosMapPathSpelling : public ::testing::Test {
protected:
    void SetUp() override {
        host_.Set("getenv", &FakeGetenv);
        host_.Set("stat", &MissingStat);
        host_.Set("opendir", &RefusedOpendir);
    }
    testing_support::HostCallOverrides host_;
};

struct SpellingCase {
    const char* dosPath;
    int result;
    const char* hostPath;  // Expected on 0; on -1 the output must be untouched.
};

TEST_F(DosMapPathSpelling, MapsDrivesSeparatorsAndRejectsMisplacedColons) {
    const SpellingCase cases[] = {
        // Drives default to the host root, in either case.
        {"C:\\NET\\orvane.ini", 0, "/NET/orvane.ini"},
        {"c:\\net\\orvane.ini", 0, "/net/orvane.ini"},
        {"C:", 0, "/"},
        {"C:\\", 0, "/"},
        // A drive variable is looked up by the upper-case letter.
        {"d:\\x.ini", 0, "/srv/d/x.ini"},
        {"D:\\sub\\x.ini", 0, "/srv/d/sub/x.ini"},
        {"D:", 0, "/srv/d"},
        {"T:\\x.ini", 0, "/srv/t/x.ini"},
        {"R:\\x.ini", 0, "rel/x.ini"},
        // Set but empty counts as unset.
        {"E:\\x.ini", 0, "/x.ini"},
        {"E:x.ini", 0, "/x.ini"},
        {"E:", 0, "/"},
        // Drive-relative names live in the drive's directory.
        {"C:orvane.ini", 0, "/orvane.ini"},
        {"D:x.ini", 0, "/srv/d/x.ini"},
        {"T:x.ini", 0, "/srv/t/x.ini"},
        // Runs of separators are one; a trailing one is kept once.
        {"C:\\NET\\\\orvane.ini", 0, "/NET/orvane.ini"},
        {"C:\\\\NET/\\/orvane.ini", 0, "/NET/orvane.ini"},
        {"C:\\NET\\", 0, "/NET/"},
        // Host paths and leading separators are absolute.
        {"/opt/app\\orvane.ini", 0, "/opt/app/orvane.ini"},
        {"\\NET\\orvane.ini", 0, "/NET/orvane.ini"},
        {"\\\\", 0, "/"},
        // Relative paths stay relative; dots pass through.
        {"orvane.ini", 0, "orvane.ini"},
        {"NET\\orvane.ini", 0, "NET/orvane.ini"},
        {".\\a\\..\\b.ini", 0, "./a/../b.ini"},
        // A ":" other than a leading drive names no file.
        {"C:\\NET\\C:orvane.ini", -1, nullptr},
        {"\\C:orvane.ini", -1, nullptr},
        {"orvane.ini:", -1, nullptr},
        {"C::orvane.ini", -1, nullptr},
        {"1:\\x.ini", -1, nullptr},
        {"\xC9:\\x.ini", -1, nullptr},
        {"", -1, nullptr},
        {nullptr, -1, nullptr},
    };
    for (const SpellingCase& c : cases) {
        SCOPED_TRACE(c.dosPath == nullptr ? "(null)" : c.dosPath);
        std::string hostPath = "untouched";
        EXPECT_EQ(dos::DosMapPath(c.dosPath, hostPath), c.result);
        EXPECT_EQ(hostPath, c.result == 0 ? c.hostPath : "untouched");
    }
}

TEST_F(DosMapPathSpelling, MapsAPathHeldInTheOutputString) {
    // The drive's directory is longer than "d:", so the output overtakes the input.
    std::string path = "d:\\sub\\x.ini";
    ASSERT_EQ(dos::DosMapPath(path.c_str(), path), 0);
    EXPECT_EQ(path, "/srv/d/sub/x.ini");

    path = "d:x.ini";
    ASSERT_EQ(dos::DosMapPath(path.c_str() + 2, path), 0);
    EXPECT_EQ(path, "x.ini");
}

// ---- Case matching on real directories -------------------------------------

// A fresh temporary directory mapped as drive Q:.
class DosMapPathCase : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                              "/quarnel-map-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ASSERT_EQ(setenv("QUARNEL_DRIVE_Q", root_.c_str(), 1), 0);
    }
    void TearDown() override {
        unsetenv("QUARNEL_DRIVE_Q");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void Touch(const std::string& relative) {
        std::ofstream(root_ + "/" + relative).put('\n');
        ASSERT_TRUE(fs::exists(root_ + "/" + relative)) << relative;
    }
    void MakeDirs(const std::string& relative) {
        ASSERT_TRUE(fs::create_directories(root_ + "/" + relative)) << relative;
    }
    // Host path for `dosPath`, relative to the drive's directory.
    std::string Map(const char* dosPath) {
        std::string hostPath;
        EXPECT_EQ(dos::DosMapPath(dosPath, hostPath), 0) << dosPath;
        const std::string prefix = root_ + "/";
        if (hostPath.compare(0, prefix.size(), prefix) != 0) {
            ADD_FAILURE() << hostPath << " is not under " << prefix;
            return hostPath;
        }
        return hostPath.substr(prefix.size());
    }

    std::string root_;
};

TEST_F(DosMapPathCase, ExactSpellingWinsOverVariants) {
    Touch("orvane.ini");
    Touch("Orvane.ini");
    Touch("ORVANE.INI");
    EXPECT_EQ(Map("Q:\\Orvane.ini"), "Orvane.ini");
    EXPECT_EQ(Map("Q:\\orvane.ini"), "orvane.ini");

    // stat fails on a dangling link, yet it is the entry written.
    Touch("ORVANE.CFG");
    fs::create_symlink("missing-target", root_ + "/Orvane.cfg");
    EXPECT_EQ(Map("Q:\\Orvane.cfg"), "Orvane.cfg");
}

TEST_F(DosMapPathCase, FindsTheOneCaseVariant) {
    MakeDirs("lower");
    MakeDirs("upper");
    Touch("lower/orvane.ini");
    Touch("upper/ORVANE.INI");
    EXPECT_EQ(Map("Q:\\lower\\orvane.INI"), "lower/orvane.ini");
    EXPECT_EQ(Map("Q:\\lower\\ORVANE.INI"), "lower/orvane.ini");
    EXPECT_EQ(Map("Q:\\upper\\orvane.ini"), "upper/ORVANE.INI");
}

TEST_F(DosMapPathCase, SeveralVariantsGiveTheByteOrderSmallest) {
    Touch("orVane.ini");
    Touch("ORVANE.INI");
    Touch("Orvane.ini");
    Touch("orvane.INI");
    EXPECT_EQ(Map("Q:\\orvane.ini"), "ORVANE.INI");
    EXPECT_EQ(Map("Q:\\ORVANE.ini"), "ORVANE.INI");
}

TEST_F(DosMapPathCase, MatchesDirectoriesAlongThePath) {
    MakeDirs("Net/Sub");
    Touch("Net/Sub/orvane.ini");
    EXPECT_EQ(Map("Q:\\NET\\SUB\\ORVANE.INI"), "Net/Sub/orvane.ini");
    EXPECT_EQ(Map("Q:\\net\\\\sub\\"), "Net/Sub/");
    // ".." is left to the host and the walk goes on through it.
    EXPECT_EQ(Map("Q:\\net\\..\\NET\\sub\\Orvane.Ini"), "Net/../Net/Sub/orvane.ini");

    // A relative path is matched from the current directory.
    const fs::path saved = fs::current_path();
    fs::current_path(root_);
    std::string hostPath;
    EXPECT_EQ(dos::DosMapPath("NET\\SUB\\ORVANE.INI", hostPath), 0);
    EXPECT_EQ(hostPath, "Net/Sub/orvane.ini");
    fs::current_path(saved);
}

TEST_F(DosMapPathCase, KeepsMissingComponentsAsWritten) {
    MakeDirs("Net");
    EXPECT_EQ(Map("Q:\\NET\\New.INI"), "Net/New.INI");
    EXPECT_EQ(Map("Q:\\NEW\\Net\\ORVANE.INI"), "NEW/Net/ORVANE.INI");
}

TEST_F(DosMapPathCase, FoldsOnlyTheAsciiLetters) {
    Touch("caf\xC9.ini");
    Touch("a{b}.ini");
    struct {
        const char* dosPath;
        const char* expected;
    } const cases[] = {
        {"Q:\\CAF\xC9.INI", "caf\xC9.ini"},
        {"Q:\\caf\xE9.ini", "caf\xE9.ini"},  // 0xC9 and 0xE9 are not a case pair here.
        {"Q:\\A{B}.INI", "a{b}.ini"},
        {"Q:\\A[B].INI", "A[B].INI"},  // "[" and "{" differ by the case bit only.
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Map(c.dosPath), c.expected);
    }
}

// ---- Host calls ------------------------------------------------------------

int gStats = 0;
int gOpens = 0;
int gCloses = 0;

int CountingStat(const char* path, struct stat* info) {
    ++gStats;
    return ::stat(path, info);
}
DIR* CountingOpendir(const char* path) {
    ++gOpens;
    return ::opendir(path);
}
int CountingClosedir(DIR* dir) {
    ++gCloses;
    return ::closedir(dir);
}

TEST_F(DosMapPathCase, ScansOnlyWhereThePathAsWrittenFails) {
    MakeDirs("Net");
    Touch("Net/orvane.ini");
    testing_support::ScopedHostCall statCall("stat", &CountingStat);
    testing_support::ScopedHostCall opendirCall("opendir", &CountingOpendir);

    // Existing as written: one stat, no directory read.
    gStats = gOpens = 0;
    EXPECT_EQ(Map("Q:\\Net\\\\orvane.ini"), "Net/orvane.ini");
    EXPECT_EQ(gStats, 1);
    EXPECT_EQ(gOpens, 0);

    // Nothing past a component without a match is looked for.
    gOpens = 0;
    EXPECT_EQ(Map("Q:\\NEW\\Sub\\Net\\ORVANE.INI"), "NEW/Sub/Net/ORVANE.INI");
    EXPECT_EQ(gOpens, 1);
}

TEST_F(DosMapPathCase, ClosesEveryDirectoryItScans) {
    MakeDirs("Net");
    Touch("Net/orvane.ini");
    Touch("Net/ORVANE.CFG");
    fs::create_symlink("missing-target", root_ + "/Net/Orvane.cfg");
    testing_support::ScopedHostCall opendirCall("opendir", &CountingOpendir);
    testing_support::ScopedHostCall closedirCall("closedir", &CountingClosedir);
    gOpens = gCloses = 0;
    EXPECT_EQ(Map("Q:\\NET\\ORVANE.INI"), "Net/orvane.ini");
    EXPECT_EQ(Map("Q:\\NET\\Orvane.cfg"), "Net/Orvane.cfg");  // Stops at the exact entry.
    EXPECT_EQ(Map("Q:\\NET\\none.ini"), "Net/none.ini");
    EXPECT_GT(gOpens, 0);
    EXPECT_EQ(gCloses, gOpens);
}

TEST_F(DosMapPathCase, UnreadableDirectoryKeepsThePathAsWritten) {
    MakeDirs("Net");
    Touch("Net/orvane.ini");
    testing_support::ScopedHostCall opendirCall("opendir", &RefusedOpendir);
    EXPECT_EQ(Map("Q:\\NET\\ORVANE.INI"), "NET/ORVANE.INI");
    EXPECT_EQ(Map("Q:\\Net\\ORVANE.INI"), "Net/ORVANE.INI");
}

// ---- The host-call table, entry by entry ------------------------------------

int gFlushes = 0;
int CountingFsync(int) {
    ++gFlushes;
    return 0;
}
int StatShaped(const char*, struct stat*) { return 0; }

// Each entry is set and put back by its name alone, and only a function of
// its own type is taken.
TEST(DosHostCalls, EachEntryIsSetAndRestoredByNameAlone) {
    std::vector<std::string> names;
    for (const char* name = dos::DosNextHostCall(nullptr); name != nullptr; name = dos::DosNextHostCall(name)) {
        names.emplace_back(name);
        EXPECT_EQ(dos::DosSetHostCall(name, nullptr), 0) << name;
    }
    EXPECT_EQ(names.size(), std::set<std::string>(names.begin(), names.end()).size());
    for (const char* expected : {"open", "read", "close", "fsync", "stat", "fstatat", "writev", "malloc", "getdents64"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
    EXPECT_EQ(dos::DosNextHostCall(names.back().c_str()), nullptr);
    EXPECT_EQ(dos::DosNextHostCall("nosuch"), nullptr);

    int (*const hostClose)(int) = dos::DosGetHostCall<int(int)>("close");
    int (*const hostFsync)(int) = dos::DosGetHostCall<int(int)>("fsync");
    ASSERT_NE(hostClose, nullptr);
    ASSERT_NE(hostFsync, nullptr);
    const struct {
        const char* label;
        int (*set)();
        int result;
    } cases[] = {
        {"fsync, its type", [] { return dos::DosSetHostCall("fsync", &CountingFsync); }, 0},
        {"fstat, another type", [] { return dos::DosSetHostCall("fstat", &StatShaped); }, dos::kDosHostCallMistyped},
        {"no such name", [] { return dos::DosSetHostCall("fsinc", &CountingFsync); }, dos::kDosNoSuchHostCall},
        {"no name", [] { return dos::DosSetHostCall(nullptr, &CountingFsync); }, dos::kDosNoSuchHostCall},
        {"restoring no such name", [] { return dos::DosSetHostCall("fsinc", nullptr); }, dos::kDosNoSuchHostCall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.set(), c.result);
        // Only the entry named changed; close, of fsync's type, did not.
        EXPECT_EQ(dos::DosGetHostCall<int(int)>("fsync"), &CountingFsync);
        EXPECT_EQ(dos::DosGetHostCall<int(int)>("close"), hostClose);
        EXPECT_NE(dos::DosGetHostCall<int(int, struct stat*)>("fstat"), nullptr);
    }
    gFlushes = 0;
    EXPECT_EQ(dos::DosHost().fsync(-1), 0);
    EXPECT_EQ(gFlushes, 1);
    // Asked for under another type or name, an entry is not given.
    EXPECT_EQ(dos::DosGetHostCall<int(int)>("stat"), nullptr);
    EXPECT_EQ(dos::DosGetHostCall<int(int)>("fsinc"), nullptr);

    // A scope puts back its own entry and leaves the others as they are.
    {
        testing_support::ScopedHostCall closeCall("close", &CountingFsync);
        EXPECT_EQ(dos::DosGetHostCall<int(int)>("close"), &CountingFsync);
        EXPECT_THROW(testing_support::ScopedHostCall("fstat", &StatShaped), std::invalid_argument);
    }
    EXPECT_EQ(dos::DosGetHostCall<int(int)>("close"), hostClose);
    EXPECT_EQ(dos::DosGetHostCall<int(int)>("fsync"), &CountingFsync);
    EXPECT_EQ(dos::DosSetHostCall("fsync", nullptr), 0);
    EXPECT_EQ(dos::DosGetHostCall<int(int)>("fsync"), hostFsync);
}

}  // namespace
