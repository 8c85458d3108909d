// WriteHelp and WriteVersion. See help.h. The manual page quarnel-ini(1)
// says the same at length; keep the two in step.
#include "ini/help.h"

#include <cstdio>

namespace {

// Writes the usage lines and what the command is for.
void WriteUsage() {
    // fputs adds no newline of its own, so each line carries its "\n", and every block but the
    // last ends with an empty line that sets it apart from the next.
    std::fputs(
        "Usage: quarnel-ini COMMAND [OPTION]... OPERAND...\n"
        "       quarnel-ini --help | --version\n"
        "Read and change profile (INI) files from shell scripts.\n"
        "\n",
        stdout);
}

// Writes each command with its options and operands, and what it does.
void WriteCommands() {
    // Descriptions start at column 22, and wrapped operand lists are indented six spaces under the
    // command. Keep that layout when adding a command, and add the command to the parser too,
    // since this text is not derived from it.
    std::fputs(
        "Commands:\n"
        "  get [--all] [--dos] FILE SECTION KEY [DEFAULT]\n"
        "                     print the value of KEY in SECTION (--all: every\n"
        "                     value of a repeated KEY, one a line)\n"
        "  getint [--dos] FILE SECTION KEY [DEFAULT]\n"
        "                     print it, a whole 64-bit integer, as one\n"
        "  keys [--dos] FILE SECTION\n"
        "                     print the names of SECTION's keys, one a line\n"
        "  section [--sh] [--dos] FILE SECTION\n"
        "                     print SECTION's keys as KEY=VALUE lines, read at once\n"
        "  sections [--dos] FILE\n"
        "                     print the names of FILE's sections, one a line\n"
        "  exists [--dos] FILE SECTION [KEY]\n"
        "                     print nothing; exit 0 when SECTION (and KEY's value)\n"
        "                     is there, 1 when not\n"
        "  dump [--sh [--prefix PREFIX] | --json] FILE\n"
        "                     print every section and key, in file order, from one\n"
        "                     read: [SECTION] and KEY=VALUE lines, or for eval, or JSON\n"
        "  check FILE         print FILE:LINE: WHAT for each line reads take otherwise\n"
        "                     than a person likely meant; exit status 1 when any\n"
        "  set [--if-value OLD | --if-absent] [--check] [--diff] [--json]\n"
        "      [--changed-exit] [--wait SECONDS] [--dos] FILE SECTION KEY VALUE\n"
        "      [KEY VALUE]...\n"
        "                     give each KEY its VALUE, adding the key, the section\n"
        "                     or the file when missing; several keys in one change\n"
        "  delete [--check] [--diff] [--json] [--changed-exit] [--wait SECONDS]\n"
        "      [--dos] FILE SECTION [KEY]\n"
        "                     remove the line of KEY, or the whole SECTION\n"
        "  merge [--check] [--diff] [--json] [--changed-exit] [--wait SECONDS]\n"
        "      [--dos] FILE [INPUT]\n"
        "                     set every key of every section of INPUT (an INI text;\n"
        "                     standard input when absent or -) in FILE, in one change\n"
        "\n",
        stdout);
}

// Writes where options stand and what each does.
void WriteOptions() {
    // The limits stated here, such as --all not with --dos or DEFAULT, and --check, --diff,
    // --json, --changed-exit and --wait not with --dos, describe the option parser's checks. This
    // text enforces nothing, so a rule changed there must be changed here by hand.
    std::fputs(
        "Options follow the command's name and come before its operands; -- ends\n"
        "them, so that a FILE that begins with - can follow.\n"
        "  --dos             FILE is a DOS name: looked up through ETC, .INI added\n"
        "                    without a dot, C: drives, names matched without case;\n"
        "                    not for dump and check\n"
        "  --sh              (section) KEY='VALUE' lines, for eval in a POSIX shell;\n"
        "                    (dump) SECTION_KEY='VALUE' lines\n"
        "  --prefix PREFIX   (dump --sh) put PREFIX before each variable's name\n"
        "  --all             (get) every value of KEY; not with --dos or DEFAULT\n"
        "  --if-value OLD    (set) change only if each KEY's value is still OLD,\n"
        "                    judged under the file's lock; else exit 4, nothing written\n"
        "  --if-absent       (set) change only if no KEY has a value; else exit 4\n"
        "  --check           (set, delete, merge) compute the change, write nothing\n"
        "  --diff            print the change as a unified diff (patch applies it)\n"
        "  --json            (set, delete, merge) print the change as JSON: \"changed\",\n"
        "                    and for each edit its section, key, old and new value\n"
        "                    (null: none); (dump) an array of sections with their\n"
        "                    [KEY, VALUE] pairs\n"
        "  --changed-exit    exit 5, not 0, when the file changed (or would)\n"
        "                    --check, --diff, --json, --changed-exit: not with --dos\n"
        "  --wait SECONDS    (set, delete, merge) wait up to SECONDS, not 10, for the\n"
        "                    file's lock; not with --dos\n"
        "  --help            print this help and exit\n"
        "  --version         print the version and exit\n"
        "\n",
        stdout);
}

// Writes how FILE, sections and keys are taken.
void WriteNames() {
    // Help for the naming rules reads: sections and keys match case-blind only for a-z, and the
    // first line with a key's name wins; these are the library's reading rules restated, not
    // checked here.
    std::fputs(
        "FILE is the host path as given; - is standard input for the commands that\n"
        "read. Sections and keys are matched without regard to the case of a-z; a\n"
        "key matches the first line whose name it is. A new file has LF line ends.\n"
        "\n",
        stdout);
}

// Writes examples, each a command as a script would run it.
void WriteExamples() {
    // The doubled backslash in the printf example leaves a literal \n in the help, so the shell's
    // printf, not this program, turns it into a newline when the example is pasted.
    std::fputs(
        "Examples:\n"
        "  quarnel-ini set app.ini Server Host db2 Port 5433\n"
        "  port=$(quarnel-ini getint app.ini Server Port 8080)\n"
        "  eval \"$(quarnel-ini section --sh app.ini Server)\"; echo \"$Host:$Port\"\n"
        "  quarnel-ini dump --json app.ini | jq .\n"
        "  quarnel-ini check app.ini || echo 'see the lines above'\n"
        "  quarnel-ini delete --wait 30 app.ini Cache\n"
        "  quarnel-ini set --if-value 5432 app.ini Server Port 5433\n"
        "  quarnel-ini set --check --diff app.ini Server Host db3\n"
        "  printf '[Server]\\nPort=5434\\n' | quarnel-ini merge app.ini\n"
        "\n",
        stdout);
}

// Writes the exit codes, and where the manual page says more.
void WriteExitStatus() {
    // These numbers mirror kExitDone through kExitChanged in exit_codes.h (0 to 5); a new or
    // renumbered code must be changed in both places. Code 1 also covers sections finding none and
    // check finding something.
    std::fputs(
        "Exit status: 0 found or done, or DEFAULT printed; 1 the section or the key\n"
        "is missing and no DEFAULT given, or sections found none, or check found\n"
        "something; 2 usage error or failure, with a one-line message on standard\n"
        "error; 3 FILE is missing (said on standard error; get and getint print\n"
        "DEFAULT all the same); 4 a condition of set did not hold; 5 changed, with\n"
        "--changed-exit only. A write that would leave every byte as it is writes\n"
        "nothing (exit 0).\n"
        "With --dos a missing file is no file's section: 1.\n"
        "\n"
        "More in quarnel-ini(1).\n",
        stdout);
}

}  // namespace

// The blocks print in this fixed order, all on standard output, so `quarnel-ini --help | less`
// pages the whole text; choosing the exit code is left to the caller.
void WriteHelp() {
    WriteUsage();
    WriteCommands();
    WriteOptions();
    WriteNames();
    WriteExamples();
    WriteExitStatus();
}

// QUARNEL_VERSION must expand to a C string, as %s reads it.
void WriteVersion() { std::printf("quarnel-ini (QUARNEL) %s\n", QUARNEL_VERSION); }
