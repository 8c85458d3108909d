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
        "  get FILE SECTION KEY [DEFAULT]     print the value of KEY in SECTION\n"
        "  getint FILE SECTION KEY [DEFAULT]  print it, a whole 64-bit integer, as one\n"
        "  keys FILE SECTION                  print the names of SECTION's keys, one a line\n"
        "  section [--sh] FILE SECTION        print SECTION's keys as KEY=VALUE lines, read\n"
        "                                     at once; --sh: KEY='VALUE' lines for eval\n"
        "  sections FILE                      print the names of FILE's sections, one a line\n"
        "  set FILE SECTION KEY VALUE [KEY VALUE]...\n"
        "                                     give each KEY its VALUE, adding the key,\n"
        "                                     the section or the file when missing;\n"
        "                                     several keys go in one change\n"
        "  delete FILE SECTION [KEY]          remove the line of KEY, or the whole SECTION\n"
        "  merge FILE [INPUT]                 set every key of every section of INPUT (an\n"
        "                                     INI text; standard input when absent or -)\n"
        "                                     in FILE, in one change\n"
        "\n"
        "Examples:\n"
        "  quarnel-ini set app.ini Server Host db2 Port 5433\n"
        "  eval \"$(quarnel-ini section --sh app.ini Server)\"; echo \"$Host:$Port\"\n"
        "  quarnel-ini delete app.ini Cache\n"
        "  printf '[Server]\\nPort=5434\\n' | quarnel-ini merge app.ini\n"
        "\n"
        "When the file, the section or the key is missing, get and getint print\n"
        "DEFAULT and exit with 0, or exit with 1 without one; keys, section and\n"
        "sections exit with 1.\n"
        "\n"
        "Exit status: 0 found or done; 1 not found; 2 usage error or failure, with\n"
        "a one-line message on standard error.\n"
        "\n"
        "FILE is a DOS path (C:\\NET\\app.ini) or a host path. Sections and keys are\n"
        "matched without regard to the case of a-z; a key matches the first line\n"
        "whose name it is.\n"
        "\n"
        "Options follow the command's name and come before its operands; -- ends\n"
        "them, so that a FILE that begins with - can follow.\n"
        "  --sh       (section) print KEY='VALUE' lines for eval\n"
        "  --help     print this help and exit\n"
        "  --version  print the version and exit\n"
        "\n"
        "More in quarnel-ini(1).\n",
        stdout);
}

void WriteVersion() { std::printf("quarnel-ini (QUARNEL) %s\n", QUARNEL_VERSION); }
