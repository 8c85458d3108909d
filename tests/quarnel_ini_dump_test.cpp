// quarnel-ini dump and check end to end, through the built binary: the
// three forms of dump (lines, --sh for eval, --json for a JSON parser) and
// check's findings and exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_support.h"

namespace {

using testing_support::ProgramRun;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs the built quarnel-ini in cwd, so relative names such as "app.ini" resolve inside the test's
// temporary directory; the result carries the exit code, standard output and standard error.
ProgramRun RunIni(const std::vector<std::string>& args, const std::string& cwd) {
    return testing_support::RunProgram(QUARNEL_INI_BINARY, args, {}, cwd);
}

// Runs a script through /bin/sh -c in cwd, for cases that need a pipe or eval; callers
// single-quote the binary's path inside the script.
ProgramRun RunShell(const std::string& script, const std::string& cwd) {
    return testing_support::RunProgram("/bin/sh", {"-c", script}, {}, cwd);
}

// Duplicates, a key on a header's line, lines in no section, CR LF.
const char kApp[] =
    "top=1\r\n"
    "[Server] Host = db \r\n"
    "Port=8080\r\n"
    "port=9\r\n"
    "NoEquals\r\n"
    "[]\r\n"
    "lost=1\r\n"
    "[server]\r\n"
    "Host=other\r\n"
    "Extra=1\r\n"
    "[Empty]\r\n";

TEST(QuarnelIniDump, PrintsEverySectionAndKeyLineInFileOrder) {
    TempDir dir;
    WriteFile(dir / "app.ini", kApp);
    const ProgramRun lines = RunIni({"dump", "app.ini"}, dir.path());
    EXPECT_EQ(lines.exitCode, 0);
    EXPECT_EQ(lines.err, "");
    // Expected from kApp: "top=1" comes before any section and is dropped, as are "NoEquals", "[]"
    // and its "lost=1"; the key on the header's line prints as "Host=db " with its trailing space
    // kept; CR LF becomes LF; and [Server], [server] and the empty [Empty] all stay, in file
    // order.
    const std::string dumped = "[Server]\nHost=db \nPort=8080\nport=9\n[server]\nHost=other\nExtra=1\n[Empty]\n";
    EXPECT_EQ(lines.out, dumped);
    // The lines are a profile that dumps the same.
    WriteFile(dir / "again.ini", dumped);
    EXPECT_EQ(RunIni({"dump", "again.ini"}, dir.path()).out, dumped);
    // Standard input; a file without sections; a missing file.
    EXPECT_EQ(RunShell(std::string("printf '[a]\\nk=v\\n' | '") + QUARNEL_INI_BINARY + "' dump -", dir.path()).out,
              "[a]\nk=v\n");
    // A file whose only key precedes every section has no sections, so dump prints nothing and
    // exits 0, unlike a missing file, which exits 3.
    WriteFile(dir / "none.ini", "k=1\n");
    const ProgramRun empty = RunIni({"dump", "none.ini"}, dir.path());
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "");
    const ProgramRun missing = RunIni({"dump", "--json", "gone.ini"}, dir.path());
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(missing.err, "quarnel-ini: gone.ini: no such file\n");
}

// --sh: the values get reads, for eval, hostile bytes taken as they are;
// names that are no shell names left out; two keys making one variable
// refused with nothing printed.
TEST(QuarnelIniDump, ForTheShellSetsWhatGetReads) {
    TempDir dir;
    // Quotes, command substitutions, backticks, a variable, a backslash, a semicolon and a glob:
    // if --sh left any unquoted, eval would run touch and create "pwned", which the last check
    // looks for.
    const std::string hostile = "it's $(touch pwned) `touch pwned` \"$HOME\" \\ ; '' *";
    WriteFile(dir / "app.ini", std::string(kApp) + "[S]\r\nv=" + hostile + "\r\nx.y=1\r\n");
    // "x.y" is no shell name, so it is named on standard error and left out while the rest still
    // prints with exit 0.
    const ProgramRun shell = RunIni({"dump", "--sh", "--prefix", "cfg_", "app.ini"}, dir.path());
    EXPECT_EQ(shell.exitCode, 0);
    EXPECT_EQ(shell.err, "quarnel-ini: app.ini: keys left out, not shell names: [S] x.y\n");
    // "${var-unset}" tells an unset variable from an empty one; Port is 8080, the first line, and
    // the later [server] section sets nothing, matching what reads take.
    const std::string script = std::string("eval \"$('") + QUARNEL_INI_BINARY +
                               "' dump --sh --prefix cfg_ app.ini 2>/dev/null)\" || exit 9; "
                               "printf '%s|' \"$cfg_Server_Host\" \"$cfg_Server_Port\" \"$cfg_S_v\" "
                               "\"${cfg_server_Host-unset}\" \"${cfg_Server_Extra-unset}\"";
    const ProgramRun eval = RunShell(script, dir.path());
    EXPECT_EQ(eval.exitCode, 0);
    EXPECT_EQ(eval.out, "db |8080|" + hostile + "|unset|unset|");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    // Names join prefix, section and key with "_", so [a_b] c and [a] b_c both make a_b_c; dump
    // then prints nothing and exits 2 rather than let one value replace the other.
    WriteFile(dir / "clash.ini", "[a_b]\nc=1\n[a]\nb_c=2\n");
    const ProgramRun clash = RunIni({"dump", "--sh", "clash.ini"}, dir.path());
    EXPECT_EQ(clash.exitCode, 2);
    EXPECT_EQ(clash.out, "");
    EXPECT_EQ(clash.err, "quarnel-ini: clash.ini: --sh: [a_b] c and [a] b_c both make the variable a_b_c; "
                         "nothing printed\n");

    // Each conflicting or malformed option set is a usage error: exit 2, with a message naming
    // what is wrong.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } usage[] = {
        {{"dump", "--sh", "--json", "app.ini"}, "quarnel-ini: dump: --sh and --json ask for two forms; give one\n"},
        {{"dump", "--prefix", "p", "app.ini"}, "quarnel-ini: dump: --prefix names shell variables; it goes with --sh\n"},
        {{"dump", "--sh", "--prefix", "9x", "app.ini"},
         "quarnel-ini: dump: --prefix takes the beginning of a shell name (letters, digits, _, not a digit first): "
         "9x\n"},
    };
    for (const auto& c : usage) {
        const ProgramRun run = RunIni(c.args, dir.path());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, c.err);
    }
}

// --json: a parser takes it, file order and duplicates kept, every byte
// escaped as JSON needs: quotes, backslashes, control bytes, and bytes that
// are no UTF-8 as U+0080 to U+00FF.
TEST(QuarnelIniDump, AsJsonThatAParserReads) {
    TempDir dir;
    WriteFile(dir / "app.ini", std::string(kApp) + "[Bytes]\r\nq=\"a\\b\"\ttab\x01\r\nu=caf\xC3\xA9 \xE2\x82\xAC\r\n"
                                                   "bad=\xFF\xC3(\xED\xA0\x80\xF0\x82\x82\xAC\r\n");
    const ProgramRun json = RunIni({"dump", "--json", "app.ini"}, dir.path());
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out,
              "[\n"
              "  {\"section\": \"Server\", \"entries\": [[\"Host\", \"db \"], [\"Port\", \"8080\"], [\"port\", \"9\"]]},\n"
              "  {\"section\": \"server\", \"entries\": [[\"Host\", \"other\"], [\"Extra\", \"1\"]]},\n"
              "  {\"section\": \"Empty\", \"entries\": []},\n"
              "  {\"section\": \"Bytes\", \"entries\": [[\"q\", \"\\\"a\\\\b\\\"\\ttab\\u0001\"], "
              "[\"u\", \"caf\xC3\xA9 \xE2\x82\xAC\"], "
              "[\"bad\", \"\\u00ff\\u00c3(\\u00ed\\u00a0\\u0080\\u00f0\\u0082\\u0082\\u00ac\"]]}\n"
              "]\n");
    // Python's json module parses the output: d[1] is [server], whose first value is "other"; d[3]
    // is Bytes, whose second value is u's UTF-8 text; and len(d) counts the four sections.
    const std::string parse = std::string("'") + QUARNEL_INI_BINARY +
                              "' dump --json app.ini | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                              "print(d[1][\"entries\"][0][1], d[3][\"entries\"][1][1], len(d))'";
    const ProgramRun parsed = RunShell(parse, dir.path());
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "other caf\xC3\xA9 \xE2\x82\xAC 4\n");
    // json.tool exits nonzero on text that is not JSON, so this checks that the whole output
    // parses.
    EXPECT_EQ(RunShell(std::string("'") + QUARNEL_INI_BINARY + "' dump --json app.ini | python3 -m json.tool >/dev/null",
                       dir.path()).exitCode, 0);
    // An empty file still gives a JSON array, "[]", not empty output.
    WriteFile(dir / "none.ini", "");
    EXPECT_EQ(RunIni({"dump", "--json", "none.ini"}, dir.path()).out, "[]\n");
}

// check: FILE:LINE: WHAT for each finding, 1 with findings, 0 clean, 3 for
// a missing file.
TEST(QuarnelIniCheck, PrintsEachFindingWithItsLine) {
    TempDir dir;
    // The explicit length keeps the NUL: "[N]\n" is 4 bytes, "k=a" 3, the NUL 1 and "b\n" 2,
    // making 10, where a C string would end at the NUL.
    const std::string nul("[N]\nk=a\0b\n", 10);
    WriteFile(dir / "nul.ini", nul);
    WriteFile(dir / "app.ini", std::string(kApp) + "=x\r\n[Open\r\n[T]\r\nv=\x01x\r\nw=a\rb\r\n");
    WriteFile(dir / "clean.ini", "; c\n[S] ; c\nk = v\n\n[T]\nk=1\n");
    // Findings print in line order; a file with any exits 1, a clean one 0, both with nothing on
    // standard error. clean.ini shows that comments after a header, spaced keys and blank lines
    // are no findings.
    const struct {
        const char* file;
        int exitCode;
        std::string out;
    } cases[] = {
        {"app.ini", 1,
         "app.ini:1: key before the first section, which no read sees\n"
         "app.ini:2: text after the section header's \"]\"\n"
         "app.ini:4: key \"port\" again in section \"Server\", first on line 3, which reads take alone\n"
         "app.ini:5: no \"=\" after key \"NoEquals\", so a read finds no value\n"
         "app.ini:6: section name \"\" is empty, which a write refuses\n"
         "app.ini:8: section \"server\" again, first on line 2, which reads take alone\n"
         "app.ini:12: \"=\" without a key name before it, which no read can name\n"
         "app.ini:13: section header without \"]\", which no read finds\n"
         "app.ini:15: value of \"v\" begins with a control byte, which a read drops\n"
         "app.ini:16: value of \"w\" holds a CR, after which a read drops the text\n"},
        {"nul.ini", 1, "nul.ini:2: NUL byte, at which a read stops\n"},
        {"clean.ini", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ProgramRun run = RunIni({"check", c.file}, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
    // A missing file exits 3 with its message on standard error, as dump does.
    const ProgramRun missing = RunIni({"check", "gone.ini"}, dir.path());
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(missing.err, "quarnel-ini: gone.ini: no such file\n");
}

}  // namespace
