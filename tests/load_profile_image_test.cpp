// LoadProfileImage: the name rules, the path it composes, the image it
// leaves, and every failure with the message it passes to the hook.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "profile/image/profile_state.h"
#include "test_support.h"

namespace {

using profile::LoadProfileImage;
using profile::ProfileResult;
using profile::ProfileState;
using testing_support::CountedOpens;
using testing_support::ErrorMessages;
using testing_support::HostCallOverrides;
using testing_support::ScopedEnv;
using testing_support::ScopedHostCall;
using testing_support::TempDir;
using testing_support::WriteFile;

struct CompositionCase {
    const char* name;
    std::optional<std::string> etc;
    const char* dirPart;
    const char* namePart;
    const char* fullPath;
};

TEST(LoadProfileImage, ComposesThePathFromTheNameAndEtc) {
    const CompositionCase cases[] = {
        {"C:\\NET\\orvane.ini", std::nullopt, "C:\\NET\\", "orvane.ini", "C:\\NET\\\\orvane.ini"},
        {"C:\\NET\\orvane.ini", "D:\\ELSE", "C:\\NET\\", "orvane.ini", "C:\\NET\\\\orvane.ini"},
        {"orvane.ini", "C:\\NET", "", "orvane.ini", "C:\\NET\\orvane.ini"},
        {"orvane.ini", "", "", "orvane.ini", "orvane.ini"},  // an empty ETC is no ETC
        {"orvane.ini", std::nullopt, "", "orvane.ini", "orvane.ini"},
        {"\\orvane.ini", "C:\\NET", "", "orvane.ini", "C:\\NET\\orvane.ini"},
        {"\\orvane.ini", std::nullopt, "", "orvane.ini", "orvane.ini"},
        {"orvane", "C:\\NET", "", "orvane", "C:\\NET\\orvane.INI"},
        {"orvane", "C:\\NET.2", "", "orvane", "C:\\NET.2\\orvane"},  // a dot anywhere counts
        {"C:orvane.ini", "C:\\NET", "", "C:orvane.ini", "C:\\NET\\C:orvane.ini"},
        {"/opt/app/x.ini", "C:\\NET", "/opt/app/", "x.ini", "/opt/app/\\x.ini"},
        {"D:\\A\\B\\", std::nullopt, "D:\\A\\B\\", "", nullptr},  // refused: no file name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv etc("ETC", c.etc);
        ProfileState state;
        LoadProfileImage(state, c.name);
        std::string dirPart;
        std::string namePart;
        profile::GetDirectoryPart(dirPart, c.name);
        profile::GetFileNamePart(namePart, c.name);
        EXPECT_EQ(dirPart, c.dirPart);
        EXPECT_EQ(namePart, c.namePart);
        if (c.fullPath != nullptr) {
            EXPECT_STREQ(state.fullPath, c.fullPath);
        } else {
            EXPECT_EQ(state.fullPath, nullptr);
        }
    }
}

TEST(LoadProfileImage, RefusesNamesByTheTwoNameRules) {
    ProfileState state;
    struct {
        std::string name;
        ProfileResult result;
        const char* message;
    } cases[] = {
        {"", ProfileResult::kFailed, "Invalid INI filename!"},
        {"C:\\NET\\", ProfileResult::kFailed, "Invalid INI filename!"},
        {"D:\\" + std::string(150, 'd') + "\\" + std::string(46, 'n'), ProfileResult::kFailed,  // 154 + 46 = 200
         "Path + filename must total less than 200 characters!"},
        {"D:\\" + std::string(150, 'd') + "\\" + std::string(45, 'n'), ProfileResult::kDone, ""},  // 199 passes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorMessages scoped;
        EXPECT_EQ(LoadProfileImage(state, c.name.c_str()), c.result);
        EXPECT_EQ(scoped.only(), c.message);
        EXPECT_EQ(state.image.block, nullptr);
        state.image.Release();
    }
    ErrorMessages scoped;
    EXPECT_EQ(LoadProfileImage(state, nullptr), ProfileResult::kFailed);
    EXPECT_EQ(scoped.only(), "Invalid INI filename!");
}

struct TrimCase {
    const char* label;
    std::string bytes;
    std::size_t textLength;
    std::size_t imageLength;
};

// The text ends at an end-of-file mark (a byte 26 after the last LF) or at
// the file's end; the final LF is its own last LF, or put after a last line
// that has none.
TEST(LoadProfileImage, EndsTheTextAtItsMarkAndPlacesTheSentinel) {
    ProfileState state;
    const TrimCase cases[] = {
        {"CR LF ending", "[Version]\r\nNFS=2.1.0.1\r\n", 24, 23},
        {"last line without line end gets one", "[Version]\r\nNFS=2.1.0.1", 22, 22},
        {"byte 26 ends the last line", std::string("[Version]\r\nNFS=2.1.0.1\x1a"), 22, 22},
        {"byte 26 after CR LF", std::string("[V]\r\nK=1\r\n\x1a"), 10, 9},
        {"text after the byte 26 is not text", std::string("[V]\r\nK=1\x1aJ=2"), 8, 8},
        {"an earlier byte 26 is text", std::string("[V]\r\nK=\x1a\r\n"), 10, 9},
        {"LF alone", "[V]\nK=1\n", 8, 7},
        {"no LF and no byte 26", "[V] K=1", 7, 7},
        {"only CRs", "\r\r\r", 3, 3},
        {"only a line end", "\n", 1, 0},
        {"empty file", "", 0, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(dir / "p.ini", c.bytes);
        ErrorMessages messages;
        ASSERT_EQ(LoadProfileImage(state, (dir / "p.ini").c_str()), ProfileResult::kDone);
        EXPECT_EQ(messages.only(), "");
        ASSERT_NE(state.image.block, nullptr);
        EXPECT_EQ(state.image.fileLength, c.bytes.size());
        EXPECT_EQ(state.image.textLength, c.textLength);
        EXPECT_EQ(state.image.imageLength, c.imageLength);
        EXPECT_EQ(std::string(state.image.block, c.imageLength), c.bytes.substr(0, c.imageLength));
        EXPECT_EQ(state.image.block[c.imageLength], '\n');
        EXPECT_EQ(state.image.block[c.imageLength + 1], '[');
        EXPECT_EQ(state.image.block[c.imageLength + 2], ']');
        // The bytes the final LF and the sentinel took the place of.
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t at = c.imageLength + i;
            EXPECT_EQ(state.image.displacedBytes[i], at < c.bytes.size() ? c.bytes[at] : '\0') << i;
        }
        state.image.Release();
    }
}

TEST(LoadProfileImage, MissingFileIsAnEmptyProfileWithNoBlock) {
    ProfileState state;
    TempDir dir;
    ErrorMessages messages;
    EXPECT_EQ(LoadProfileImage(state, (dir / "absent.ini").c_str()), ProfileResult::kDone);
    EXPECT_EQ(state.image.block, nullptr);
    EXPECT_EQ(state.image.imageLength, 0U);
    EXPECT_EQ(messages.only(), "");
    // A ":" inside the path names no file at all.
    ScopedEnv etc("ETC", "C:\\NET");
    EXPECT_EQ(LoadProfileImage(state, "C:orvane.ini"), ProfileResult::kDone);
    EXPECT_EQ(state.image.block, nullptr);
}

using testing_support::FailRead;
using testing_support::RefuseMemory;
using testing_support::RefuseOpen;
using testing_support::RefuseOpenat2;

ssize_t EndAtOnce(int, void*, std::size_t) { return 0; }  // the file shrank
int FailStatus(int, struct stat*) {
    errno = EIO;
    return -1;
}
int gCloses = 0;
int CountClose(int fd) {
    ++gCloses;
    return ::close(fd);
}

TEST(LoadProfileImage, EachHostFailureReachesTheHookAndLeavesNothingHeld) {
    ProfileState state;
    struct {
        const char* message;
        void (*inject)(HostCallOverrides&);
        int closes;
    } cases[] = {
        {"Unable to malloc file IO buffer!", [](HostCallOverrides& t) { t.Set("malloc", &RefuseMemory); }, 1},
        {"can't open input file",
         [](HostCallOverrides& t) {
             t.Set("open", &RefuseOpen);
             t.Set("openat2", &RefuseOpenat2);
         },
         0},
        {"can't open input file", [](HostCallOverrides& t) { t.Set("fstat", &FailStatus); }, 1},
        {"read error", [](HostCallOverrides& t) { t.Set("read", &FailRead); }, 1},
        {"read error", [](HostCallOverrides& t) { t.Set("read", &EndAtOnce); }, 1},
    };
    TempDir dir;
    WriteFile(dir / "p.ini", "[V]\r\nK=1\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        HostCallOverrides calls;
        calls.Set("close", &CountClose);
        c.inject(calls);
        gCloses = 0;
        ErrorMessages messages;
        EXPECT_EQ(LoadProfileImage(state, (dir / "p.ini").c_str()), ProfileResult::kFailed);
        EXPECT_EQ(messages.only(), c.message);
        EXPECT_EQ(state.image.block, nullptr);
        EXPECT_EQ(gCloses, c.closes);
    }
}

// A status that tells fewer bytes than the file holds, as when the file
// grew between the status and the read.
int StatusOfASmallerFile(int fd, struct stat* info) {
    const int result = ::fstat(fd, info);
    info->st_size -= 7;
    return result;
}

// The read goes on to the end of the file, whatever size the status gave.
TEST(LoadProfileImage, AFileThatGrewSinceItsStatusIsReadToItsEnd) {
    ProfileState state;
    TempDir dir;
    const std::string text = "[V]\r\nK=1\r\n" + std::string(5000, ';') + "\r\nlast=1\r\n";
    WriteFile(dir / "p.ini", text);
    ScopedHostCall fstatCall("fstat", &StatusOfASmallerFile);
    ErrorMessages messages;
    ASSERT_EQ(LoadProfileImage(state, (dir / "p.ini").c_str()), ProfileResult::kDone);
    EXPECT_EQ(messages.only(), "");
    EXPECT_EQ(state.image.imageLength, text.size() - 1);
    EXPECT_EQ(std::string(state.image.block, state.image.imageLength), text.substr(0, text.size() - 1));
    state.image.Release();
}

// Host calls counted, for the two tests below.
int gStats = 0;
int gFstats = 0;
int gDirectoryReads = 0;
int CountStat(const char* path, struct stat* info) {
    ++gStats;
    return ::stat(path, info);
}
int CountFstat(int fd, struct stat* info) {
    ++gFstats;
    return ::fstat(fd, info);
}
DIR* CountOpendir(const char* path) {
    ++gDirectoryReads;
    return ::opendir(path);
}

// The size comes from the open file, never from a status query by path,
// which could describe another file by the time the file is read.
TEST(LoadProfileImage, AFileThatExistsAsWrittenCostsOneOpenAndTheStatusOfThatFile) {
    ProfileState state;
    TempDir dir;
    WriteFile(dir / "p.ini", "[V]\r\nK=1\r\n");
    ScopedHostCall statCall("stat", &CountStat);
    ScopedHostCall fstatCall("fstat", &CountFstat);
    const CountedOpens opens;
    ScopedHostCall opendirCall("opendir", &CountOpendir);
    gStats = gFstats = gDirectoryReads = 0;
    ASSERT_EQ(LoadProfileImage(state, (dir / "p.ini").c_str()), ProfileResult::kDone);
    EXPECT_EQ(state.image.imageLength, 9U);
    EXPECT_EQ(gStats, 0);
    EXPECT_EQ(gFstats, 1);
    EXPECT_EQ(opens.count(), 1);
    EXPECT_EQ(gDirectoryReads, 0);
    state.image.Release();
    // Spelled in other case, the same file is found through its directory.
    gDirectoryReads = 0;
    ASSERT_EQ(LoadProfileImage(state, (dir / "P.INI").c_str()), ProfileResult::kDone);
    EXPECT_EQ(state.image.imageLength, 9U);
    EXPECT_GE(gDirectoryReads, 1);
    state.image.Release();
}

// A name read again is spelled as before, but the files it names are asked
// again each time: a spelling found in other case gives way to the exact
// one as soon as that exists, and a removed file reads as missing.
TEST(LoadProfileImage, ANameReadAgainFollowsTheFilesItNames) {
    ProfileState state;
    TempDir dir;
    WriteFile(dir / "p.ini", "[V]\r\nK=1\r\n");
    const std::string upper = dir / "P.INI";
    ASSERT_EQ(LoadProfileImage(state, upper.c_str()), ProfileResult::kDone);
    EXPECT_EQ(state.image.imageLength, 9U);
    state.image.Release();
    WriteFile(upper, "[V]\r\nK=22\r\n");
    ASSERT_EQ(LoadProfileImage(state, upper.c_str()), ProfileResult::kDone);
    EXPECT_EQ(state.image.imageLength, 10U);
    state.image.Release();
    const CountedOpens opens;
    ScopedHostCall statCall("stat", &CountStat);
    gStats = 0;
    ASSERT_EQ(LoadProfileImage(state, upper.c_str()), ProfileResult::kDone);
    EXPECT_EQ(state.image.imageLength, 10U);
    EXPECT_EQ(opens.count(), 1);
    EXPECT_EQ(gStats, 0);
    state.image.Release();
    ::unlink(upper.c_str());
    ::unlink((dir / "p.ini").c_str());
    ASSERT_EQ(LoadProfileImage(state, upper.c_str()), ProfileResult::kDone);
    EXPECT_EQ(state.image.block, nullptr);
}

// A read that the status's size fills ends there: the file takes one host
// read, never a second one that only finds the end.
int gReads = 0;
ssize_t CountRead(int fd, void* buffer, std::size_t count) {
    ++gReads;
    return ::read(fd, buffer, count);
}
// A read that delivers at most 100 bytes at a time, as a host may.
ssize_t ReadInPieces(int fd, void* buffer, std::size_t count) {
    ++gReads;
    return ::read(fd, buffer, count < 100 ? count : 100);
}

TEST(LoadProfileImage, TheReadEndsWhenTheStatusSizeIsInAndAReadComesBackShort) {
    ProfileState state;
    const std::string text = "[V]\r\nK=1\r\n" + std::string(950, ';') + "\r\nlast=1\r\n";
    const struct {
        const char* name;
        ssize_t (*read)(int, void*, std::size_t);
        int reads;
    } cases[] = {
        {"whole", &CountRead, 1},
        {"in pieces", &ReadInPieces, static_cast<int>(text.size() / 100 + 1)},
    };
    TempDir dir;
    WriteFile(dir / "p.ini", text);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedHostCall readCall("read", c.read);
        gReads = 0;
        ASSERT_EQ(LoadProfileImage(state, (dir / "p.ini").c_str()), ProfileResult::kDone);
        EXPECT_EQ(std::string(state.image.block, state.image.imageLength), text.substr(0, text.size() - 1));
        EXPECT_EQ(gReads, c.reads);
        state.image.Release();
    }
}

// A file that grows while it is read, a piece at a time, is read whole.
std::string gGrowingPath;
ssize_t ReadAndGrow(int fd, void* buffer, std::size_t count) {
    if (++gReads <= 3) {
        testing_support::AppendFile(gGrowingPath, std::string(3000, '#') + "\r\n");
    }
    return ::read(fd, buffer, count < 2000 ? count : 2000);
}

TEST(LoadProfileImage, AFileThatGrowsWhileItIsReadIsReadToItsEnd) {
    ProfileState state;
    TempDir dir;
    gGrowingPath = dir / "p.ini";
    WriteFile(gGrowingPath, "[V]\r\nK=1\r\n");
    ScopedHostCall readCall("read", &ReadAndGrow);
    gReads = 0;
    ASSERT_EQ(LoadProfileImage(state, gGrowingPath.c_str()), ProfileResult::kDone);
    EXPECT_EQ(state.image.fileLength, 10U + 3 * 3002);
    EXPECT_EQ(std::string(state.image.block, 10), "[V]\r\nK=1\r\n");
    state.image.Release();
}

// The thread keeps the block of its last load, up to its bound, and a load
// of a file beyond the bound gets a block of its own, released with it. A
// load holds the file's size and little more.
TEST(LoadProfileImage, AThreadKeepsOneBlockWithinItsBound) {
    ProfileState state;
    TempDir dir;
    const std::size_t sizes[] = {1000, 64 * 1024, 1000, profile::kHeldBlockBound + 1};
    const std::size_t kept[] = {1000, 64 * 1024, 64 * 1024, 64 * 1024};
    profile::ReleaseHeldImageBlock();
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        const std::string path = dir / ("p" + std::to_string(i) + ".ini");
        WriteFile(path, "[V]\r\nK=1\r\n" + std::string(sizes[i] - 10, ';'));
        ASSERT_EQ(LoadProfileImage(state, path.c_str()), ProfileResult::kDone);
        EXPECT_EQ(state.image.fileLength, sizes[i]);
        state.image.Release();
        EXPECT_GE(profile::HeldImageBlockSize(), kept[i]);
        EXPECT_LE(profile::HeldImageBlockSize(), kept[i] + 64);
    }
    EXPECT_LE(profile::HeldImageBlockSize(), profile::kHeldBlockBound);
}

// The kept block starts on a cache line, wherever the host's blocks start:
// here 16 bytes past one, as the host's large blocks do.
void* OffTheLineMalloc(std::size_t size) {
    auto* const line = static_cast<char*>(std::aligned_alloc(64, (size + 16 + 63) / 64 * 64));
    return line != nullptr ? line + 16 : nullptr;
}
void OffTheLineFree(void* block) {
    if (block != nullptr) {
        std::free(static_cast<char*>(block) - 16);
    }
}

TEST(LoadProfileImage, AKeptBlockStartsOnACacheLine) {
    TempDir dir;
    ScopedHostCall mallocCall("malloc", &OffTheLineMalloc);
    ScopedHostCall freeCall("free", &OffTheLineFree);
    for (const std::size_t size : {std::size_t{100}, std::size_t{40000}, std::size_t{40001}}) {
        SCOPED_TRACE(size);
        const std::string path = dir / std::string("p").append(std::to_string(size)).append(".ini");
        WriteFile(path, std::string("[V]\r\nK=1\r\n").append(size - 10, ';'));
        ProfileState state;
        ASSERT_EQ(LoadProfileImage(state, path.c_str()), ProfileResult::kDone);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(state.image.block) % 64, 0U);
        EXPECT_EQ(std::string(state.image.block, 10), "[V]\r\nK=1\r\n");
    }
    // Released while the host's own calls are these.
    profile::ReleaseHeldImageBlock();
}

// A thread's kept block goes with the thread.
int gFrees = 0;
void CountFree(void* block) {
    ++gFrees;
    std::free(block);
}

TEST(LoadProfileImage, AThreadsKeptBlockIsReleasedWhenTheThreadEnds) {
    TempDir dir;
    WriteFile(dir / "p.ini", "[V]\r\nK=1\r\n");
    ScopedHostCall freeCall("free", &CountFree);
    gFrees = 0;
    std::size_t keptInThread = 0;
    std::thread thread([&] {
        ProfileState state;
        EXPECT_EQ(LoadProfileImage(state, (dir / "p.ini").c_str()), ProfileResult::kDone);
        state.image.Release();
        keptInThread = profile::HeldImageBlockSize();
    });
    thread.join();
    EXPECT_GT(keptInThread, 0U);
    EXPECT_EQ(gFrees, 1);
}

#if defined(__SANITIZE_ADDRESS__)
#define QUARNEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARNEL_TEST_ASAN 1
#endif
#endif

// Under AddressSanitizer a read past the image shows, also in a kept block
// larger than the file.
TEST(LoadProfileImageDeathTest, AReadPastTheImageInAKeptBlockShowsUnderAddressSanitizer) {
    ProfileState state;
#if defined(QUARNEL_TEST_ASAN)
    TempDir dir;
    WriteFile(dir / "large.ini", "[V]\r\nK=1\r\n" + std::string(64 * 1024, ';'));
    WriteFile(dir / "small.ini", "[V]\r\nK=1\r\n");
    ASSERT_EQ(LoadProfileImage(state, (dir / "large.ini").c_str()), ProfileResult::kDone);
    state.image.Release();
    ASSERT_EQ(LoadProfileImage(state, (dir / "small.ini").c_str()), ProfileResult::kDone);
    const volatile char* image = state.image.block;
    EXPECT_DEATH(static_cast<void>(image[1000]), "use-after-poison");
    state.image.Release();
    EXPECT_DEATH(static_cast<void>(image[0]), "use-after-poison");
#else
    GTEST_SKIP() << "needs AddressSanitizer";
#endif
}

}  // namespace
