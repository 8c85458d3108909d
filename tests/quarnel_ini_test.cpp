// quarnel-ini end to end, through the built binary on temporary files: what
// each command prints or writes, its exit code, and its one-line messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_support.h"

namespace {

using testing_support::ProgramRun;
using testing_support::StampOf;
using testing_support::WriteAged;
using testing_support::TempDir;
using testing_support::WriteFile;

using Env = std::map<std::string, std::string>;

// Every run goes through this wrapper so that FILE operands are resolved against the given working
// directory, normally a fresh TempDir. The environment defaults to empty, so a case sees ETC or a
// QUARNEL_DRIVE_ variable only when it passes one.
ProgramRun RunIni(const std::vector<std::string>& args, const std::string& cwd, const Env& env = {}) {
    return testing_support::RunProgram(QUARNEL_INI_BINARY, args, env, cwd);
}

// Lines end in CR LF, as the library writes them.
const char kApp[] =
    "; the demo application\r\n"
    "[App]\r\n"
    "Name = demo \r\n"
    "Port=8080\r\n"
    "Zero=0\r\n"
    "Empty=\r\n"
    "Word=abc\r\n"
    "Big=70000\r\n"
    "NoEquals\r\n"
    "; Port=1\r\n"
    "# Port=2\r\n"
    "#Hash=1\r\n"
    "\r\n"
    "   Spaced Key = v\r\n"
    "=orphan\r\n"
    "[Empty]\r\n"
    "[Other]\r\n"
    "Name=other\r\n";

// One row of a read table: a label streamed into each failed expectation, the arguments after the
// binary, and the exact exit code and standard output expected. Each loop that uses it checks
// standard error itself, or leaves it unchecked.
struct ReadCase {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
};

// kApp is written once and every row reads that same file. Traced through the table, "Name = demo
// " prints "demo \n": the blank before the value goes and the one at its end stays. "NoEquals" is
// no key for get or getint, which print the DEFAULT, yet keys still lists it.
TEST(QuarnelIni, ReadsValuesIntegersAndKeyLists) {
    TempDir dir;
    WriteFile(dir / "app.ini", kApp);
    // Exit code 1 means the key was not found and there was no DEFAULT. Exit code 0 covers a found
    // key and a printed DEFAULT alike, so "Missing" with "d" exits 0 while "Missing" alone exits
    // 1.
    const ReadCase cases[] = {
        {"value, blank at its end kept", {"get", "app.ini", "App", "Name"}, 0, "demo \n"},
        {"names matched without regard to case", {"get", "app.ini", "app", "PORT"}, 0, "8080\n"},
        {"found and equal to DEFAULT", {"get", "app.ini", "App", "Port", "8080"}, 0, "8080\n"},
        {"empty value is found", {"get", "app.ini", "App", "Empty", "d"}, 0, "\n"},
        {"missing key", {"get", "app.ini", "App", "Missing"}, 1, ""},
        {"missing key, DEFAULT printed", {"get", "app.ini", "App", "Missing", "d"}, 0, "d\n"},
        {"key line without =", {"get", "app.ini", "App", "NoEquals", "d"}, 0, "d\n"},
        {"missing section", {"get", "app.ini", "None", "Name", "d"}, 0, "d\n"},
        {"a # line is a comment", {"get", "app.ini", "App", "#Hash"}, 1, ""},

        {"integer", {"getint", "app.ini", "App", "Port"}, 0, "8080\n"},
        {"0 is found, not taken for a default", {"getint", "app.ini", "App", "Zero"}, 0, "0\n"},
        {"0 found, DEFAULT 0", {"getint", "app.ini", "App", "Zero", "0"}, 0, "0\n"},
        {"past 16 bits", {"getint", "app.ini", "App", "Big"}, 0, "70000\n"},
        {"missing key", {"getint", "app.ini", "App", "Missing"}, 1, ""},
        {"missing key, DEFAULT printed as a number", {"getint", "app.ini", "App", "Missing", "+05"}, 0, "5\n"},
        {"missing key, DEFAULT 0", {"getint", "app.ini", "App", "Missing", "0"}, 0, "0\n"},
        {"key line without =", {"getint", "app.ini", "App", "NoEquals", "-7"}, 0, "-7\n"},

        // Comments, the blank line and "=orphan" are left out; blanks around
        // names are not printed.
        {"key list", {"keys", "app.ini", "app"}, 0, "Name\nPort\nZero\nEmpty\nWord\nBig\nNoEquals\nSpaced Key\n"},
        {"section without keys", {"keys", "app.ini", "Empty"}, 0, ""},
        {"last section", {"keys", "app.ini", "Other"}, 0, "Name\n"},
        {"missing section", {"keys", "app.ini", "None"}, 1, ""},
    };
    // Rows run in table order against the one unchanged file. The label streamed after each
    // expectation names the row that failed, because the loop body is the same for all of them.
    for (const auto& c : cases) {
        const ProgramRun run = RunIni(c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.label;
        EXPECT_EQ(run.out, c.out) << c.label;
        EXPECT_EQ(run.err, "") << c.label;
    }
}

// sections prints each header's name in file order, the same for CR LF and
// LF lines; a file without headers, a missing one too, is not found.
TEST(QuarnelIni, ListsSections) {
    // Each row is written to s.ini twice, once as given with LF ends and once through WithCrLf.
    // Both runs must give the same output, which shows that the line ends play no part in finding
    // headers.
    TempDir dir;
    const struct {
        const char* label;
        std::string file;  // lines end in LF here; each case runs with CR LF too
        int exitCode;
        std::string out;
    } cases[] = {
        {"no header", "; [Comment]\nk=v\n", 1, ""},
        {"one", "[App]\nName=demo\n", 0, "App\n"},
        {"several, in file order", "[B]\nk=1\n[A]\n\n[C]\nk=[D]\n", 0, "B\nA\nC\n"},
        {"indented header", "\t [In]\nk=v\n", 0, "In\n"},
        {"comment lines are not headers", "; [No]\n  ;[Nor]\n[Yes] ; remark\n", 0, "Yes\n"},
    };
    // The outer loop takes the rows and the inner one the two line-end forms. s.ini is overwritten
    // before every run, so no run sees the text of an earlier one.
    for (const auto& c : cases) {
        for (const bool crlf : {false, true}) {
            WriteFile(dir / "s.ini", crlf ? testing_support::WithCrLf(c.file) : c.file);
            const ProgramRun run = RunIni({"sections", "s.ini"}, dir.path());
            EXPECT_EQ(run.exitCode, c.exitCode) << c.label << (crlf ? ", CR LF" : ", LF");
            EXPECT_EQ(run.out, c.out) << c.label << (crlf ? ", CR LF" : ", LF");
            EXPECT_EQ(run.err, "") << c.label;
        }
    }
    // A missing FILE is no empty list. It exits 3 with the one-line message, unlike the
    // header-less file above, which exits 1 and says nothing.
    const ProgramRun missing = RunIni({"sections", "none.ini"}, dir.path());
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "quarnel-ini: none.ini: no such file\n");

    // A host path's list comes whole; with --dos, a list longer than the
    // largest buffer is a failure, not a cut list.
    std::string many;
    // Names run from Section1000 to Section4999, so each one is 11 characters long. That is 44000
    // bytes before any separator, already past the 32766-byte limit named below.
    std::string names;
    for (int i = 0; i < 4000; ++i) {
        many += "[Section" + std::to_string(1000 + i) + "]\r\n";
        names += "Section" + std::to_string(1000 + i) + "\n";
    }
    WriteFile(dir / "many.ini", many);
    // Without --dos the list is expected whole, all 4000 names in file order.
    const ProgramRun whole = RunIni({"sections", "many.ini"}, dir.path());
    EXPECT_EQ(whole.exitCode, 0);
    // EXPECT_TRUE on == is used rather than EXPECT_EQ, so that a failure prints one short line and
    // not two strings of some 48000 bytes each.
    EXPECT_TRUE(whole.out == names) << "not the 4000 names in order";
    // The same file through the --dos route must fail with exit code 2 and print nothing at all. A
    // list cut at the buffer's size must never be printed.
    const ProgramRun tooMany = RunIni({"sections", "--dos", "many.ini"}, dir.path());
    EXPECT_EQ(tooMany.exitCode, 2);
    EXPECT_EQ(tooMany.out, "");
    EXPECT_EQ(tooMany.err, "quarnel-ini: many.ini: the list of sections is longer than 32766 bytes\n");
}

// A name printed by keys reads back with get.
TEST(QuarnelIni, ListedNamesReadBack) {
    // The "   Spaced Key = v" line of kApp is the one under test. keys drops the leading blanks
    // and the blank before "=", and get must then find the key by exactly that printed name.
    TempDir dir;
    WriteFile(dir / "app.ini", kApp);
    const ProgramRun keys = RunIni({"keys", "app.ini", "App"}, dir.path());
    ASSERT_EQ(keys.exitCode, 0);
    const std::string name = "Spaced Key";
    // ASSERT is used so that the get below runs only when keys did list the name followed by a
    // line end.
    ASSERT_NE(keys.out.find(name + "\n"), std::string::npos);
    const ProgramRun get = RunIni({"get", "app.ini", "App", name}, dir.path());
    EXPECT_EQ(get.exitCode, 0);
    EXPECT_EQ(get.out, "v\n");
}

// With --dos, FILE reaches the C interface as given: DOS paths, drives, ETC
// and ".INI".
TEST(QuarnelIni, TakesDosNamesWithDos) {
    // Each of the three files names its own place in From, so the printed value shows which file
    // was opened. The drive file is spelled Conf/APP.INI, so a lower-case DOS path can reach it
    // only through case folding.
    TempDir root;
    std::filesystem::create_directories(root / "drive/Conf");
    WriteFile(root / "drive/Conf/APP.INI", "[App]\r\nFrom=drive\r\n");
    std::filesystem::create_directories(root / "etc");
    WriteFile(root / "etc/app.ini", "[App]\r\nFrom=etc\r\n");
    std::filesystem::create_directories(root / "cwd");
    WriteFile(root / "cwd/app.ini", "[App]\r\nFrom=cwd\r\n");
    // The env values come from std::filesystem::path objects and are converted to strings in the
    // map.
    const struct {
        const char* label;
        std::string file;
        Env env;
        std::string out;
    } cases[] = {
        {"bare name, ETC unset: current directory", "app.ini", {}, "cwd\n"},
        {"bare name, ETC set", "app.ini", {{"ETC", root / "etc"}}, "etc\n"},
        {"bare name, ETC empty: current directory", "app.ini", {{"ETC", ""}}, "cwd\n"},
        {"no dot: .INI added", "app", {}, "cwd\n"},
        {"DOS path on a mapped drive, case folded", "q:\\conf\\app.ini", {{"QUARNEL_DRIVE_Q", root / "drive"}},
         "drive\n"},
        {"host path", root / "etc/app.ini", {{"ETC", root / "cwd"}}, "etc\n"},
    };
    for (const auto& c : cases) {
        // Every row runs in root/cwd. That directory holds just app.ini, so "app" with ".INI"
        // added can reach only that file.
        const ProgramRun run = RunIni({"get", "--dos", c.file, "App", "From"}, root / "cwd", c.env);
        EXPECT_EQ(run.exitCode, 0) << c.label;
        EXPECT_EQ(run.out, c.out) << c.label;
    }
}

// FILE is the host path as given: no ETC, no ".INI", no drive, no case
// folding; "-" is standard input. With --dos the same names are DOS names.
TEST(QuarnelIni, TakesFileAsTheHostPathGiven) {
    // Each file's From value names the file itself, so a wrong lookup prints a wrong name. cwd
    // holds app, app.INI, conf.INI, app.ini and app:1.ini, so that every rewriting of a name that
    // --dos would apply leads to a different file.
    TempDir root;
    std::filesystem::create_directories(root / "cwd");
    std::filesystem::create_directories(root / "etc");
    const std::string cwd = root / "cwd";
    WriteFile(root / "cwd/app", "[App]\nFrom=app\n");
    WriteFile(root / "cwd/app.INI", "[App]\nFrom=app.INI\n");
    WriteFile(root / "cwd/conf.INI", "[App]\nFrom=conf.INI\n");
    WriteFile(root / "cwd/app.ini", "[App]\nFrom=cwd\n");
    WriteFile(root / "cwd/app:1.ini", "[App]\nFrom=colon\n");
    WriteFile(root / "etc/app.ini", "[App]\nFrom=etc\n");
    // ETC is set for every row here. The "bare name" row must still read cwd, which shows that ETC
    // does not apply without --dos.
    const Env etc{{"ETC", root / "etc"}};
    // This is the system-independent text that the error of every exit-3 row ends with.
    const std::string missing = "no such file";
    const struct {
        const char* label;
        std::string file;
        int exitCode;
        std::string out;  // or, for exit code 3, nothing and the message
    } cases[] = {
        {"a name without a dot, no .INI added", "app", 0, "app\n"},
        {"a missing name without a dot, not found with .INI", "conf", 3, ""},
        {"a bare name, ETC set: the current directory", "app.ini", 0, "cwd\n"},
        {"a leading /: the host root, not ETC", root / "etc/app.ini", 0, "etc\n"},
        {"a : in the name", "app:1.ini", 0, "colon\n"},
        {"a drive letter is part of the name", "c:app.ini", 3, ""},
        {"a name differing only in case", "APP.ini", 3, ""},
        {"a directory on the way missing", "none/app.ini", 3, ""},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunIni({"get", c.file, "App", "From"}, cwd, etc);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.label;
        EXPECT_EQ(run.out, c.out) << c.label;
        // The expected message is built from c.file, so the error names FILE just as it was typed,
        // an absolute path included.
        EXPECT_EQ(run.err, c.exitCode == 3 ? "quarnel-ini: " + c.file + ": " + missing + "\n" : "") << c.label;
    }
    // The same names with --dos: ETC, ".INI" and the case of the letters.
    EXPECT_EQ(RunIni({"get", "--dos", "conf", "App", "From"}, cwd).out, "conf.INI\n");
    EXPECT_EQ(RunIni({"get", "--dos", "app.ini", "App", "From"}, cwd, etc).out, "etc\n");

    // A name whose only separator is its first is at the host root: only
    // root may make one there.
    if (::geteuid() == 0) {
        const std::string top = "/quarnel-ini-test-" + std::to_string(::getpid()) + ".ini";
        WriteFile(top, "[App]\nFrom=root\n");
        const ProgramRun run = RunIni({"get", top, "App", "From"}, cwd, etc);
        // The file is removed right after the run and before any expectation, so it is gone
        // whatever the outcome.
        std::filesystem::remove(top);
        EXPECT_EQ(run.out, "root\n");
    }

    // Written where named: "q:probe.ini" in the current directory, a new
    // file with LF line ends (with --dos, CR LF as the C interface writes).
    EXPECT_EQ(RunIni({"set", "q:probe.ini", "S", "k", "v"}, cwd).exitCode, 0);
    EXPECT_EQ(testing_support::ReadFile(root / "cwd/q:probe.ini"), "[S]\nk=v\n");
    // With --dos, "new" gains ".INI", and the new file is written with CR LF and the "   k = v"
    // key spelling.
    EXPECT_EQ(RunIni({"set", "--dos", "new", "S", "k", "v"}, cwd).exitCode, 0);
    EXPECT_EQ(testing_support::ReadFile(root / "cwd/new.INI"), "[S]\r\n   k = v\r\n");
    // An existing file keeps its own line ends and the spelling of its key
    // lines.
    WriteFile(root / "cwd/crlf.ini", "[S]\r\nk=1\r\n");
    EXPECT_EQ(RunIni({"set", "crlf.ini", "S", "j", "2"}, cwd).exitCode, 0);
    EXPECT_EQ(testing_support::ReadFile(root / "cwd/crlf.ini"), "[S]\r\nk=1\r\nj=2\r\n");

    // "-" is standard input, for every command that reads, with --dos too.
    const std::string ini = std::string("'") + QUARNEL_INI_BINARY + "'";
    // Four pipelines are joined by &&, so the first failure stops the script with its exit code.
    // The last one feeds empty input through ":", so get finds nothing and prints "fallback". The
    // expected output is the four results in order.
    const std::string script = "printf '[S]\\nk=in\\n' | " + ini + " get - S k && printf '[A]\\n[B]\\n' | " + ini +
                               " sections --dos - && printf '[S]\\nk=1\\n' | " + ini + " section --sh - S && : | " +
                               ini + " get - S k fallback";
    // sh -c runs in cwd with an empty environment, like the direct runs above.
    const ProgramRun piped = testing_support::RunProgram("/bin/sh", {"-c", script}, {}, cwd);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, "in\nA\nB\nk='1'\nfallback\n");
    EXPECT_EQ(piped.err, "");
}

// A DEFAULT printed is what was asked for: exit code 0. A missing file is
// told apart from a missing key: said on standard error, exit code 3, the
// DEFAULT printed all the same. With --dos a missing file reads as before.
TEST(QuarnelIni, TellsAMissingFileFromAMissingKey) {
    // The table mixes found, defaulted and missing-file cases against one app.ini. none.ini never
    // exists, and the checks after the loop confirm that nothing created it.
    TempDir dir;
    WriteFile(dir / "app.ini", "[S]\nk=v\n");
    const std::string noFile = "quarnel-ini: none.ini: no such file\n";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    } cases[] = {
        {{"get", "app.ini", "S", "none"}, 1, "", ""},
        {{"get", "app.ini", "S", "none", "d"}, 0, "d\n", ""},
        {{"get", "app.ini", "None", "k", "d"}, 0, "d\n", ""},
        {{"getint", "app.ini", "S", "none", "7"}, 0, "7\n", ""},
        {{"get", "none.ini", "S", "k"}, 3, "", noFile},
        {{"get", "none.ini", "S", "k", "d"}, 3, "d\n", noFile},
        {{"getint", "none.ini", "S", "k", "7"}, 3, "7\n", noFile},
        {{"keys", "none.ini", "S"}, 3, "", noFile},
        {{"keys", "app.ini", "None"}, 1, "", ""},
        {{"get", "--dos", "none.ini", "S", "k"}, 1, "", ""},
        {{"get", "--dos", "none.ini", "S", "k", "d"}, 0, "d\n", ""},
        {{"sections", "--dos", "none.ini"}, 1, "", ""},
        // Nothing to remove from a missing file: done, and no file made.
        {{"delete", "none.ini", "S", "k"}, 0, "", ""},
        {{"delete", "none.ini", "S"}, 0, "", ""},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunIni(c.args, dir.path());
        // PrintToString renders the argument vector as the label, because these rows carry no
        // label field.
        const std::string label = testing::PrintToString(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << label;
        EXPECT_EQ(run.out, c.out) << label;
        EXPECT_EQ(run.err, c.err) << label;
    }
    // The two deletes on none.ini above exit 0. This check confirms that they did not create the
    // file on the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "none.ini"));
}

// --wait sets how long a writer waits for the file's lock: while another
// process holds it for a few seconds, --wait 0 fails at once (the default
// wait would outlast the holder) and a longer wait outlasts it.
TEST(QuarnelIni, WaitsForTheLockAsLongAsAsked) {
    // The pipe serves as a readiness signal. The child writes its one byte only after flock has
    // taken the exclusive lock, so the set runs below cannot start before the lock is held.
    TempDir dir;
    WriteFile(dir / "app.ini", "[S]\nk=1\n");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child opens the file read-only, which is enough for flock. It holds the lock for three
    // seconds, and its exit closes the descriptor and releases the lock. Any failed step exits 1
    // without writing.
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open((dir / "app.ini").c_str(), O_RDONLY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1) ::_exit(1);
        ::sleep(3);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // "--wait=0" must give up at once with exit 2. The message is compared only as a prefix,
    // through rfind at position 0, and the file must keep k=1.
    const ProgramRun refused = RunIni({"set", "--wait=0", "app.ini", "S", "k", "2"}, dir.path());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err.rfind("quarnel-ini: app.ini: file is locked by another process", 0), 0u) << refused.err;
    EXPECT_EQ(testing_support::ReadFile(dir / "app.ini"), "[S]\nk=1\n");
    // "--wait 60" gives the value as a separate argument. It waits out the child's three seconds
    // and then writes k=2.
    const ProgramRun waited = RunIni({"set", "--wait", "60", "app.ini", "S", "k", "2"}, dir.path());
    EXPECT_EQ(waited.exitCode, 0) << waited.err;
    EXPECT_EQ(testing_support::ReadFile(dir / "app.ini"), "[S]\nk=2\n");
    // A status of 0 shows that the child really did take the lock, so the refusal above was caused
    // by the lock and nothing else.
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(status, 0);
}

// Values come out whole, at the first buffer's edges and far past the
// 16-bit sizes of the older calls.
TEST(QuarnelIni, PrintsLongValuesWhole) {
    TempDir dir;
    // The lengths sit on both sides of 255 and 256, at 32766, and well past 65535, where a 16-bit
    // size would wrap.
    for (const std::size_t length : {254u, 255u, 256u, 1000u, 32766u, 100000u}) {
        std::string value;
        // The value cycles through 'a' to 'z', so a dropped or repeated block shifts the letters.
        // At i = 27, for example, the byte is 'b'.
        for (std::size_t i = 0; i < length; ++i) value += static_cast<char>('a' + i % 26);
        // "Next=1" follows the value, so a read that ran past the value's line end would change
        // the output.
        WriteFile(dir / "long.ini", "[S]\r\nK=" + value + "\r\nNext=1\r\n");
        const ProgramRun run = RunIni({"get", "long.ini", "S", "K"}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << length;
        EXPECT_EQ(run.out, value + "\n") << length;
        EXPECT_EQ(run.err, "") << length;
    }
}

// getint prints the integer a value is, whole, or fails naming the key and
// the text: never a part of the text, never a number wrapped.
TEST(QuarnelIni, GetIntTakesOnlyAWholeInteger) {
    // Every row passes "5" as DEFAULT, and a refused value must still exit 2 instead of falling
    // back to it. The value was found, so DEFAULT does not apply.
    TempDir dir;
    const struct {
        const char* value;
        const char* out;  // null: refused
    } cases[] = {
        {"40000", "40000"},
        {"65535", "65535"},
        {"-12", "-12"},
        {"+7", "7"},
        {"0", "0"},
        {"007", "7"},
        {"\t 5 \t", "5"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", nullptr},
        {"-9223372036854775809", nullptr},
        {"99999999999999999999", nullptr},
        {"example.org", nullptr},
        {"8080abc", nullptr},
        {"1 2", nullptr},
        {"0x10", nullptr},
        {"1.5", nullptr},
        {"-", nullptr},
        {"+-1", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "n.ini", std::string("[N]\nPort=") + c.value + "\n");
        const ProgramRun run = RunIni({"getint", "n.ini", "N", "Port", "5"}, dir.path());
        if (c.out != nullptr) {
            EXPECT_EQ(run.exitCode, 0) << c.value;
            EXPECT_EQ(run.out, std::string(c.out) + "\n") << c.value;
            EXPECT_EQ(run.err, "") << c.value;
        } else {
            EXPECT_EQ(run.exitCode, 2) << c.value;
            EXPECT_EQ(run.out, "") << c.value;
            // The message names the key and quotes the whole value, with no cut.
            EXPECT_EQ(run.err, std::string("quarnel-ini: n.ini: the value of Port is not an integer: \"") + c.value +
                                   "\"\n");
        }
    }
}

// A script's session: each step's exit code, and the file's bytes after it.
TEST(QuarnelIni, SetsAndDeletesKeys) {
    // The steps share one app.ini, so each expected file is the previous one with that step's
    // change applied. Order matters.
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        std::string file;
    } steps[] = {
        // A new file is a Linux one: LF line ends.
        {{"set", "app.ini", "App", "Name", "demo"}, "[App]\nName=demo\n"},
        // Matched without regard to case: the key keeps its spelling.
        {{"set", "app.ini", "app", "NAME", "other"}, "[App]\nName=other\n"},
        {{"set", "app.ini", "App", "Port", "-5"}, "[App]\nName=other\nPort=-5\n"},
        // A new section goes at the end, after the last line end.
        {{"set", "app.ini", "Other", "X", ""}, "[App]\nName=other\nPort=-5\n[Other]\nX=\n"},
        {{"delete", "app.ini", "App", "Name"}, "[App]\nPort=-5\n[Other]\nX=\n"},
        // Nothing to remove is done all the same.
        {{"delete", "app.ini", "App", "Name"}, "[App]\nPort=-5\n[Other]\nX=\n"},
    };
    // Every step, a no-op included, must print nothing and exit 0. The file bytes are compared in
    // full after each one.
    for (const auto& step : steps) {
        const ProgramRun run = RunIni(step.args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << step.file;
        EXPECT_EQ(run.out, "") << step.file;
        EXPECT_EQ(run.err, "") << step.file;
        EXPECT_EQ(testing_support::ReadFile(dir / "app.ini"), step.file);
    }
    // After the session, reads must agree with the bytes: Port reads back as -5, the empty X
    // counts as found, and only Port is left in App.
    EXPECT_EQ(RunIni({"getint", "app.ini", "App", "Port"}, dir.path()).out, "-5\n");
    EXPECT_EQ(RunIni({"get", "app.ini", "Other", "X"}, dir.path()).exitCode, 0);
    EXPECT_EQ(RunIni({"keys", "app.ini", "App"}, dir.path()).out, "Port\n");

    // A key delete on a file that does not exist succeeds without creating it.
    const ProgramRun nothing = RunIni({"delete", "none.ini", "App", "Name"}, dir.path());
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.ini"));
}

// A key set into a file is spelled as its section's key lines are, else as
// the file's, "KEY=VALUE" where the file has none; merge adds them alike.
TEST(QuarnelIni, AddsKeysInTheFilesOwnSpelling) {
    // kSpellingCases pairs each start text with the bytes expected after "new=1" is added to
    // sections a and c. The same expected bytes must come out of two separate sets and out of a
    // single merge.
    TempDir dir;
    for (const testing_support::SpellingCase& c : testing_support::kSpellingCases) {
        // SCOPED_TRACE attaches the start text to every failure inside this iteration.
        SCOPED_TRACE(c.start);
        WriteFile(dir / "p.ini", c.start);
        EXPECT_EQ(RunIni({"set", "p.ini", "a", "new", "1"}, dir.path()).exitCode, 0);
        EXPECT_EQ(RunIni({"set", "p.ini", "c", "new", "1"}, dir.path()).exitCode, 0);
        EXPECT_EQ(testing_support::ReadFile(dir / "p.ini"), c.expected);
        // p.ini is reset to the start text so that the merge starts from the same bytes as the two
        // sets did.
        WriteFile(dir / "p.ini", c.start);
        WriteFile(dir / "patch.ini", "[a]\nnew=1\n[c]\nnew=1\n");
        EXPECT_EQ(RunIni({"merge", "p.ini", "patch.ini"}, dir.path()).exitCode, 0);
        EXPECT_EQ(testing_support::ReadFile(dir / "p.ini"), c.expected);
    }
}

// Several keys at once, and whole sections removed: each step's file.
TEST(QuarnelIni, SetsSeveralKeysAtOnceAndDeletesSections) {
    TempDir dir;
    // Port and Host are already in App, with a comment between them and a blank line before [Db].
    WriteFile(dir / "app.ini", "[App]\r\nPort=80\r\n; the host\r\nHost=a\r\n\r\n[Db]\r\nUser=x\r\n");
    const struct {
        std::vector<std::string> args;
        std::string file;
    } steps[] = {
        {{"set", "app.ini", "App", "Host", "b", "Port", "8080", "Mode", "fast"},
         "[App]\r\nPort=8080\r\n; the host\r\nHost=b\r\n\r\nMode=fast\r\n[Db]\r\nUser=x\r\n"},
        {{"delete", "app.ini", "app"}, "[Db]\r\nUser=x\r\n"},
        // Nothing to remove is done all the same.
        {{"delete", "app.ini", "App"}, "[Db]\r\nUser=x\r\n"},
        {{"set", "app.ini", "New", "a", "1", "b", "2"}, "[Db]\r\nUser=x\r\n[New]\r\na=1\r\nb=2\r\n"},
    };
    for (const auto& step : steps) {
        const ProgramRun run = RunIni(step.args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << step.file;
        // Concatenating out and err checks that both are empty with a single expectation.
        EXPECT_EQ(run.out + run.err, "") << step.file;
        EXPECT_EQ(testing_support::ReadFile(dir / "app.ini"), step.file);
    }
    EXPECT_EQ(RunIni({"delete", "none.ini", "App"}, dir.path()).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.ini"));
}

// section prints what get gives for each key, from one read; --sh prints it
// so that eval in a POSIX shell sets exactly those values and runs nothing.
TEST(QuarnelIni, PrintsASectionForReadingAndForEval) {
    TempDir dir;
    // The value holds a single quote, command substitution in both forms, double quotes with a
    // variable, a backslash, semicolons, a tab and a glob. Any evaluation of it would either
    // change the printed value or create pwned.
    const std::string hostile = "it's $(touch pwned) `touch pwned` \"$HOME\" \\ ; touch pwned; '' \t*";
    // "name=second" repeats Name in another case, and "[Last]\r\nk=1" ends with no line end at
    // all.
    WriteFile(dir / "app.ini", "[App]\r\nName = demo \r\nEmpty=\r\nname=second\r\n; c=1\r\nNoEq\r\nEvil=" + hostile +
                                   "\r\nx.y=1\r\n9lives=1\r\n_ok=1\r\n[Other]\r\n[Last]\r\nk=1");
    const ProgramRun plain = RunIni({"section", "app.ini", "app"}, dir.path());
    EXPECT_EQ(plain.exitCode, 0);
    // Plain output gives each key once, with the first value, as get would. The repeated name, the
    // comment and NoEq are left out, while x.y and 9lives stay.
    EXPECT_EQ(plain.out, "Name=demo \nEmpty=\nEvil=" + hostile + "\nx.y=1\n9lives=1\n_ok=1\n");
    EXPECT_EQ(plain.err, "");

    const ProgramRun shell = RunIni({"section", "--sh", "app.ini", "App"}, dir.path());
    EXPECT_EQ(shell.exitCode, 0);
    // With --sh, keys that cannot be shell variable names are dropped, and the dropped ones are
    // listed on standard error, in file order.
    EXPECT_EQ(shell.err, "quarnel-ini: app.ini: keys left out, not shell names: x.y, 9lives\n");
    // The eval captures only standard output, because 2>/dev/null discards the note. "|| exit 9"
    // turns a failing eval into a distinct exit code. printf puts "|" after each value, so an
    // empty Empty shows up as "||".
    const std::string script = std::string("eval \"$('") + QUARNEL_INI_BINARY +
                               "' section --sh app.ini App 2>/dev/null)\" || exit 9; "
                               "printf '%s|' \"$Name\" \"$Empty\" \"$Evil\" \"$_ok\"";
    const ProgramRun eval = testing_support::RunProgram("/bin/sh", {"-c", script}, {}, dir.path());
    EXPECT_EQ(eval.exitCode, 0);
    EXPECT_EQ(eval.out, "demo ||" + hostile + "|1|");
    EXPECT_EQ(eval.err, "");
    // If any part of the value had run as a command, pwned would now exist in the working
    // directory.
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    // A section with no keys prints nothing and still exits 0, whereas a missing section exits 1.
    EXPECT_EQ(RunIni({"section", "app.ini", "Other"}, dir.path()).out, "");
    EXPECT_EQ(RunIni({"section", "app.ini", "Other"}, dir.path()).exitCode, 0);
    // The last key is read even though its line has no line end.
    EXPECT_EQ(RunIni({"section", "app.ini", "Last"}, dir.path()).out, "k=1\n");
    const ProgramRun noSection = RunIni({"section", "app.ini", "None"}, dir.path());
    EXPECT_EQ(noSection.exitCode, 1);
    EXPECT_EQ(noSection.out + noSection.err, "");
    const ProgramRun noFile = RunIni({"section", "--sh", "none.ini", "App"}, dir.path());
    EXPECT_EQ(noFile.exitCode, 3);
    EXPECT_EQ(noFile.out, "");
    EXPECT_EQ(noFile.err, "quarnel-ini: none.ini: no such file\n");
}

// merge sets every key of its input in one rewrite, keeping the file's line
// ends and byte order mark; input it cannot read changes nothing.
TEST(QuarnelIni, MergesAnInputOrRefusesItByLine) {
    TempDir dir;
    // The file starts with a UTF-8 byte order mark and a comment, and it uses CR LF throughout.
    const std::string before = "\xEF\xBB\xBF; settings\r\n[App]\r\nPort = 80\r\nHost=a\r\n[Db]\r\nUser=x\r\n";
    WriteFile(dir / "app.ini", before);
    // The patch uses LF, a lower-case section and key, a name and value padded with blanks, a
    // blank line, and a new section whose header carries a "; new" remark.
    WriteFile(dir / "patch.ini", "; from the installer\n[app]\nport=8080\n  new key =  spaced value \n\n[Cache] ; new\nsize=1\n");
    const ProgramRun run = RunIni({"merge", "app.ini", "patch.ini"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out + run.err, "");
    // Port keeps its own "Port = " spelling and gets only the new value. "new key" loses its
    // leading blanks and the blank before its value but keeps the trailing one. Cache is appended
    // with CR LF, and the header remark is dropped.
    const std::string after = "\xEF\xBB\xBF; settings\r\n[App]\r\nPort = 8080\r\nHost=a\r\n   new key = spaced value \r\n"
                              "[Db]\r\nUser=x\r\n[Cache]\r\n   size = 1\r\n";
    EXPECT_EQ(testing_support::ReadFile(dir / "app.ini"), after);

    // Each refusal names the input's line number and the rule it broke. The loop checks that
    // app.ini still holds the merged text from above.
    const struct {
        std::string input;
        std::string err;
    } refusals[] = {
        {"[App]\nPort=1\nHost\n", "line 3: neither a key with \"=\", a section's header nor a comment"},
        {"Port=1\n[App]\n", "line 1: a key before the first section's header"},
        {"[App]\r\n[Db\r\n", "line 2: a section's header without \"]\""},
        {"[]\n", "line 1: a section's header with an empty name"},
        {"[App] Port=1\n", "line 1: text after a section's header"},
        {"[App]\n = 1\n", "line 2: a key with an empty name"},
        {"[App]\nk=a\rb\n", "line 2: holds a CR that does not end the line"},
        {std::string("[App]\nk=a\0b\n", 12), "line 2: holds a NUL byte"},
    };
    for (const auto& r : refusals) {
        WriteFile(dir / "bad.ini", r.input);
        const ProgramRun refused = RunIni({"merge", "app.ini", "bad.ini"}, dir.path());
        EXPECT_EQ(refused.exitCode, 2) << r.err;
        EXPECT_EQ(refused.err, "quarnel-ini: bad.ini: " + r.err + "; app.ini is unchanged\n");
        EXPECT_EQ(testing_support::ReadFile(dir / "app.ini"), after);
    }

    // Standard input, with or without "-"; an input without keys writes
    // nothing.
    const std::string script = std::string("printf '[Db]\\nUser = y\\n' | '") + QUARNEL_INI_BINARY +
                               "' merge app.ini && printf '; nothing\\n' | '" + QUARNEL_INI_BINARY +
                               "' merge new.ini -";
    const ProgramRun piped = testing_support::RunProgram("/bin/sh", {"-c", script}, {}, dir.path());
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    // "User = y" from standard input replaces User in the existing Db section, spelled "User=y"
    // with CR LF, like the file.
    EXPECT_NE(testing_support::ReadFile(dir / "app.ini").find("[Db]\r\nUser=y\r\n"), std::string::npos);
    // An input with no keys must not create new.ini.
    EXPECT_FALSE(std::filesystem::exists(dir / "new.ini"));
}

// A refused write names the failure and leaves the file as it was.
TEST(QuarnelIni, RefusedWritesLeaveTheFile) {
    TempDir dir;
    const std::string text = "[App]\r\nPort=8080\r\n";
    WriteFile(dir / "app.ini", text);
    // ro.ini is made read-only for everyone, so opening it for output fails with the system's
    // Permission denied.
    WriteFile(dir / "ro.ini", text);
    std::filesystem::permissions(dir / "ro.ini", std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"set", "ro.ini", "App", "Port", "1"}, "ro.ini: can't open output file: Permission denied"},
        {{"delete", "ro.ini", "App", "Port"}, "ro.ini: can't open output file: Permission denied"},
        {{"set", "app.ini", "App", "Port", "1\n[Evil]"}, "set: VALUE holds a line end"},
        {{"set", "app.ini", "App", "Port\r", "1"}, "set: KEY holds a line end"},
        {{"delete", "app.ini", "App\n", "Port"}, "delete: SECTION holds a line end"},
        {{"set", "nodir/app.ini", "App", "Port", "1"}, "nodir/app.ini: can't open output file: No such file or directory"},
        // Names a file cannot carry: they would not read back as written.
        {{"set", "app.ini", "App", " Port", "1"}, "set: KEY begins with a blank"},
        {{"set", "app.ini", "App", "\tPort", "1"}, "set: KEY begins with a blank"},
        {{"set", "app.ini", "App", ";c", "1"}, "set: KEY begins with \";\", which starts a comment"},
        {{"set", "app.ini", "App", "#c", "1"}, "set: KEY begins with \"#\", which starts a comment"},
        {{"set", "app.ini", "App", "[k", "1"}, "set: KEY begins with \"[\", which starts a section"},
        {{"set", "app.ini", "App", "a=b", "1"}, "set: KEY holds \"=\", which ends a key's name"},
        {{"delete", "app.ini", "App", "=b"}, "delete: KEY holds \"=\", which ends a key's name"},
        {{"set", "app.ini", "A]B", "Port", "1"}, "set: SECTION holds \"]\", which ends a section's name"},
        {{"delete", "app.ini", "App]", "Port"}, "delete: SECTION holds \"]\", which ends a section's name"},
        {{"delete", "app.ini", "App]"}, "delete: SECTION holds \"]\", which ends a section's name"},
        {{"delete", "app.ini", "App\r"}, "delete: SECTION holds a line end"},
        // The pairs after the first are named by their number.
        {{"set", "app.ini", "App", "Port", "1", "Name", "a\nb"}, "set: VALUE 2 holds a line end"},
        {{"set", "app.ini", "App", "Port", "1", "Name", "x", ";c", "1"},
         "set: KEY 3 begins with \";\", which starts a comment"},
        {{"set", "app.ini", "App", "Port", "1", "", "x"}, "set: KEY 2 is empty"},
        {{"set", "app.ini", "", "Port", "1"}, "set: SECTION is empty"},
        // Values a read would give back without their first bytes.
        {{"set", "app.ini", "App", "Port", " 1"}, "set: VALUE begins with a blank, which a read drops"},
        {{"set", "app.ini", "App", "Port", "1", "Name", "\tx"}, "set: VALUE 2 begins with a blank, which a read drops"},
        {{"set", "app.ini", "App", "Port", "\x01x"}, "set: VALUE begins with a control byte, which a read drops"},
        {{"delete", "app.ini", "App", ""}, "delete: KEY is empty"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunIni(c.args, dir.path());
        EXPECT_EQ(run.exitCode, 2) << c.err;
        EXPECT_EQ(run.out, "") << c.err;
        EXPECT_EQ(run.err, "quarnel-ini: " + c.err + "\n");
    }
    // After every refusal both files still hold the original text byte for byte.
    EXPECT_EQ(testing_support::ReadFile(dir / "app.ini"), text);
    EXPECT_EQ(testing_support::ReadFile(dir / "ro.ini"), text);
}

// A failure says why (the system's reason) and, when the name was mapped,
// where: the host file tried. A symbolic link that leads to itself fails the
// same for every user.
TEST(QuarnelIni, SaysWhyAndWhereAFileFailed) {
    TempDir dir;
    std::filesystem::create_directories(dir / "drive/conf");
    // The link points to its own name, so open fails with the loop error whoever runs the test.
    // Permissions cannot change that, unlike in the read-only case.
    std::filesystem::create_symlink("loop.ini", dir / "drive/conf/loop.ini");
    std::filesystem::create_directory(dir / "dir.ini");
    // The FIFO gives one entry that is neither a regular file nor a directory.
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    // This is the host file that the mapped DOS names below resolve to. It appears in the messages
    // both as the mapped target and, later, as a FILE given directly.
    const std::string host = dir / "drive/conf/loop.ini";
    // Drive Q is mapped to dir/drive for every row.
    const Env drive{{"QUARNEL_DRIVE_Q", dir / "drive"}};
    const std::string loop = "Too many levels of symbolic links";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"get", "--dos", "Q:\\CONF\\LOOP.INI", "S", "k"},
         "Q:\\CONF\\LOOP.INI: can't open input file: " + loop + " (host file " + host + ")"},
        {{"set", "--dos", "q:\\conf\\loop", "S", "k", "v"},
         "q:\\conf\\loop: can't open output file: " + loop + " (host file " + host + ")"},
        // A host path as given is not repeated; a link that leads nowhere
        // is no missing file.
        {{"getint", host, "S", "k"}, host + ": can't open input file: " + loop},
        // An entry that is no file is not a missing one.
        {{"get", "dir.ini", "S", "k", "d"}, "dir.ini: can't open input file: Is a directory"},
        {{"keys", "dir.ini", "S"}, "dir.ini: can't open input file: Is a directory"},
        {{"section", "fifo.ini", "S"}, "fifo.ini: can't open input file: Operation not permitted"},
        {{"sections", "fifo.ini"}, "fifo.ini: can't open input file: Operation not permitted"},
        {{"getint", "fifo.ini", "S", "k"}, "fifo.ini: can't open input file: Operation not permitted"},
        {{"set", host, "S", "k", "v"}, host + ": can't open output file: " + loop},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunIni(c.args, dir.path(), drive);
        EXPECT_EQ(run.exitCode, 2) << c.err;
        EXPECT_EQ(run.out, "") << c.err;
        EXPECT_EQ(run.err, "quarnel-ini: " + c.err + "\n");
    }
}

// merge reads no more than it must: a bad first line ends it at once, and an
// input past 16 MiB, however it goes on, is refused; the file stays as it
// was. Endless inputs are cut off by the reader, never read to their end.
TEST(QuarnelIni, MergeRefusesEndlessAndOversizedInput) {
    TempDir dir;
    const std::string text = "[App]\r\nPort=8080\r\n";
    WriteFile(dir / "app.ini", text);
    const std::string ini = std::string("'") + QUARNEL_INI_BINARY + "'";
    // A comment of n bytes in all, its LF included.
    const auto comment = [](long n) {
        return "{ printf ';'; head -c " + std::to_string(n - 2) + " /dev/zero | tr '\\0' a; printf '\\n'; }";
    };
    // The limit is 16 MiB, 16777216 bytes. The last two rows are one byte over it and exactly at
    // it.
    const long limit = 16L * 1024 * 1024;
    const struct {
        std::string script;
        int exitCode;
        std::string err;
    } cases[] = {
        {ini + " merge app.ini /dev/zero", 2, "/dev/zero: line 1: holds a NUL byte"},
        {"yes | " + ini + " merge app.ini", 2, "standard input: line 1: neither a key with \"=\", a section's header nor a comment"},
        {"{ printf '[App]\\n'; yes \"k=$(head -c 1000 /dev/zero | tr '\\0' v)\"; } | " + ini + " merge app.ini", 2,
         "standard input: larger than 16 MiB"},
        {"tr '\\0' a < /dev/zero | " + ini + " merge app.ini", 2, "standard input: larger than 16 MiB"},
        {comment(limit + 1) + " | " + ini + " merge app.ini", 2, "standard input: larger than 16 MiB"},
        {comment(limit) + " | " + ini + " merge app.ini", 0, ""},
    };
    for (const auto& c : cases) {
        const ProgramRun run = testing_support::RunProgram("/bin/sh", {"-c", c.script}, {}, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.script;
        // The error must end with "; app.ini is unchanged", and the file check confirms that for
        // every row.
        EXPECT_EQ(run.err, c.err.empty() ? "" : "quarnel-ini: " + c.err + "; app.ini is unchanged\n") << c.script;
        EXPECT_EQ(testing_support::ReadFile(dir / "app.ini"), text);
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The macro is set when the build uses AddressSanitizer or ThreadSanitizer. GCC reports this
// through __SANITIZE_* macros and Clang through __has_feature, so both are checked.
#define QUARNEL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUARNEL_TEST_SANITIZED 1
#endif
#endif

// Memory refused is a failure like any other: exit status 2 and the reason,
// the file as it was, never an abort. The keys of 16 MiB of input need more
// than the address space left to the command.
TEST(QuarnelIni, MemoryRefusedEndsACommandWithTheReason) {
#if defined(QUARNEL_TEST_SANITIZED)
    // Under the 60000 limit below, the sanitizer runtime itself would fail. The result would then
    // say nothing about the command.
    GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit leaves";
#endif
    TempDir dir;
    const std::string text = "[App]\r\nPort=8080\r\n";
    WriteFile(dir / "app.ini", text);
    // ulimit -v applies to the shell and everything it starts, the binary included. The 16000000
    // bytes are 4000000 "k=v\n" lines, under the 16777216-byte input limit, so memory runs out
    // before the size check does.
    const std::string script = std::string("ulimit -v 60000 && { printf '[App]\\n'; yes k=v | head -c 16000000; } | '") +
                               QUARNEL_INI_BINARY + "' merge app.ini";
    const ProgramRun run = testing_support::RunProgram("/bin/sh", {"-c", script}, {}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    // The failure must be the one-line reason, naming app.ini, with exit 2 and no abort, and the
    // file must be untouched.
    EXPECT_EQ(run.err, "quarnel-ini: app.ini: not enough memory\n");
    EXPECT_EQ(testing_support::ReadFile(dir / "app.ini"), text);
}

TEST(QuarnelIni, NamesUsageErrorsAndFailuresOnOneLine) {
    TempDir dir;
    WriteFile(dir / "app.ini", kApp);
    // A 200-character name breaks the DOS route's rule that the path must be under 200 characters.
    const std::string longName(200, 'n');
    // Every row must exit 2 with no output and exactly one line on standard error. The loop adds
    // the "quarnel-ini: " prefix to each expected text.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "no command given (see quarnel-ini --help)"},
        {{"frob", "app.ini"}, "unknown command frob (see quarnel-ini --help)"},
        {{"get", "app.ini", "App"}, "get takes [--all] [--dos] FILE SECTION KEY [DEFAULT] (see quarnel-ini --help)"},
        {{"getint", "app.ini", "App", "Port", "1", "2"},
         "getint takes [--dos] FILE SECTION KEY [DEFAULT] (see quarnel-ini --help)"},
        {{"keys", "app.ini", "App", "Port"}, "keys takes [--dos] FILE SECTION (see quarnel-ini --help)"},
        {{"sections"}, "sections takes [--dos] FILE (see quarnel-ini --help)"},
        {{"sections", "app.ini", "App"}, "sections takes [--dos] FILE (see quarnel-ini --help)"},
        {{"set", "app.ini", "App", "Port"}, "set takes [--if-value OLD | --if-absent] [--check] [--diff] [--json] [--changed-exit] [--wait SECONDS] [--dos] FILE SECTION KEY VALUE [KEY VALUE]... (see quarnel-ini --help)"},
        {{"set", "app.ini", "App", "Port", "1", "Name"},
         "set takes [--if-value OLD | --if-absent] [--check] [--diff] [--json] [--changed-exit] [--wait SECONDS] [--dos] FILE SECTION KEY VALUE [KEY VALUE]... (see quarnel-ini --help)"},
        {{"delete", "app.ini"}, "delete takes [--check] [--diff] [--json] [--changed-exit] [--wait SECONDS] [--dos] FILE SECTION [KEY] (see quarnel-ini --help)"},
        {{"delete", "app.ini", "App", "Port", "x"}, "delete takes [--check] [--diff] [--json] [--changed-exit] [--wait SECONDS] [--dos] FILE SECTION [KEY] (see quarnel-ini --help)"},
        {{"section", "app.ini"}, "section takes [--sh] [--dos] FILE SECTION (see quarnel-ini --help)"},
        {{"section", "--csh", "app.ini", "App"},
         "section: unknown option --csh; section takes [--sh] [--dos] FILE SECTION (see quarnel-ini --help)"},
        {{"section", "--sh", "app.ini", ""}, "section: SECTION is empty"},
        {{"merge"}, "merge takes [--check] [--diff] [--json] [--changed-exit] [--wait SECONDS] [--dos] FILE [INPUT] (see quarnel-ini --help)"},
        {{"merge", "app.ini", "none.ini"}, "none.ini: cannot be read: No such file or directory"},
        {{"set", "app.ini", "App", "", "1"}, "set: KEY is empty"},
        {{"delete", "app.ini", "", "Port"}, "delete: SECTION is empty"},
        {{"set", "--dos", "conf/", "App", "Port", "1"}, "conf/: Invalid INI filename!"},
        {{"get", "app.ini", "", "Port"}, "get: SECTION is empty"},
        {{"getint", "app.ini", "App", ""}, "getint: KEY is empty"},
        {{"getint", "app.ini", "App", "Port", "x"}, "getint: DEFAULT is not a 64-bit integer: x"},
        {{"getint", "app.ini", "App", "Port", "9223372036854775808"},
         "getint: DEFAULT is not a 64-bit integer: 9223372036854775808"},
        {{"getint", "app.ini", "App", "Port", "-"}, "getint: DEFAULT is not a 64-bit integer: -"},
        // The library's own messages for DOS names, after the file they
        // concern.
        {{"get", "--dos", "conf/", "App", "Port"}, "conf/: Invalid INI filename!"},
        {{"keys", "--dos", "conf\\", "App"}, "conf\\: Invalid INI filename!"},
        {{"sections", "--dos", "conf/"}, "conf/: Invalid INI filename!"},
        {{"getint", "--dos", longName, "App", "Port"},
         longName + ": Path + filename must total less than 200 characters!"},
        // Host paths: what open(2) says.
        {{"set", "conf/", "App", "Port", "1"}, "conf/: can't open output file: No such file or directory"},
        // Standard input is read, never rewritten; --wait is not the DOS
        // names' wait.
        {{"set", "-", "App", "Port", "1"},
         "set: FILE is -, standard input, which set cannot rewrite; write ./- for a file of that name"},
        {{"merge", "-"}, "merge: FILE is -, standard input, which merge cannot rewrite; write ./- for a file of that name"},
        {{"delete", "--dos", "--wait=1", "app.ini", "App"},
         "delete: --wait is for host paths, not with --dos (which waits 10 seconds)"},
        {{"set", "--wait", "x", "app.ini", "App", "Port", "1"}, "set: --wait takes SECONDS, a number from 0 to 86400: x"},
        {{"set", "--wait=86400.001", "app.ini", "App", "Port", "1"},
         "set: --wait takes SECONDS, a number from 0 to 86400: 86400.001"},
        {{"set", "--wait=-1", "app.ini", "App", "Port", "1"}, "set: --wait takes SECONDS, a number from 0 to 86400: -1"},
        {{"set", "--wait=.5", "app.ini", "App", "Port", "1"}, "set: --wait takes SECONDS, a number from 0 to 86400: .5"},
        {{"set", "--wait"}, "set: --wait takes a value; set takes [--if-value OLD | --if-absent] [--check] [--diff] [--json] [--changed-exit] [--wait SECONDS] [--dos] FILE SECTION KEY VALUE [KEY VALUE]... (see quarnel-ini --help)"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunIni(c.args, dir.path());
        EXPECT_EQ(run.exitCode, 2) << c.err;
        EXPECT_EQ(run.out, "") << c.err;
        EXPECT_EQ(run.err, "quarnel-ini: " + c.err + "\n");
    }
}

// Options follow the command's name and come before its operands, as
// getopt_long takes them: the first operand or "--" ends them, so operands
// that begin with "-" stand as given; options of another command, unknown
// ones and values given to an option without one are usage errors.
TEST(QuarnelIni, TakesOptionsBeforeOperandsAsTheShellDoes) {
    TempDir dir;
    WriteFile(dir / "app.ini", "[S]\nk=v\n");
    // "-dash.ini" starts with "-", so it can be reached only after "--" or, in other positions, as
    // an operand.
    WriteFile(dir / "-dash.ini", "[S]\nk=dash\n");
    const std::string section = "section takes [--sh] [--dos] FILE SECTION (see quarnel-ini --help)";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;  // after "quarnel-ini: "
    } cases[] = {
        {{"get", "--", "app.ini", "S", "k"}, 0, "v\n", ""},
        {{"get", "--", "-dash.ini", "S", "k"}, 0, "dash\n", ""},
        {{"get", "app.ini", "S", "none", "-5"}, 0, "-5\n", ""},
        {{"get", "app.ini", "S", "none", "--"}, 0, "--\n", ""},
        {{"section", "--sh", "--", "app.ini", "S"}, 0, "k='v'\n", ""},
        {{"section", "--s", "app.ini", "S"}, 0, "k='v'\n", ""},
        {{"section", "app.ini", "S", "--sh"}, 2, "", section},
        {{"get", "--default=5", "app.ini", "S", "none"}, 2, "",
         "get: unknown option --default=5; get takes [--all] [--dos] FILE SECTION KEY [DEFAULT] (see quarnel-ini --help)"},
        {{"get", "-dash.ini", "S", "k"}, 2, "",
         "get: unknown option -d; get takes [--all] [--dos] FILE SECTION KEY [DEFAULT] (see quarnel-ini --help)"},
        {{"keys", "--sh", "app.ini", "S"}, 2, "",
         "keys: unknown option --sh; keys takes [--dos] FILE SECTION (see quarnel-ini --help)"},
        {{"section", "--sh=yes", "app.ini", "S"}, 2, "", "section: --sh takes no value; " + section},
        {{"section", "-hx", "app.ini", "S"}, 2, "", "section: unknown option -x; " + section},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunIni(c.args, dir.path());
        const std::string label = testing::PrintToString(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << label;
        EXPECT_EQ(run.out, c.out) << label;
        EXPECT_EQ(run.err, c.err.empty() ? "" : "quarnel-ini: " + c.err + "\n") << label;
    }
    // A VALUE that begins with "-" is set as given.
    EXPECT_EQ(RunIni({"set", "app.ini", "S", "k", "-v"}, dir.path()).exitCode, 0);
    EXPECT_EQ(RunIni({"get", "app.ini", "S", "k"}, dir.path()).out, "-v\n");
    // "--help" after a command's name still prints the general usage and exits 0.
    const ProgramRun help = RunIni({"set", "--help"}, dir.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: quarnel-ini COMMAND", 0), 0u);
}

// bash completion, as bash runs it: the function sees the words typed
// (COMP_WORDS, COMP_CWORD) and offers commands, options, files, and the
// sections and keys quarnel-ini lists from the FILE typed, quoted for the
// shell and never expanded.
TEST(QuarnelIni, CompletesCommandsFilesSectionsAndKeys) {
    TempDir dir;
    // The third section's name is a command substitution. If completion expanded any name, pwned
    // would appear, which is checked after the loop.
    WriteFile(dir / "app.ini", "[Server]\nHost=a\nPort=1\n[Sea View]\nx=1\n[$(touch pwned)]\nk=1\n");
    WriteFile(dir / "apple.txt", "");
    const struct {
        std::vector<std::string> words;  // after quarnel-ini; the last is completed
        std::string offered;             // COMPREPLY, one a line, sorted
    } cases[] = {
        {{"se"}, "section\nsections\nset\n"},
        {{"--v"}, "--version\n"},
        {{"get", "ap"}, "app.ini\napple.txt\n"},
        {{"get", "app.ini", "Se"}, "Sea\\ View\nServer\n"},
        {{"get", "app.ini", "Server", ""}, "Host\nPort\n"},
        {{"get", "app.ini", "server", "P"}, "Port\n"},
        {{"get", "app.ini", "Sea\\ View", ""}, "x\n"},
        {{"get", "app.ini", "'Sea View'", ""}, "x\n"},
        {{"get", "app.ini", "Server", "Host", ""}, ""},
        {{"set", "--wait", "5", "--", "app.ini", "Server", "Host", "b", "P"}, "Port\n"},
        {{"set", "app.ini", "Server", "Host", ""}, ""},
        {{"section", "--"}, "--dos\n--help\n--sh\n"},
        {{"set", "--"}, "--changed-exit\n--check\n--diff\n--dos\n--help\n--if-absent\n--if-value\n--json\n--wait\n"},
        {{"set", "--if-value", "1", "app.ini", "Server", ""}, "Host\nPort\n"},
        {{"get", "--a"}, "--all\n"},
        {{"ex"}, "exists\n"},
        {{"exists", "app.ini", "Server", ""}, "Host\nPort\n"},
        {{"set", "--w"}, "--wait\n"},
        {{"set", "--wait", ""}, ""},
        {{"merge", "app.ini", "app"}, "app.ini\napple.txt\n"},
        {{"sections", "app.ini", ""}, ""},
        {{"get", "none.ini", ""}, ""},
        {{"get", "app.ini", "\\$"}, "\\$\\(touch\\ pwned\\)\n"},
        {{"d"}, "delete\ndump\n"},
        {{"dump", "--"}, "--help\n--json\n--prefix\n--sh\n"},
        {{"dump", "--sh", "--prefix", ""}, ""},
        {{"dump", "--sh", "--prefix", "p", "app"}, "app.ini\napple.txt\n"},
        {{"check", "app.ini", ""}, ""},
    };
    for (const auto& c : cases) {
        // The binary becomes COMP_WORDS[0]. The adjacent string literals join only because
        // QUARNEL_INI_BINARY is itself a string literal.
        std::string words = "'" QUARNEL_INI_BINARY "'";
        for (const std::string& word : c.words) {
            std::string quoted;
            // Each ' in a word is written as '\'' inside single quotes, so the array holds the
            // word exactly as typed, quotes and backslashes included.
            for (const char ch : word) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
            words += " '" + quoted + "'";
        }
        // COMP_CWORD is set to the last index, so the last word is the one completed. An empty
        // COMPREPLY is tested first, because printf with no arguments would still print one blank
        // line.
        const std::string script = "source '" QUARNEL_INI_COMPLETION "' && COMP_WORDS=(" + words +
                                   ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _quarnel_ini && "
                                   "{ ((${#COMPREPLY[@]} == 0)) || printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort; }";
        const ProgramRun run = testing_support::RunProgram("/bin/bash", {"-c", script}, {}, dir.path());
        const std::string label = testing::PrintToString(c.words);
        EXPECT_EQ(run.exitCode, 0) << label << run.err;
        EXPECT_EQ(run.out, c.offered) << label;
        EXPECT_EQ(run.err, "") << label;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

// Each write command with --changed-exit: 5 when the bytes change, 0 when
// they stay, and then the file is not written at all; --check computes the
// same and never writes.
TEST(QuarnelIni, WritesOnlyChangesAndTellsThemApartOnRequest) {
    // Each row starts from these bytes. After says what the file must hold once the row's command
    // has written it.
    const std::string before = "[S]\nk = 1\n[T]\nj=2\n";
    const struct {
        std::vector<std::string> args;  // FILE is f.ini; merge reads in.ini
        int exitCode;
        std::string after;
    } rows[] = {
        {{"set", "f.ini", "S", "k", "1"}, 0, before},
        {{"set", "f.ini", "s", "K", "1", "k", "1"}, 0, before},
        {{"set", "f.ini", "S", "k", "2"}, 5, "[S]\nk = 2\n[T]\nj=2\n"},
        {{"delete", "f.ini", "S", "x"}, 0, before},
        {{"delete", "f.ini", "U"}, 0, before},
        {{"delete", "f.ini", "T"}, 5, "[S]\nk = 1\n"},
        {{"merge", "f.ini", "in.ini"}, 0, before},
    };
    // Every row is run both without and with --check. Inserting --check at position 1 puts it
    // ahead of --changed-exit.
    for (const bool check : {false, true}) {
        for (const auto& row : rows) {
            std::vector<std::string> args = row.args;
            args.insert(args.begin() + 1, "--changed-exit");
            if (check) {
                args.insert(args.begin() + 1, "--check");
            }
            SCOPED_TRACE(testing::PrintToString(args));
            // Each row gets a fresh directory, so no row sees another's writes.
            TempDir dir;
            // The stamp returned when the file was written is compared after the run. That shows
            // an unchanged file was not even rewritten, and a changed one was.
            const auto stamp = WriteAged(dir / "f.ini", before);
            WriteFile(dir / "in.ini", "[T]\nj=2\n");
            const ProgramRun run = RunIni(args, dir.path());
            EXPECT_EQ(run.exitCode, row.exitCode);
            EXPECT_EQ(run.out + run.err, "");
            // For example, "set S k 2" without --check is written, and its after differs from
            // before. With --check, the same row exits 5 and leaves both the bytes and the stamp
            // as they were.
            const bool written = !check && row.after != before;
            EXPECT_EQ(testing_support::ReadFile(dir / "f.ini"), written ? row.after : before);
            EXPECT_EQ(StampOf(dir / "f.ini") != stamp, written);
            // Without the option a change is done, 0.
            args.erase(std::find(args.begin(), args.end(), "--changed-exit"));
            WriteAged(dir / "f.ini", before);
            EXPECT_EQ(RunIni(args, dir.path()).exitCode, 0);
        }
    }
    // --check on a file that does not exist exits 0 here and creates nothing.
    TempDir dir;
    EXPECT_EQ(RunIni({"set", "--check", "new.ini", "S", "k", "v"}, dir.path()).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "new.ini"));
}

TEST(QuarnelIni, SetsUnderAConditionAndTellsExistence) {
    // "bare" is a line without "=". exists does not count it as a key, and --if-absent treats it
    // as absent.
    const std::string before = "[S]\nk=1\nbare\n";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string after;
        std::string err;
    } rows[] = {
        {{"set", "--if-value", "1", "f.ini", "S", "k", "2"}, 0, "[S]\nk=2\nbare\n", ""},
        {{"set", "--if-value", "2", "f.ini", "S", "k", "3"}, 4, before,
         "quarnel-ini: f.ini: the value of k is not \"2\"; nothing was changed\n"},
        {{"set", "--if-value=", "f.ini", "S", "new", "3"}, 4, before,
         "quarnel-ini: f.ini: the value of new is not \"\"; nothing was changed\n"},
        {{"set", "--if-absent", "f.ini", "S", "j", "3"}, 0, "[S]\nk=1\nbare\nj=3\n", ""},
        {{"set", "--if-absent", "f.ini", "S", "bare", "3"}, 0, "[S]\nk=1\nbare=3\n", ""},
        {{"set", "--if-absent", "f.ini", "S", "j", "3", "k", "3"}, 4, before,
         "quarnel-ini: f.ini: k has a value; nothing was changed\n"},
        {{"set", "--if-value", "1", "--dos", "f.ini", "S", "k", "2"}, 0, "[S]\nk=2\nbare\n", ""},
        {{"set", "--if-absent", "--dos", "f.ini", "S", "k", "2"}, 4, before,
         "quarnel-ini: f.ini: k has a value; nothing was changed\n"},
        {{"set", "--if-value", "1", "--if-absent", "f.ini", "S", "k", "2"}, 2, before,
         "quarnel-ini: set: one condition at a time: --if-value OLD or --if-absent\n"},
        {{"set", "--check", "--dos", "f.ini", "S", "k", "2"}, 2, before,
         "quarnel-ini: set: --check, --diff, --json and --changed-exit are for host paths, not with --dos\n"},
        {{"exists", "f.ini", "s"}, 0, before, ""},
        {{"exists", "f.ini", "S", "K"}, 0, before, ""},
        {{"exists", "f.ini", "S", "bare"}, 1, before, ""},
        {{"exists", "f.ini", "T"}, 1, before, ""},
        {{"exists", "--dos", "f.ini", "T"}, 1, before, ""},
        {{"exists", "--dos", "f.ini", "S", "k"}, 0, before, ""},
        {{"exists", "none.ini", "S", "k"}, 3, before, "quarnel-ini: none.ini: no such file\n"},
        {{"exists", "none.ini", "S"}, 3, before, "quarnel-ini: none.ini: no such file\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        TempDir dir;
        WriteFile(dir / "f.ini", before);
        const ProgramRun run = RunIni(row.args, dir.path());
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(testing_support::ReadFile(dir / "f.ini"), row.after);
    }
}

TEST(QuarnelIni, GetsEveryValueOfARepeatedKey) {
    TempDir dir;
    // The fixture has four k-like lines in S. The "k=1" line counts, the bare "k" does not, "K = 2
    // " matches regardless of case and keeps its trailing blank, and ";k=3" is a comment. T's k=4
    // is in another section.
    WriteFile(dir / "f.ini", "[S]\nk=1\nk\nK = 2 \n;k=3\n[T]\nk=4\n");
    const ReadCase cases[] = {
        {"all", {"get", "--all", "f.ini", "s", "k"}, 0, "1\n2 \n"},
        {"none", {"get", "--all", "f.ini", "T", "j"}, 1, ""},
        {"no section", {"get", "--all", "f.ini", "U", "k"}, 1, ""},
        {"no file", {"get", "--all", "none.ini", "S", "k"}, 3, ""},
        {"no DEFAULT", {"get", "--all", "f.ini", "S", "k", "0"}, 2, ""},
    };
    for (const ReadCase& c : cases) {
        const ProgramRun run = RunIni(c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.label;
        EXPECT_EQ(run.out, c.out) << c.label;
    }
}

// --diff is a unified diff patch(1) applies; --json one object that a JSON
// parser takes, whatever bytes the values hold.
TEST(QuarnelIni, ShowsAChangeAsADiffAndAsJson) {
    // The test is skipped when either tool is missing, since the results cannot be checked without
    // them.
    if (::access("/usr/bin/patch", X_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0) {
        GTEST_SKIP() << "needs /usr/bin/patch and /usr/bin/python3";
    }
    // Thirty lines, k0=0 to k29=29, with CR LF. In the "hunks apart" row, k1, k15 and k28 are far
    // enough apart for the diff to need separate hunks.
    std::string many;
    for (int i = 0; i < 30; ++i) {
        many.append("k").append(std::to_string(i)).append("=").append(std::to_string(i)).append("\r\n");
    }
    const struct {
        const char* label;
        std::string before;  // empty: no file
        std::vector<std::string> args;
    } rows[] = {
        {"one value", "[S]\nk=1\nj=2\n", {"set", "f.ini", "S", "k", "2"}},
        {"a new file", "", {"set", "f.ini", "S", "k", "2"}},
        {"an unended last line", "[S]\nk=1", {"set", "f.ini", "S", "k", "2", "j", "3"}},
        {"hunks apart", "[S]\r\n" + many, {"set", "f.ini", "S", "k1", "x", "k28", "y", "k15", "z"}},
        {"a section removed", "[S]\n" + many + "[T]\nj=1\n", {"delete", "f.ini", "S"}},
        {"odd bytes", "[S]\nk=1\n", {"set", "f.ini", "S", "k", "\"\\\x01\x7f\xff\xc3\xa9\xed\xa0\x80\xf0\x9f\x99\x82"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir dir;
        // An empty before means the file is not created, so the diff adds a whole new file.
        if (!row.before.empty()) {
            WriteFile(dir / "f.ini", row.before);
        }
        std::vector<std::string> args = row.args;
        // --check --diff must print a diff that starts with the f.ini headers and must leave the
        // file as it was.
        args.insert(args.begin() + 1, {"--check", "--diff"});
        const ProgramRun diff = RunIni(args, dir.path());
        ASSERT_EQ(diff.exitCode, 0) << diff.err;
        EXPECT_EQ(diff.out.rfind("--- f.ini\n+++ f.ini\n@@ -", 0), 0U) << diff.out;
        EXPECT_EQ(testing_support::ReadFile(dir / "f.ini"), row.before);
        WriteFile(dir / "change.diff", diff.out);
        // Positions 1 and 2 held --check and --diff. Replacing them with --json, without --check,
        // makes this run actually write the file.
        args.erase(args.begin() + 1, args.begin() + 3);
        args.insert(args.begin() + 1, "--json");
        const ProgramRun json = RunIni(args, dir.path());
        ASSERT_EQ(json.exitCode, 0) << json.err;
        WriteFile(dir / "change.json", json.out);
        const ProgramRun parsed = testing_support::RunProgram(
            "/bin/sh", {"-c", "/usr/bin/python3 -m json.tool change.json >/dev/null"}, {}, dir.path());
        // json.tool only parses the file here. An exit code of 0 means the output, including the
        // row with odd bytes, is one valid JSON document.
        EXPECT_EQ(parsed.exitCode, 0) << json.out << parsed.err;
        EXPECT_NE(json.out.find("\"changed\":true"), std::string::npos) << json.out;
        // The diff, applied to the text before, gives the text written.
        const std::string after = testing_support::ReadFile(dir / "f.ini");
        // The text before is restored, an empty file for the new-file row, and patch must turn it
        // into exactly the bytes the --json run wrote.
        WriteFile(dir / "f.ini", row.before);
        const ProgramRun patched =
            testing_support::RunProgram("/bin/sh", {"-c", "/usr/bin/patch -s f.ini < change.diff"}, {}, dir.path());
        EXPECT_EQ(patched.exitCode, 0) << patched.out << patched.err;
        EXPECT_EQ(testing_support::ReadFile(dir / "f.ini"), after);
    }
    // What the values are, escaped: the old value read, the new one, null
    // where there is none; bytes of no UTF-8 sequence as \u00XX.
    TempDir dir;
    WriteFile(dir / "f.ini", "[S]\nk=a\"b\\c\td\n");
    // j is absent but k has a value, so --if-absent fails with exit 4 and nothing is written.
    const ProgramRun json =
        RunIni({"set", "--json", "--if-absent", "f.ini", "S", "j", "\xe9\xc3\xa9\x01", "k", "x"}, dir.path());
    EXPECT_EQ(json.exitCode, 4);
    // Both edits are listed. j has null for old and new, while k has its current value as both,
    // since it stays. The quote, backslash and tab in that value are escaped.
    EXPECT_EQ(json.out,
              "{\"file\":\"f.ini\",\"changed\":false,\"check\":false,\"condition_met\":false,\"edits\":["
              "{\"section\":\"S\",\"key\":\"j\",\"old\":null,\"new\":null},"
              "{\"section\":\"S\",\"key\":\"k\",\"old\":\"a\\\"b\\\\c\\td\",\"new\":\"a\\\"b\\\\c\\td\"}]}\n");
    // A whole-section delete has a null key and null values.
    const ProgramRun removal = RunIni({"delete", "--json", "f.ini", "S"}, dir.path());
    EXPECT_EQ(removal.out, "{\"file\":\"f.ini\",\"changed\":true,\"check\":false,\"condition_met\":true,\"edits\":["
                           "{\"section\":\"S\",\"key\":null,\"old\":null,\"new\":null}]}\n");
    const ProgramRun set = RunIni({"set", "--json", "f.ini", "S", "j", "\xe9\xc3\xa9\x01"}, dir.path());
    EXPECT_NE(set.out.find("\"new\":\"\\u00e9\xc3\xa9\\u0001\""), std::string::npos) << set.out;
}

TEST(QuarnelIni, AnswersHelpAndVersion) {
    TempDir dir;
    // "-h" and "--help" must print the same usage, which opens with the fixed first line.
    for (const char* option : {"--help", "-h"}) {
        const ProgramRun run = RunIni({option}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << option;
        EXPECT_EQ(run.out.rfind("Usage: quarnel-ini COMMAND", 0), 0u) << option;
        // Each command's synopsis must appear, with its options as the usage errors above name
        // them.
        for (const char* command :
             {"get [--all] [--dos] FILE", "getint [--dos] FILE", "keys [--dos] FILE", "section [--sh] [--dos] FILE",
              "sections [--dos] FILE", "exists [--dos] FILE", "set [--if-value OLD | --if-absent] [--check] [--diff]",
              "delete [--check] [--diff] [--json] [--changed-exit] [--wait SECONDS]",
              "merge [--check] [--diff] [--json] [--changed-exit] [--wait SECONDS]",
              "dump [--sh [--prefix PREFIX] | --json] FILE", "check FILE"}) {
            EXPECT_NE(run.out.find(command), std::string::npos) << command;
        }
        EXPECT_EQ(run.err, "") << option;
    }
    const ProgramRun run = RunIni({"--version"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    // The version line is built from the QUARNEL_VERSION macro, so it needs no change when the
    // version changes.
    EXPECT_EQ(run.out, "quarnel-ini (QUARNEL) " QUARNEL_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
