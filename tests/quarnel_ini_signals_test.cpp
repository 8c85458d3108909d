// quarnel-ini and the signals that may meet a rewrite: a file-size limit,
// and SIGINT, SIGTERM or SIGHUP sent while the new text is being written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "child_process.h"
#include "run_program.h"
#include "test_support.h"

namespace {

using testing_support::ChildProcess;
using testing_support::DirectoryEntries;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

void LimitFileSize() {
    const struct rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
}

// Over the file-size limit the write fails with its message and exit status
// 2, instead of SIGXFSZ killing the command with its temporary file left.
TEST(QuarnelIniSignals, AFileSizeLimitFailsTheWriteCleanly) {
    TempDir dir;
    const std::string text = "[a]\r\nk=v\r\n[b]\r\nx=" + std::string(8000, 'x') + "\r\n";
    WriteFile(dir / "big.ini", text);
    const testing_support::ProgramRun run =
        testing_support::RunProgram(QUARNEL_INI_BINARY, {"set", "big.ini", "a", "k", "w"}, {}, dir.path(), &LimitFileSize);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "quarnel-ini: big.ini: Error writeing to output file!: File too large\n");
    EXPECT_EQ(ReadFile(dir / "big.ini"), text);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"big.ini"});
}

// Starts `quarnel-ini set FILE a k w` in `cwd`.
ChildProcess StartSet(const std::string& cwd, const std::string& file) {
    return ChildProcess([&](const ChildProcess::Link&) {
        if (::chdir(cwd.c_str()) != 0) return 127;
        ::execl(QUARNEL_INI_BINARY, QUARNEL_INI_BINARY, "set", file.c_str(), "a", "k", "w", static_cast<char*>(nullptr));
        return 127;
    });
}

// Waits until an entry whose name begins with `prefix` is created in the
// directory `watch` reports on.
bool AwaitCreation(int watch, const std::string& prefix) {
    alignas(struct inotify_event) char events[4096];
    for (;;) {
        const ssize_t length = ::read(watch, events, sizeof events);
        if (length <= 0) return false;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
            if (event->len > 0 && std::strncmp(event->name, prefix.c_str(), prefix.size()) == 0) return true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
}

// The signal is sent as soon as the temporary file appears, while several
// megabytes are still to be written: the command ends by that signal, the
// file is whole (the old text, or the new when the signal came after the
// rename) and no temporary file is left.
TEST(QuarnelIniSignals, EndingSignalsRemoveTheTemporaryFile) {
    TempDir dir;
    const std::string text = "[a]\r\nk=v\r\n[b]\r\n" + std::string(8 << 20, ';') + "\r\n";
    WriteFile(dir / "big.ini", text);
    const std::string after = "[a]\r\nk=w\r\n[b]\r\n" + std::string(8 << 20, ';') + "\r\n";
    int midWrite = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
        ChildProcess child = StartSet(dir.path(), "big.ini");
        ASSERT_GT(child.pid(), 0);
        ASSERT_TRUE(AwaitCreation(watch, ".big.ini.~"));
        ::kill(child.pid(), signal);
        ASSERT_TRUE(child.Wait());
        const int status = child.status();
        ::close(watch);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
            midWrite += ReadFile(dir / "big.ini") == text;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0);  // done before the signal came
        }
        const std::string now = ReadFile(dir / "big.ini");
        EXPECT_TRUE(now == text || now == after);
        EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"big.ini"});
        WriteFile(dir / "big.ini", text);
    }
    std::printf("quarnel-ini: 3 signals sent during a rewrite, %d before its rename, 0 temporary files left\n",
                midWrite);
}

}  // namespace
