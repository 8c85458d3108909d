// Out of memory at every allocation of every public operation: the call
// gives its failure result, names the failure, leaves the file as it was and
// throws nothing. Its own executable, because it replaces operator new for
// the whole program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "profile/profile.h"
#include "test_support.h"

namespace {

// Allocations the calling thread may still make before one is refused; -1
// for no limit. `gRefused` tells whether one was.
thread_local long gAllocationsLeft = -1;
thread_local bool gRefused = false;

void* Allocate(std::size_t size) {
    if (gAllocationsLeft == 0) {
        gRefused = true;
        throw std::bad_alloc();
    }
    if (gAllocationsLeft > 0) --gAllocationsLeft;
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using testing_support::DirectoryEntries;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The handles the process has open.
std::size_t OpenHandles() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Refuses the first allocation `call` makes, then the second, and so on,
// each time in a thread of its own (whose working record starts empty, and
// so allocates), until a call meets no refusal. `check` judges each result,
// with the allocations unlimited again; no call may leave a handle open (a
// lock's would keep every other writer of the file waiting). Returns the
// number of refusals.
int RefuseEachAllocationInTurn(const std::function<int()>& call, const std::function<bool(int, bool)>& check,
                               const std::function<void()>& reset = [] {}) {
    bool mallocMessageSeen = false;
    for (long allowed = 0;; ++allowed) {
        SCOPED_TRACE("allocations granted: " + std::to_string(allowed));
        reset();
        const std::size_t handles = OpenHandles();
        int result = 0;
        bool refused = false;
        std::string error;
        std::thread thread([&] {
            gRefused = false;
            gAllocationsLeft = allowed;
            result = call();
            gAllocationsLeft = -1;
            refused = gRefused;
            error = ProfileLastError() != nullptr ? ProfileLastError() : "";
        });
        thread.join();
        EXPECT_TRUE(check(result, refused));
        EXPECT_EQ(OpenHandles(), handles);
        if (!refused) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(mallocMessageSeen) << "no refusal reached the library's own allocations";
            return static_cast<int>(allowed);
        }
        // Refused inside the DOS layer's path handling, the step names
        // itself; refused in the library, the message is the design's.
        EXPECT_NE(error, "");
        mallocMessageSeen |= error == "Unable to malloc file IO buffer!";
    }
}

const std::string kSample = "[A section name longer than a short string]\r\nkey=12\r\n";

TEST(OutOfMemory, ReadsGiveTheirFailureResult) {
    TempDir dir;
    const std::string path = dir / "a-profile-with-a-long-name.ini";
    WriteFile(path, kSample);
    const char* const section = "A section name longer than a short string";
    char value[32];
    EXPECT_GT(RefuseEachAllocationInTurn(
                  [&] { return GetPrivateProfileString(section, "key", "dflt", value, sizeof value, path.c_str()); },
                  [&](int length, bool refused) {
                      return refused ? length == 0 && std::strcmp(value, "dflt") == 0
                                     : length == 2 && std::strcmp(value, "12") == 0;
                  }),
              0);
    RefuseEachAllocationInTurn([&] { return GetPrivateProfileInt(section, "key", 5, path.c_str()); },
                               [](int number, bool refused) { return number == (refused ? 5 : 12); });
    char list[64];
    RefuseEachAllocationInTurn([&] { return GetPrivateProfileString(section, nullptr, "dflt", list, 60, path.c_str()); },
                               [](int count, bool refused) { return count == (refused ? 0 : 4); });
    RefuseEachAllocationInTurn([&] { return ListPrivateProfileSections(list, sizeof list, path.c_str()); },
                               [&](int count, bool refused) { return refused ? count == -1 && list[0] == '\0' : count == 42; });
    RefuseEachAllocationInTurn([&] { return ReadPrivateProfileSection(section, list, sizeof list, path.c_str()); },
                               [&](int count, bool refused) {
                                   return refused ? count == -1 && list[0] == '\0'
                                                  : count == 7 && std::strcmp(list, "key=12") == 0;
                               });
}

// A refused rewrite leaves the file as it was, or absent; one that met no
// refusal leaves the new text.
TEST(OutOfMemory, AWriteFailsAndLeavesTheFileAsItWas) {
    const std::string section = "A section name longer than a short string";
    const std::string value = "a value longer than a short string";
    const struct {
        const char* label;
        std::optional<std::string> before;  // nullopt: no such file
        std::string after;
    } cases[] = {
        {"existing file", kSample, "[" + section + "]\r\nkey=" + value + "\r\n"},
        {"new file", std::nullopt, "[" + section + "]\r\n   key = " + value + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string name = "a-profile-with-a-long-name.ini";
        const std::string path = dir / name;
        EXPECT_GT(RefuseEachAllocationInTurn(
                      [&] { return WritePrivateProfileString(section.c_str(), "key", value.c_str(), path.c_str()); },
                      [&](int done, bool refused) {
                          const bool present = refused ? c.before.has_value() : true;
                          const std::set<std::string> entries =
                              present ? std::set<std::string>{name} : std::set<std::string>{};
                          const std::string text = refused ? c.before.value_or("") : c.after;
                          return done == (refused ? 0 : 1) && DirectoryEntries(dir.path()) == entries &&
                                 ReadFile(path) == text;
                      },
                      [&] {
                          std::filesystem::remove(path);
                          if (c.before) WriteFile(path, *c.before);
                      }),
                  0);
    }
}

// A batch, and a section's removal, refused at any allocation leave the
// file as it was; met with none, they leave the new text. Each gives 0 when
// done and -1 when refused here.
TEST(OutOfMemory, ABatchFailsAndLeavesTheFileAsItWas) {
    const std::string section = "A section name longer than a short string";
    const std::string value = "a value longer than a short string";
    const ProfileEdit edits[] = {{section.c_str(), "key", value.c_str()},
                                 {"Another section name, long too", "new", value.c_str()},
                                 {section.c_str(), "other", "1"}};
    const struct {
        const char* label;
        std::function<int(const char*)> call;
        std::string after;
    } cases[] = {
        {"batch", [&](const char* path) { return static_cast<int>(WritePrivateProfileEdits(edits, 3, path)); },
         "[" + section + "]\r\nkey=" + value + "\r\n   other = 1\r\n[Another section name, long too]\r\n   new = " +
             value + "\r\n"},
        {"section removal",
         [&](const char* path) { return WritePrivateProfileString(section.c_str(), nullptr, nullptr, path) - 1; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string name = "a-profile-with-a-long-name.ini";
        const std::string path = dir / name;
        EXPECT_GT(RefuseEachAllocationInTurn([&] { return c.call(path.c_str()); },
                                             [&](int result, bool refused) {
                                                 return result == (refused ? -1 : 0) &&
                                                        ReadFile(path) == (refused ? kSample : c.after) &&
                                                        DirectoryEntries(dir.path()) == std::set<std::string>{name};
                                             },
                                             [&] { WriteFile(path, kSample); }),
                      0);
    }
}

}  // namespace
