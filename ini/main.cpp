// quarnel-ini COMMAND ARGUMENTS...: the profile library for shell scripts.
//
// Checks the command, the number of its arguments and their form (SECTION
// and KEY not empty; no line end in what set and delete would write, and
// only names a file can carry; set's KEY VALUE in pairs), then
// hands over to the command's own function (commands.h). Exit codes:
// exit_codes.h.
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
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
    {"section", "[--sh] FILE SECTION", 2, 3, false},
    {"sections", "FILE", 1, 1, false},
    // Any number of KEY VALUE pairs; Run checks that they are pairs.
    {"set", "FILE SECTION KEY VALUE [KEY VALUE]...", 4, INT_MAX, true},
    {"delete", "FILE SECTION [KEY]", 2, 3, true},
    {"merge", "FILE [INPUT]", 1, 2, true},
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
const char* SectionFault(const char* section) {
    if (std::strchr(section, ']') != nullptr) {
        return "holds \"]\", which ends a section's name";
    }
    return nullptr;
}

const char* KeyFault(const char* key) {
    const auto first = static_cast<unsigned char>(key[0]);
    if (first == ' ' || (first >= '\t' && first <= '\r')) {
        return "begins with a blank";
    }
    if (first == ';') {
        return "begins with \";\", which starts a comment";
    }
    if (first == '#') {
        return "begins with \"#\", which starts a comment";
    }
    if (first == '[') {
        return "begins with \"[\", which starts a section";
    }
    if (std::strchr(key, '=') != nullptr) {
        return "holds \"=\", which ends a key's name";
    }
    return nullptr;
}

// A value that begins with a byte a read passes over after "=" (a blank or
// another control byte) would read back without it.
const char* ValueFault(const char* value) {
    const auto first = static_cast<unsigned char>(value[0]);
    if (first == ' ' || first == '\t') {
        return "begins with a blank, which a read drops";
    }
    if (first != '\0' && first < ' ') {
        return "begins with a control byte, which a read drops";
    }
    return nullptr;
}

int UsageError(const Command& command) {
    return ReportUsageError(std::string(command.name) + " takes " + command.arguments + " (see quarnel-ini --help)");
}

// An argument's label in a message: KEY, or KEY 2 from the second pair on.
// Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on the same
// text made by one chain of additions.
std::string PairLabel(const char* name, int pair) {
    std::string label = name;
    if (pair > 1) {
        label.append(" ").append(std::to_string(pair));
    }
    return label;
}

// What set and delete would write, checked for what the library refuses
// without naming the argument: `names` SECTION, then KEY and VALUE pairs (for set)
// or one KEY (for delete). The labels of the second pair on are numbered:
// KEY 2, VALUE 2. An empty string when all is well.
std::string WriteFault(const std::string& command, int count, char* const* names) {
    if (HoldsLineEnd(names[0])) {
        return command + ": SECTION holds a line end";
    }
    for (int i = 1; i < count; ++i) {
        const int pair = (i + 1) / 2;
        const bool isKey = i % 2 == 1;
        const std::string label = PairLabel(isKey ? "KEY" : "VALUE", pair);
        if (isKey && *names[i] == '\0') {
            return command + ": " + label + " is empty";
        }
        if (HoldsLineEnd(names[i])) {
            return command + ": " + label + " holds a line end";
        }
    }
    if (const char* fault = SectionFault(names[0])) {
        return command + ": SECTION " + fault;
    }
    for (int i = 1; i < count; i += 2) {
        const int pair = (i + 1) / 2;
        if (const char* fault = KeyFault(names[i])) {
            return command + ": " + PairLabel("KEY", pair) + " " + fault;
        }
        if (i + 1 < count) {
            if (const char* fault = ValueFault(names[i + 1])) {
                return command + ": " + PairLabel("VALUE", pair) + " " + fault;
            }
        }
    }
    return "";
}

int Run(const Command& command, int count, char** args) {
    const std::string_view name = command.name;
    const char* file = args[0];
    if (name == "sections") {
        return RunSections(file);
    }
    if (name == "merge") {
        return RunMerge(file, count > 1 ? args[1] : nullptr);
    }
    bool forShell = false;
    if (name == "section" && count == 3) {
        if (std::string_view(args[0]) != "--sh") {
            return UsageError(command);
        }
        forShell = true;
        ++args;
        --count;
        file = args[0];
    }
    const char* section = args[1];
    const char* key = count > 2 ? args[2] : nullptr;
    if (*section == '\0') {
        return ReportUsageError(std::string(command.name) + ": SECTION is empty");
    }
    if (name == "set" || name == "delete") {
        if (name == "set" && count % 2 != 0) {
            return UsageError(command);
        }
        const std::string fault = WriteFault(command.name, count - 1, args + 1);
        if (!fault.empty()) {
            return ReportUsageError(fault);
        }
        return name == "set" ? RunSet(file, section, (count - 2) / 2, args + 2) : RunDelete(file, section, key);
    }
    if (name == "section") {
        return RunSection(file, section, forShell);
    }
    if (key != nullptr && *key == '\0') {
        return ReportUsageError(std::string(command.name) + ": KEY is empty");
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

// No exception leaves a command: memory refused, or anything else thrown,
// ends it with the failure code and the reason. The library throws nothing
// and replaces a file in one step, so a file is as it was or wholly changed.
int main(int argc, char** argv) try {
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
        return UsageError(*command);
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
} catch (const std::bad_alloc&) {
    // Said without composing a text, which could need memory again.
    std::fputs("quarnel-ini: not enough memory\n", stderr);
    return kExitFailure;
} catch (const std::exception& failure) {
    return ReportUsageError(failure.what());
} catch (...) {
    return ReportUsageError("failed");
}
