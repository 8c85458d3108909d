// The commands of quarnel-ini, one function each. Arguments arrive checked
// for number and emptiness; each function returns the exit code (see
// exit_codes.h) after printing its result on standard output, or a failure on
// standard error. FILE goes to the profile library exactly as given: to its
// C++ interface as a host path, or with --dos to its C interface as a DOS
// name. A failure of the C++ interface is thrown, for main to report.
#ifndef QUARNEL_INI_COMMANDS_H
#define QUARNEL_INI_COMMANDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "profile/profile.hpp"

// What a write command's options ask besides the change itself.
struct WriteOptions {
    // --check: the change is computed under the writers' lock, and nothing
    // is written.
    bool check = false;
    // --diff: the change printed as a unified diff of FILE.
    bool diff = false;
    // --json: the change printed as one JSON object.
    bool json = false;
    // --changed-exit: a change made (or, with --check, found) ends with
    // kExitChanged instead of kExitDone.
    bool changedExit = false;
    // set --if-value OLD, --if-absent: the condition every KEY must meet.
    quarnel::Condition condition = quarnel::Condition::kAlways;
    const char* expected = nullptr;
};

// How a command reaches FILE, from its options.
struct FileOptions {
    // --dos: FILE is a DOS name, read and written through the C interface,
    // which looks it up through ETC, adds ".INI", maps drives and matches
    // the case of its letters. Otherwise FILE is the host path as given.
    bool dosNames = false;
    // --wait: how long a writer waits for the file's lock, in milliseconds;
    // negative for the library's own wait.
    int waitMilliseconds = -1;
    // set, delete and merge.
    WriteOptions write;
};

// The library's buffer sizes are signed 16-bit numbers: this is the largest
// buffer a read can be granted.
inline constexpr int kLargestReadSize = INT16_MAX;

// get FILE SECTION KEY [DEFAULT]: prints the value. When the file, the
// section, the key or the key's "=" is missing, prints DEFAULT and is done
// if there is one, and returns the not-found code if there is none; a
// missing file prints DEFAULT too, and keeps its own code.
int RunGet(const char* file, const FileOptions& access, const char* section, const char* key, const char* defaultText);

// Reads the whole value of KEY, as get prints it, from one load of the file
// into `value`. Returns kExitDone; kExitNotFound when the section, the key or
// its "=" is missing; kExitNoFile after saying so when the file is (with
// --dos, kExitNotFound); or kExitFailure after reporting.
int ReadValue(const char* file, const FileOptions& access, const char* section, const char* key, std::string& value);

// getint FILE SECTION KEY [DEFAULT]: prints the value as an integer, which
// it must be whole (quarnel::ParseWholeInteger); any other value is a failure that
// names the key and the text. Missing as for get; DEFAULT, when given, is
// printed as a number (and the command is done).
int RunGetInt(const char* file, const FileOptions& access, const char* section, const char* key, std::optional<int64_t> defaultValue);

// get --all FILE SECTION KEY: prints every value of KEY, one a line, in file
// order (lines of the key without "=" hold none). Missing as for get.
int RunGetAll(const char* file, const FileOptions& access, const char* section, const char* key);

// exists FILE SECTION [KEY]: prints nothing; done when the section (with KEY:
// a value of the key, as get finds it) is there, not found when it is not,
// and a missing file as for get.
int RunExists(const char* file, const FileOptions& access, const char* section, const char* key);

// keys FILE SECTION: prints the names of the section's keys, one a line.
int RunKeys(const char* file, const FileOptions& access, const char* section);

// sections FILE: prints the names of the file's sections, one a line, in
// file order; a file without any (a missing one too) is not found.
int RunSections(const char* file, const FileOptions& access);

// section FILE SECTION: prints the section's entries, KEY=VALUE a line, as
// get gives each value. With `forShell`, KEY='VALUE' lines for eval in a
// POSIX shell instead, leaving out keys that are no shell names (named in one
// line on standard error). A missing file or section is not found.
int RunSection(const char* file, const FileOptions& access, const char* section, bool forShell);

// set FILE SECTION KEY VALUE [KEY VALUE]...: gives each KEY its VALUE, adding
// the keys, the section or the file as needed, in one rewrite; `pairs` holds
// `pairCount` KEY VALUE pairs. Prints nothing.
int RunSet(const char* file, const FileOptions& access, const char* section, int pairCount, char* const* pairs);

// delete FILE SECTION [KEY]: removes the key's line, or without KEY the
// whole section; with nothing to remove, nothing is written and it is done
// all the same. Prints nothing.
int RunDelete(const char* file, const FileOptions& access, const char* section, const char* key);

// merge FILE [INPUT]: sets every key of every section of the profile text
// INPUT (standard input when null or "-") in FILE, in one rewrite; INPUT
// that cannot be read as sections and keys is refused, naming its line, and
// FILE stays as it was. Prints nothing.
int RunMerge(const char* file, const FileOptions& access, const char* input);

// How dump prints the file.
enum class DumpForm {
    kLines,  // [SECTION] lines, each followed by its KEY=VALUE lines
    kShell,  // --sh: PREFIXSECTION_KEY='VALUE' lines for eval
    kJson,   // --json: an array of sections, each with its [KEY, VALUE] pairs
};

// dump [--sh [--prefix PREFIX] | --json] FILE: prints every section and key
// line of FILE, from one load, in file order, as `form` asks (dump.cpp
// tells each form). A missing file is kExitNoFile; a file without sections
// prints nothing, or [] as JSON, and is done. For the shell, two different
// keys that would make one variable are a failure, with nothing printed.
int RunDump(const char* file, const FileOptions& access, DumpForm form, const std::string& prefix);

// check FILE: prints "FILE:LINE: WHAT" for each finding of the library's
// checker (quarnel::Profile::Findings), in file order. kExitDone for a clean
// file, kExitNotFound when there are findings, kExitNoFile for a missing
// file.
int RunCheck(const char* file, const FileOptions& access);

#endif  // QUARNEL_INI_COMMANDS_H
