// What a thread keeps from one operation to the next (its kept block, its
// composed-name memo, its last failure) changes no result: one thread
// running different operations on different files in turn gets what a fresh
// thread gets for each.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "profile/profile.h"
#include "test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// The files every step starts from, written afresh for each step.
const std::pair<const char*, std::string> kFiles[] = {
    {"a.ini", "[Version]\r\nNFS=2.1.0.1\r\nBASE=3\r\n[Other]\r\nK=v\r\n"},
    {"b.ini", "[V]\nX\nN=-12\n[W]\nY=1\x1a"},
    {"c.ini", ""},
    {"big.ini", "[Pad]\r\n" + std::string(3000, ';') + "\r\n[Version]\r\nNFS=9\r\n"},
};

// A step's result as text: its return value, the bytes it gave and its
// failure, then every file's bytes after it.
using Step = std::function<std::string(const std::string& dir)>;

std::string Bytes(const char* buffer, std::size_t length) { return std::string(buffer, length) + "|"; }

std::string Failure() {
    const char* const message = ProfileLastError();
    return message != nullptr ? message : "(none)";
}

std::vector<Step> Steps() {
    auto path = [](const std::string& dir, const char* name) { return dir + "/" + name; };
    return {
        [=](const std::string& dir) {
            char buffer[32] = {};
            const int n = GetPrivateProfileString("Version", "NFS", "def", buffer, sizeof buffer, path(dir, "a.ini").c_str());
            return std::to_string(n) + Bytes(buffer, sizeof buffer);
        },
        [=](const std::string& dir) {  // a key list, from a file with another line end
            char buffer[32] = {};
            const int n = GetPrivateProfileString("V", nullptr, "def", buffer, sizeof buffer, path(dir, "b.ini").c_str());
            return std::to_string(n) + Bytes(buffer, sizeof buffer);
        },
        [=](const std::string& dir) {  // a key line without "=": the default
            char buffer[8] = {};
            const std::int32_t n = GetPrivateProfileValue("V", "X", buffer, sizeof buffer, path(dir, "b.ini").c_str());
            return std::to_string(n);
        },
        [=](const std::string& dir) { return std::to_string(GetPrivateProfileInt("V", "N", 7, path(dir, "b.ini").c_str())); },
        [=](const std::string& dir) {  // a missing file, then the name refused
            char buffer[8] = {};
            const int n = GetPrivateProfileString("V", "N", "d", buffer, sizeof buffer, path(dir, "none.ini").c_str());
            const int refused = GetPrivateProfileString("V", "N", "d", buffer, sizeof buffer, (dir + "/").c_str());
            return std::to_string(n) + "," + std::to_string(refused) + Bytes(buffer, 2);
        },
        [=](const std::string& dir) {
            char buffer[64] = {};
            const int n = ReadPrivateProfileSection("Version", buffer, sizeof buffer, path(dir, "big.ini").c_str());
            return std::to_string(n) + Bytes(buffer, sizeof buffer);
        },
        [=](const std::string&) {  // the bare name, found through ETC
            char buffer[64] = {};
            const int n = ListPrivateProfileSections(buffer, sizeof buffer, "a.ini");
            return std::to_string(n) + Bytes(buffer, sizeof buffer);
        },
        [=](const std::string& dir) {  // an empty file gets its first section
            return std::to_string(WritePrivateProfileString("New", "K", "1", path(dir, "c.ini").c_str()));
        },
        [=](const std::string& dir) {  // a value replaced after the file's end-of-file mark
            return std::to_string(WritePrivateProfileString("W", "Y", "22", path(dir, "b.ini").c_str()));
        },
        [=](const std::string& dir) {
            return std::to_string(WritePrivateProfileString("Version", "BASE", nullptr, path(dir, "a.ini").c_str()));
        },
        [=](const std::string& dir) {
            return std::to_string(WritePrivateProfileString("Pad", nullptr, nullptr, path(dir, "big.ini").c_str()));
        },
        [=](const std::string& dir) {  // a removal with nothing to remove, in an empty file
            return std::to_string(WritePrivateProfileString("New", "K", nullptr, path(dir, "c.ini").c_str()));
        },
        [=](const std::string& dir) {
            const ProfileEdit edits[] = {{"Other", "K", nullptr}, {"Other", "L", "2"}, {"Version", "NFS", "3"}};
            return std::to_string(WritePrivateProfileEdits(edits, 3, path(dir, "a.ini").c_str()));
        },
        [=](const std::string& dir) {  // a refused edit
            return std::to_string(WritePrivateProfileString("V", "=", "1", path(dir, "b.ini").c_str()));
        },
    };
}

// Runs `step` on fresh files in `dir` and gives its result.
std::string RunStep(const Step& step, const std::string& dir) {
    for (const auto& [name, bytes] : kFiles) {
        WriteFile(dir + "/" + name, bytes);
    }
    // Appended piece by piece: g++ 12 at -O2 takes "\n" + std::string(...)
    // for an overlapping copy (-Wrestrict) where there is none.
    std::string result = step(dir);
    result.append(" failure ").append(Failure());
    for (const auto& [name, bytes] : kFiles) {
        result.append("\n").append(name).append(": ").append(ReadFile(dir + "/" + name));
    }
    return result;
}

TEST(ThreadState, OneThreadRunningEveryOperationInTurnGetsWhatAFreshThreadGets) {
    TempDir fresh;
    TempDir reused;
    const std::vector<Step> steps = Steps();
    std::vector<std::string> expected;
    {
        ScopedEnv etc("ETC", fresh.path());
        for (const Step& step : steps) {
            std::thread thread([&] { expected.push_back(RunStep(step, fresh.path())); });
            thread.join();
        }
    }
    ScopedEnv etc("ETC", reused.path());
    std::thread one([&] {
        // Twice over, so that the second round starts from all the first left.
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < steps.size(); ++i) {
                EXPECT_EQ(RunStep(steps[i], reused.path()), expected[i]) << "step " << i << ", round " << round;
            }
        }
    });
    one.join();
}

}  // namespace
