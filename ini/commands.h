// The commands of quarnel-ini, one function each. Arguments arrive checked
// for number and emptiness; each function returns the exit code (see
// exit_codes.h) after printing its result on standard output, or a failure on
// standard error. FILE goes to the profile library exactly as given.
#ifndef QUARNEL_INI_COMMANDS_H
#define QUARNEL_INI_COMMANDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The library's buffer sizes are signed 16-bit numbers: this is the largest
// buffer a read can be granted.
inline constexpr int kLargestReadSize = INT16_MAX;

// get FILE SECTION KEY [DEFAULT]: prints the value. When the file, the
// section, the key or the key's "=" is missing, prints DEFAULT if there is
// one and returns the not-found code.
int RunGet(const char* file, const char* section, const char* key, const char* defaultText);

// Reads the whole value of KEY, as get prints it, from one load of the file
// into `value`. Returns kExitDone; kExitNotFound when the file, the section,
// the key or its "=" is missing; or kExitFailure after reporting.
int ReadValue(const char* file, const char* section, const char* key, std::string& value);

// getint FILE SECTION KEY [DEFAULT]: prints the value as an integer, which
// it must be whole (ParseWholeInteger); any other value is a failure that
// names the key and the text. Missing as for get; DEFAULT, when given, is
// printed as a number.
int RunGetInt(const char* file, const char* section, const char* key, std::optional<int64_t> defaultValue);

// The integer `text` is, whole: blanks (space, TAB), an optional sign,
// decimal digits and blanks, in the range of a signed 64-bit integer; none
// for any other text.
std::optional<int64_t> ParseWholeInteger(std::string_view text);

// keys FILE SECTION: prints the names of the section's keys, one a line.
int RunKeys(const char* file, const char* section);

// sections FILE: prints the names of the file's sections, one a line, in
// file order; a file without any (a missing one too) is not found.
int RunSections(const char* file);

// set FILE SECTION KEY VALUE: gives KEY the value VALUE, adding the key, the
// section or the file as needed. Prints nothing.
int RunSet(const char* file, const char* section, const char* key, const char* value);

// delete FILE SECTION KEY: removes the key's line; with nothing to remove,
// nothing is written and it is done all the same. Prints nothing.
int RunDelete(const char* file, const char* section, const char* key);

#endif  // QUARNEL_INI_COMMANDS_H
