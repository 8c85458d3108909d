// quarnel-ini COMMAND [OPTION]... OPERAND...: the profile library for shell
// scripts.
//
// Takes the command's options, the shell's way (getopt_long: they follow the
// command's name and come before its operands, "--" ends them, a long
// option's value follows "=" or stands as the next argument), then checks
// the number of operands and their form (SECTION and KEY not empty; what
// set and delete would write judged by the library's rule for edits; set's
// KEY VALUE in pairs), and hands over to the command's own function
// (commands.h). Exit codes: exit_codes.h.
#include <getopt.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "ini/help.h"
#include "ini/shell_names.h"
#include "ini/signals.h"
#include "profile/profile.hpp"

namespace {

// The options a command takes, as bits.
enum : unsigned {
    kDosOption = 1,
    kShellOption = 2,
    kWaitOption = 4,
    kAllOption = 8,         // get --all
    kConditionOption = 16,  // set --if-value OLD, --if-absent
    kReportOption = 32,     // --check, --diff, --json, --changed-exit
    kJsonOption = 64,       // dump --json
    kPrefixOption = 128,    // dump --prefix
};

struct Command {
    const char* name;
    const char* arguments;  // as the usage error shows them, options first
    int fewest;             // operands, after the options
    int most;
    bool rewrites;          // rewrites the file (signals.h)
    unsigned options;
};

constexpr Command kCommands[] = {
    {"get", "[--all] [--dos] FILE SECTION KEY [DEFAULT]", 3, 4, false, kAllOption | kDosOption},
    {"getint", "[--dos] FILE SECTION KEY [DEFAULT]", 3, 4, false, kDosOption},
    {"keys", "[--dos] FILE SECTION", 2, 2, false, kDosOption},
    {"section", "[--sh] [--dos] FILE SECTION", 2, 2, false, kShellOption | kDosOption},
    {"sections", "[--dos] FILE", 1, 1, false, kDosOption},
    {"exists", "[--dos] FILE SECTION [KEY]", 2, 3, false, kDosOption},
    {"dump", "[--sh [--prefix PREFIX] | --json] FILE", 1, 1, false, kShellOption | kJsonOption | kPrefixOption},
    {"check", "FILE", 1, 1, false, 0},
    // Any number of KEY VALUE pairs; Run checks that they are pairs.
    {"set",
     "[--if-value OLD | --if-absent] [--check] [--diff] [--json] [--changed-exit] [--wait SECONDS] [--dos] "
     "FILE SECTION KEY VALUE [KEY VALUE]...",
     4, INT_MAX, true, kConditionOption | kReportOption | kWaitOption | kDosOption},
    {"delete", "[--check] [--diff] [--json] [--changed-exit] [--wait SECONDS] [--dos] FILE SECTION [KEY]", 2, 3,
     true, kReportOption | kWaitOption | kDosOption},
    {"merge", "[--check] [--diff] [--json] [--changed-exit] [--wait SECONDS] [--dos] FILE [INPUT]", 1, 2, true,
     kReportOption | kWaitOption | kDosOption},
};

const Command* FindCommand(std::string_view name) {
    for (const Command& command : kCommands) {
        if (name == command.name) {
            return &command;
        }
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

// What set and delete would write, judged by the library's rule for edits
// (quarnel::JudgeEdit), so that the message names the argument at fault and
// says what is wrong with it: `names` SECTION, then KEY and VALUE pairs (for
// set) or one KEY (for delete), judged edit by edit in order. The labels of
// the second pair on are numbered: KEY 2, VALUE 2. An empty string when all
// is well.
std::string WriteFault(const std::string& command, int count, char* const* names) {
    const auto operand = [&](int i) {
        return i < count ? std::optional<std::string_view>(names[i]) : std::nullopt;
    };
    for (int i = 1; i == 1 || i < count; i += 2) {
        const quarnel::EditRefusal refusal = quarnel::JudgeEdit({names[0], operand(i), operand(i + 1)});
        if (refusal) {
            const int pair = (i + 1) / 2;
            const std::string label = refusal.argument == quarnel::EditArgument::kSection ? "SECTION"
                                      : refusal.argument == quarnel::EditArgument::kKey
                                          ? PairLabel("KEY", pair)
                                          : PairLabel("VALUE", pair);
            return command + ": " + label + " " + refusal.why;
        }
    }
    return "";
}

// The longest wait --wait takes: a day, in seconds.
constexpr int kLongestWaitSeconds = 24 * 60 * 60;

// SECONDS as milliseconds: decimal digits, then optionally "." and up to
// three more, at most kLongestWaitSeconds; none for any other text.
std::optional<int> ParseSeconds(std::string_view text) {
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    const auto allDigits = [](std::string_view digits) {
        return digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (whole.empty() || whole.size() > 5 || !allDigits(whole) || fraction.size() > 3 || !allDigits(fraction) ||
        (dot != std::string_view::npos && fraction.empty())) {
        return std::nullopt;
    }
    int milliseconds = 0;
    for (const char digit : whole) {
        milliseconds = milliseconds * 10 + (digit - '0');
    }
    milliseconds *= 1000;
    int scale = 100;
    for (const char digit : fraction) {
        milliseconds += (digit - '0') * scale;
        scale /= 10;
    }
    if (milliseconds > kLongestWaitSeconds * 1000) {
        return std::nullopt;
    }
    return milliseconds;
}

// What the options of one command asked for.
struct Options {
    FileOptions file;
    bool forShell = false;              // section --sh, dump --sh
    bool all = false;                   // get --all
    bool json = false;                  // dump --json
    std::optional<std::string> prefix;  // dump --prefix
    bool help = false;                  // --help after the command's name
};

// getopt_long's table of the long options `command` takes.
using OptionTable = option[12];

// Fills `known` with the long options `command` takes, --help first, and
// leaves the entries after them empty, as getopt_long's table ends.
void ListKnownOptions(const Command& command, OptionTable& known) {
    int size = 0;
    known[size++] = {"help", no_argument, nullptr, 'h'};
    if ((command.options & kDosOption) != 0) {
        known[size++] = {"dos", no_argument, nullptr, 'd'};
    }
    if ((command.options & kShellOption) != 0) {
        known[size++] = {"sh", no_argument, nullptr, 's'};
    }
    if ((command.options & kWaitOption) != 0) {
        known[size++] = {"wait", required_argument, nullptr, 'w'};
    }
    if ((command.options & kAllOption) != 0) {
        known[size++] = {"all", no_argument, nullptr, 'a'};
    }
    if ((command.options & kConditionOption) != 0) {
        known[size++] = {"if-value", required_argument, nullptr, 'v'};
        known[size++] = {"if-absent", no_argument, nullptr, 'A'};
    }
    if ((command.options & kReportOption) != 0) {
        known[size++] = {"check", no_argument, nullptr, 'c'};
        known[size++] = {"diff", no_argument, nullptr, 'D'};
        known[size++] = {"json", no_argument, nullptr, 'j'};
        known[size++] = {"changed-exit", no_argument, nullptr, 'x'};
    }
    if ((command.options & kJsonOption) != 0) {
        known[size++] = {"json", no_argument, nullptr, 'j'};
    }
    if ((command.options & kPrefixOption) != 0) {
        known[size++] = {"prefix", required_argument, nullptr, 'p'};
    }
}

// Records in `options` the option getopt_long found, its letter `found` and
// its value in optarg: kExitDone, or kExitFailure after the usage error of a
// second condition or a --wait that is no SECONDS (the command `name`'s).
int TakeOption(int found, const std::string& name, Options& options) {
    switch (found) {
        case 'h':
            options.help = true;
            break;
        case 'd':
            options.file.dosNames = true;
            break;
        case 's':
            options.forShell = true;
            break;
        case 'a':
            options.all = true;
            break;
        case 'v':
        case 'A':
            if (options.file.write.condition != quarnel::Condition::kAlways) {
                return ReportUsageError(name + ": one condition at a time: --if-value OLD or --if-absent");
            }
            options.file.write.condition = found == 'v' ? quarnel::Condition::kValueIs : quarnel::Condition::kAbsent;
            options.file.write.expected = found == 'v' ? optarg : nullptr;
            break;
        case 'c':
            options.file.write.check = true;
            break;
        case 'D':
            options.file.write.diff = true;
            break;
        case 'j':
            // A write's report, or the dump's form: each command takes the
            // one it knows.
            options.file.write.json = true;
            options.json = true;
            break;
        case 'x':
            options.file.write.changedExit = true;
            break;
        case 'p':
            options.prefix = optarg;
            break;
        case 'w': {
            const std::optional<int> wait = ParseSeconds(optarg);
            if (!wait) {
                return ReportUsageError(name + ": --wait takes SECONDS, a number from 0 to " +
                                        std::to_string(kLongestWaitSeconds) + ": " + optarg);
            }
            options.file.waitMilliseconds = *wait;
            break;
        }
        default:
            break;
    }
    return kExitDone;
}

// Reports the usage error of an option getopt_long refused with `found`,
// ':' for a value missing, '?' for an unknown option or a known long one
// given a value it does not take (its letter then in optopt); `at` is the
// argument it stood in. Returns kExitFailure.
int ReportOptionFault(const Command& command, int found, std::string_view at) {
    const std::string name = command.name;
    // A long option is always a whole argument; a short one may stand in a
    // cluster ("-hx"), so only its letter is named.
    const bool isLong = at.substr(0, 2) == "--";
    const std::string given = isLong ? std::string(at) : std::string("-") + static_cast<char>(optopt);
    const std::string named = given.substr(0, given.find('='));
    const std::string fault = found == ':'             ? named + " takes a value"
                              : isLong && optopt != 0 ? named + " takes no value"
                                                      : "unknown option " + given;
    return ReportUsageError(name + ": " + fault + "; " + name + " takes " + command.arguments +
                            " (see quarnel-ini --help)");
}

// Refuses the options that do not go together, or not with --dos, for the
// command `name`: kExitDone, or kExitFailure after the usage error.
int CheckOptionsTogether(const std::string& name, const Options& options) {
    if (options.forShell && options.json) {
        return ReportUsageError(name + ": --sh and --json ask for two forms; give one");
    }
    if (options.prefix && !options.forShell) {
        return ReportUsageError(name + ": --prefix names shell variables; it goes with --sh");
    }
    // "" or a shell name's beginning: followed by a letter, it is one.
    if (options.prefix && !options.prefix->empty() && !IsShellName(*options.prefix + "_")) {
        return ReportUsageError(name + ": --prefix takes the beginning of a shell name (letters, digits, _, " +
                                "not a digit first): " + *options.prefix);
    }
    // The DOS names' writes wait as the C interface waits.
    if (options.file.dosNames && options.file.waitMilliseconds >= 0) {
        return ReportUsageError(name + ": --wait is for host paths, not with --dos (which waits 10 seconds)");
    }
    // What a change was is told of host paths: the C interface's writes say
    // only whether they were made.
    const WriteOptions& write = options.file.write;
    if (options.file.dosNames && (write.check || write.diff || write.json || write.changedExit)) {
        return ReportUsageError(name +
                                ": --check, --diff, --json and --changed-exit are for host paths, not with --dos");
    }
    if (options.file.dosNames && options.all) {
        return ReportUsageError(name + ": --all is for host paths, not with --dos");
    }
    return kExitDone;
}

// Takes the options of `command` from args[1..count) (args[0] is the
// command's name) into `options`, and sets `operands` to the index of the
// first operand. Returns kExitDone, or kExitFailure after the usage error.
int TakeOptions(const Command& command, int count, char** args, Options& options, int& operands) {
    OptionTable known = {};
    ListKnownOptions(command, known);
    const std::string name = command.name;
    // "+": the first operand ends the options, so a DEFAULT or a VALUE that
    // begins with "-" is taken as it stands. ":": a missing value is told.
    opterr = 0;
    optind = 1;
    for (;;) {
        // The argument before getopt_long moves on from it, for the fault's
        // message.
        const std::string_view at = optind < count ? args[optind] : "";
        const int found = getopt_long(count, args, "+:h", known, nullptr);
        if (found == -1) {
            break;
        }
        if (found == ':' || found == '?') {
            return ReportOptionFault(command, found, at);
        }
        if (TakeOption(found, name, options) != kExitDone) {
            return kExitFailure;
        }
    }
    operands = optind;
    return CheckOptionsTogether(name, options);
}

int Run(const Command& command, const Options& options, int count, char** args) {
    const std::string_view name = command.name;
    const char* file = args[0];
    FileOptions access = options.file;
    // "-" is standard input, for the commands that read; it names no file,
    // DOS or host.
    if (std::string_view(file) == "-") {
        if (command.rewrites) {
            return ReportUsageError(std::string(command.name) + ": FILE is -, standard input, which " +
                                    command.name + " cannot rewrite; write ./- for a file of that name");
        }
        access.dosNames = false;
    }
    if (name == "sections") {
        return RunSections(file, access);
    }
    if (name == "dump") {
        const DumpForm form = options.forShell ? DumpForm::kShell : options.json ? DumpForm::kJson : DumpForm::kLines;
        return RunDump(file, access, form, options.prefix.value_or(""));
    }
    if (name == "check") {
        return RunCheck(file, access);
    }
    if (name == "merge") {
        return RunMerge(file, access, count > 1 ? args[1] : nullptr);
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
        return name == "set" ? RunSet(file, access, section, (count - 2) / 2, args + 2)
                             : RunDelete(file, access, section, key);
    }
    if (name == "section") {
        return RunSection(file, access, section, options.forShell);
    }
    if (key != nullptr && *key == '\0') {
        return ReportUsageError(std::string(command.name) + ": KEY is empty");
    }
    if (name == "exists") {
        return RunExists(file, access, section, key);
    }
    if (name == "get" && options.all) {
        if (count > 3) {
            return ReportUsageError("get: --all takes no DEFAULT");
        }
        return RunGetAll(file, access, section, key);
    }
    if (name == "get") {
        return RunGet(file, access, section, key, count > 3 ? args[3] : nullptr);
    }
    if (name == "getint") {
        std::optional<int64_t> defaultValue;
        if (count > 3 && !(defaultValue = quarnel::ParseWholeInteger(args[3]))) {
            return ReportUsageError(std::string("getint: DEFAULT is not a 64-bit integer: ") + args[3]);
        }
        return RunGetInt(file, access, section, key, defaultValue);
    }
    return RunKeys(file, access, section);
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
    Options options;
    int operands = 0;
    if (TakeOptions(*command, argc - 1, argv + 1, options, operands) != kExitDone) {
        return kExitFailure;
    }
    if (options.help) {
        WriteHelp();
        return std::fflush(stdout) == 0 ? kExitDone : kExitFailure;
    }
    const int count = argc - 1 - operands;
    if (count < command->fewest || count > command->most) {
        return UsageError(*command);
    }
    // A read leaves nothing behind, so a signal may end it as it is.
    if (command->rewrites) {
        HandleSignals();
    }
    int code = kExitFailure;
    // The C++ interface tells its failures by exceptions; none ends the
    // command unsaid.
    try {
        code = Run(*command, options, count, argv + 1 + operands);
    } catch (const quarnel::ProfileError& error) {
        code = ReportHostFailure(error);
    } catch (const std::bad_alloc&) {
        code = ReportFailure(argv[1 + operands], "not enough memory");
    } catch (const std::exception& error) {
        code = ReportFailure(argv[1 + operands], error.what());
    }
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
