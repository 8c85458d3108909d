// WriteHelp and WriteVersion. See help.h. The manual page quarnel-ini(1)
// says the same at length; keep the two in step.
#include "ini/help.h"

#include <cstdio>

void WriteHelp() {
    std::fputs(
        "Usage: quarnel-ini COMMAND [OPTION]... OPERAND...\n"
        "       quarnel-ini --help | --version\n"
        "Read and change profile (INI) files from shell scripts.\n"
        "\n"
        "Commands:\n"
        "  get [--dos] FILE SECTION KEY [DEFAULT]\n"
        "                     print the value of KEY in SECTION\n"
        "  getint [--dos] FILE SECTION KEY [DEFAULT]\n"
        "                     print it, a whole 64-bit integer, as one\n"
        "  keys [--dos] FILE SECTION\n"
        "                     print the names of SECTION's keys, one a line\n"
        "  section [--sh] [--dos] FILE SECTION\n"
        "                     print SECTION's keys as KEY=VALUE lines, read at once\n"
        "  sections [--dos] FILE\n"
        "                     print the names of FILE's sections, one a line\n"
        "  set [--wait SECONDS] [--dos] FILE SECTION KEY VALUE [KEY VALUE]...\n"
        "                     give each KEY its VALUE, adding the key, the section\n"
        "                     or the file when missing; several keys in one change\n"
        "  delete [--wait SECONDS] [--dos] FILE SECTION [KEY]\n"
        "                     remove the line of KEY, or the whole SECTION\n"
        "  merge [--wait SECONDS] [--dos] FILE [INPUT]\n"
        "                     set every key of every section of INPUT (an INI text;\n"
        "                     standard input when absent or -) in FILE, in one change\n"
        "\n"
        "Options follow the command's name and come before its operands; -- ends\n"
        "them, so that a FILE that begins with - can follow.\n"
        "  --dos             FILE is a DOS name: looked up through ETC, .INI added\n"
        "                    without a dot, C: drives, names matched without case\n"
        "  --sh              (section) KEY='VALUE' lines, for eval in a POSIX shell\n"
        "  --wait SECONDS    (set, delete, merge) wait up to SECONDS, not 10, for the\n"
        "                    file's lock; not with --dos\n"
        "  --help            print this help and exit\n"
        "  --version         print the version and exit\n"
        "\n"
        "FILE is the host path as given; - is standard input for the commands that\n"
        "read. Sections and keys are matched without regard to the case of a-z; a\n"
        "key matches the first line whose name it is. A new file has LF line ends.\n"
        "\n"
        "Examples:\n"
        "  quarnel-ini set app.ini Server Host db2 Port 5433\n"
        "  port=$(quarnel-ini getint app.ini Server Port 8080)\n"
        "  eval \"$(quarnel-ini section --sh app.ini Server)\"; echo \"$Host:$Port\"\n"
        "  quarnel-ini delete --wait 30 app.ini Cache\n"
        "  printf '[Server]\\nPort=5434\\n' | quarnel-ini merge app.ini\n"
        "\n"
        "Exit status: 0 found or done, or DEFAULT printed; 1 the section or the key\n"
        "is missing and no DEFAULT given, or sections found none; 2 usage error or\n"
        "failure, with a one-line message on standard error; 3 FILE is missing\n"
        "(said on standard error; get and getint print DEFAULT all the same).\n"
        "With --dos a missing file is no file's section: 1.\n"
        "\n"
        "More in quarnel-ini(1).\n",
        stdout);
}

void WriteVersion() { std::printf("quarnel-ini (QUARNEL) %s\n", QUARNEL_VERSION); }
