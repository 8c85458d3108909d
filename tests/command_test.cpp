// The quarnel command end to end, through the built binary: its usage text,
// its exit codes, ETC, and the DOS path mapping on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

using Env = std::map<std::string, std::string>;

// The command's exit code, and what it wrote: its standard output followed
// by its standard error.
struct RunResult {
    int exitCode;
    std::string output;
};

// Runs the command in `cwd` with `args`, with ETC and the drive variables
// removed from the environment and `env` added.
RunResult RunQuarnel(const std::vector<std::string>& args, const Env& env, const std::string& cwd) {
    const testing_support::ProgramRun run = testing_support::RunProgram(QUARNEL_BINARY, args, env, cwd);
    return {run.exitCode, run.out + run.err};
}

const char kUsage[] =
    "         {BASE  |   }\n"
    "QUARNEL  {NFS   |   } version\n"
    "         {PROG  |   }\n"
    "          {NETBIOS   }\n";

TEST(Command, WritesTheUsageTextWhenAnArgumentIsMissing) {
    TempDir cwd;
    WriteFile(cwd / "orvane.ini", "[Version]\r\nNFS=2.1.0.0\r\n");
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"NFS"}, {"--help"}}) {
        const RunResult run = RunQuarnel(args, {}, cwd.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, kUsage);
    }
}

struct CommandCase {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
};

TEST(Command, TestsAgainstTheBuiltInDefaultWhenNothingIsConfigured) {
    TempDir cwd;  // no orvane.ini here, ETC unset
    const CommandCase cases[] = {
        {"equal", {"NFS", "2.1.0.0"}, 0},
        {"older request", {"NFS", "2.0.0.0"}, 0},
        {"newer request", {"NFS", "2.1.0.1"}, 1},
        {"position 2: 9 against 1", {"NFS", "1.9.9.9"}, 1},
        {"length differs", {"NFS", "2.1.1"}, 1},
        {"empty request", {"NFS", ""}, 1},
        {"third argument ignored", {"NFS", "2.1.0.0", "9.9.9.9"}, 0},
    };
    for (const auto& c : cases) {
        const RunResult run = RunQuarnel(c.args, {}, cwd.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.label;
        EXPECT_EQ(run.output, "") << c.label;
    }
}

TEST(Command, FindsTheFileThroughEtc) {
    TempDir root;
    const std::string profile = "[Version]\r\nNFS=2.2.0.0\r\nNETBIOS=3.0.0.0\r\nLONG=2.1.0.0.0.0.0\r\n";
    std::filesystem::create_directories(root / "cwd");
    std::filesystem::create_directories(root / "etc");
    WriteFile(root / "cwd/orvane.ini", "[Version]\r\nNFS=5.0.0.0\r\n");
    WriteFile(root / "etc/orvane.ini", profile);
    // A directory name long enough that ETC and the suffix pass 143 bytes,
    // and short enough, wherever the temporary directory is, that the
    // directory and file name stay within the library's 199 characters.
    const std::string base = root / "";
    const std::size_t rest = base.size() < 108 ? 170 - base.size() : 62;
    const std::string deep = base + std::string(rest - 61, 'd') + "/" + std::string(60, 'e');
    std::filesystem::create_directories(deep);
    WriteFile(deep + "/orvane.ini", profile);
    // An ETC of 203 characters: the command hands the library the bare name,
    // which applies no limit to ETC, as quarnel-ini's reads of it do not.
    const std::string longEtc = base + std::string(203 - base.size(), 'l');
    std::filesystem::create_directories(longEtc);
    WriteFile(longEtc + "/orvane.ini", profile);

    struct {
        const char* label;
        Env env;
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {"ETC unset: current directory", {}, {"NFS", "5.0.0.0"}, 0},
        {"ETC set", {{"ETC", root / "etc"}}, {"NFS", "2.2.0.0"}, 0},
        {"ETC empty: current directory", {{"ETC", ""}}, {"NFS", "5.0.0.0"}, 0},
        {"ETC set, newer request", {{"ETC", root / "etc"}}, {"NFS", "2.3.0.0"}, 1},
        {"key matched whole, case folded", {{"ETC", root / "etc"}}, {"netbios", "3.0.0.0"}, 0},
        {"a key that only begins another: the default", {{"ETC", root / "etc"}}, {"NET", "2.1.0.0"}, 0},
        {"a key that only begins another, newer request", {{"ETC", root / "etc"}}, {"NET", "3.0.0.0"}, 1},
        {"ETC ending in a separator", {{"ETC", root / "etc/"}}, {"NFS", "2.2.0.0"}, 0},
        {"ETC ending in a backslash", {{"ETC", root / "etc\\"}}, {"NFS", "2.2.0.0"}, 0},
        {"ETC longer than 132 characters is not cut", {{"ETC", deep}}, {"NFS", "2.2.0.0"}, 0},
        {"ETC of 203 characters is read like any other", {{"ETC", longEtc}}, {"NFS", "2.2.0.0"}, 0},
        {"value cut to 11 characters", {{"ETC", root / "etc"}}, {"LONG", "2.1.0.0.0.0"}, 0},
        {"missing key: the default", {{"ETC", root / "etc"}}, {"BASE", "2.1.0.0"}, 0},
        {"ETC naming no file: the default", {{"ETC", root / "none"}}, {"NFS", "2.1.0.0"}, 0},
        {"ETC with a stray colon: the default", {{"ETC", root / "etc:x"}}, {"NFS", "2.1.0.0"}, 0},
    };
    for (const auto& c : cases) {
        const RunResult run = RunQuarnel(c.args, c.env, root / "cwd");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.label;
        EXPECT_EQ(run.output, "") << c.label;
    }
}

// DOS path for the host directory `hostDir`, on the default drive mapping
// (every drive is the host root).
std::string AsDosPath(const std::string& hostDir) {
    std::string dos = "C:" + hostDir;
    for (char& c : dos) {
        if (c == '/') c = '\\';
    }
    return dos;
}

TEST(Command, MapsDosPathsOntoHostFiles) {
    TempDir root;
    std::filesystem::create_directories(root / "Net");
    WriteFile(root / "Net/ORVANE.INI", "[VERSION]\r\nNFS=2.4.0.0\r\n");  // as an old installer wrote it
    std::filesystem::create_directories(root / "drive/APPS");
    WriteFile(root / "drive/APPS/orvane.ini", "[Version]\r\nNFS=2.6.0.0\r\n");
    std::filesystem::create_directories(root / "cwd");

    struct {
        const char* label;
        Env env;
        const char* request;
    } cases[] = {
        {"drive on the host root, names folded", {{"ETC", AsDosPath(root / "NET")}}, "2.4.0.0"},
        {"mapped drive", {{"ETC", "q:\\apps"}, {"QUARNEL_DRIVE_Q", root / "drive"}}, "2.6.0.0"},
        {"mapped drive, doubled backslash", {{"ETC", "Q:\\APPS\\"}, {"QUARNEL_DRIVE_Q", root / "drive"}}, "2.6.0.0"},
        {"host path with backslash", {{"ETC", root / "net"}}, "2.4.0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunQuarnel({"NFS", c.request}, c.env, root / "cwd").exitCode, 0) << c.label;
        EXPECT_EQ(RunQuarnel({"NFS", "9.9.9.9"}, c.env, root / "cwd").exitCode, 1) << c.label;
    }
}

}  // namespace
