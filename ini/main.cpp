// quarnel-ini COMMAND ARGUMENTS...: the profile library for shell scripts.
//
// Checks the command, the number of its arguments and their form (SECTION
// and KEY not empty; no line end in what set and delete would write, and
// only names a file can carry), then
// hands over to the command's own function (commands.h). Exit codes:
// exit_codes.h.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "ini/help.h"
#include "ini/signals.h"

namespace {

struct Command {
    const char* name;
    const char* arguments;  // as the usage error shows them
    int fewest;             // arguments after the command's name
    int most;
    bool rewrites;          // rewrites the file (signals.h)
};

constexpr Command kCommands[] = {
    {"get", "FILE SECTION KEY [DEFAULT]", 3, 4, false},
    {"getint", "FILE SECTION KEY [DEFAULT]", 3, 4, false},
    {"keys", "FILE SECTION", 2, 2, false},
    {"sections", "FILE", 1, 1, false},
    {"set", "FILE SECTION KEY VALUE", 4, 4, true},
    {"delete", "FILE SECTION KEY", 3, 3, true},
};

const Command* FindCommand(std::string_view name) {
    for (const Command& command : kCommands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

// The library refuses to write a CR or LF: such a text would read back as
// other lines. Checked here too, so that the message names the argument.
bool HoldsLineEnd(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// The library also refuses names that would not read back as written: what
// is wrong with SECTION or KEY, or null when nothing is. Empty names and line
// ends are checked before.
const char* NameFault(const char* section, const char* key) {
    if (std::strchr(section, ']') != nullptr) {
        return "SECTION holds \"]\", which ends a section's name";
    }
    const auto first = static_cast<unsigned char>(key[0]);
    if (first == ' ' || (first >= '\t' && first <= '\r')) {
        return "KEY begins with a blank";
    }
    if (first == ';') {
        return "KEY begins with \";\", which starts a comment";
    }
    if (first == '#') {
        return "KEY begins with \"#\", which starts a comment";
    }
    if (first == '[') {
        return "KEY begins with \"[\", which starts a section";
    }
    if (std::strchr(key, '=') != nullptr) {
        return "KEY holds \"=\", which ends a key's name";
    }
    return nullptr;
}

int Run(const Command& command, int count, char** args) {
    const char* file = args[0];
    if (std::string_view(command.name) == "sections") {
        return RunSections(file);
    }
    const char* section = args[1];
    const char* key = count > 2 ? args[2] : nullptr;
    if (*section == '\0') {
        return ReportUsageError(std::string(command.name) + ": SECTION is empty");
    }
    if (key != nullptr && *key == '\0') {
        return ReportUsageError(std::string(command.name) + ": KEY is empty");
    }
    const std::string_view name = command.name;
    if (name == "set" || name == "delete") {
        const char* const labels[] = {"SECTION", "KEY", "VALUE"};
        for (int i = 1; i < count; ++i) {
            if (HoldsLineEnd(args[i])) {
                return ReportUsageError(std::string(command.name) + ": " + labels[i - 1] + " holds a line end");
            }
        }
        if (const char* fault = NameFault(section, key)) {
            return ReportUsageError(std::string(command.name) + ": " + fault);
        }
        return name == "set" ? RunSet(file, section, key, args[3]) : RunDelete(file, section, key);
    }
    if (name == "get") {
        return RunGet(file, section, key, count > 3 ? args[3] : nullptr);
    }
    if (name == "getint") {
        std::optional<int64_t> defaultValue;
        if (count > 3 && !(defaultValue = ParseWholeInteger(args[3]))) {
            return ReportUsageError(std::string("getint: DEFAULT is not a 64-bit integer: ") + args[3]);
        }
        return RunGetInt(file, section, key, defaultValue);
    }
    return RunKeys(file, section);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return ReportUsageError("no command given (see quarnel-ini --help)");
    }
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        WriteHelp();
        return std::fflush(stdout) == 0 ? kExitDone : kExitFailure;
    }
    if (first == "--version") {
        WriteVersion();
        return std::fflush(stdout) == 0 ? kExitDone : kExitFailure;
    }
    const Command* command = FindCommand(first);
    if (command == nullptr) {
        return ReportUsageError(std::string("unknown command ") + argv[1] + " (see quarnel-ini --help)");
    }
    const int count = argc - 2;
    if (count < command->fewest || count > command->most) {
        return ReportUsageError(std::string(command->name) + " takes " + command->arguments +
                                " (see quarnel-ini --help)");
    }
    // A read leaves nothing behind, so a signal may end it as it is.
    if (command->rewrites) {
        HandleSignals();
    }
    const int code = Run(*command, count, argv + 2);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return ReportUsageError("cannot write to standard output");
    }
    return code;
}
