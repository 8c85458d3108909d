// Runs a built command as a user would, in a clean environment, and keeps its
// exit code, standard output and standard error apart.
#ifndef QUARNEL_TESTS_RUN_PROGRAM_H
#define QUARNEL_TESTS_RUN_PROGRAM_H

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_support.h"

namespace testing_support {

struct ProgramRun {
    int exitCode;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs `binary` with `args` in `cwd`, with ETC and the QUARNEL_DRIVE_
// variables removed from the environment and `env` added; `inChild`, when
// given, runs in the child just before the program starts (to set a limit).
inline ProgramRun RunProgram(const std::string& binary, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, const std::string& cwd,
                             void (*inChild)() = nullptr) {
    TempDir capture;
    const std::string outPath = capture / "out";
    const std::string errPath = capture / "err";
    ChildProcess program([&](const ChildProcess::Link&) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) return 127;
        ::unsetenv("ETC");
        for (char c = 'A'; c <= 'Z'; ++c) {
            ::unsetenv((std::string("QUARNEL_DRIVE_") + c).c_str());
        }
        for (const auto& [name, value] : env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        if (::chdir(cwd.c_str()) != 0) return 127;
        if (inChild != nullptr) inChild();
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        return 127;
    });
    const int exitCode = program.ExitCode();
    return {exitCode, ReadFile(outPath), ReadFile(errPath)};
}

}  // namespace testing_support

#endif  // QUARNEL_TESTS_RUN_PROGRAM_H
