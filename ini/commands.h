// The commands of quarnel-ini, one function each. Arguments arrive checked
// for number and emptiness; each function returns the exit code (see
// exit_codes.h) after printing its result on standard output, or a failure on
// standard error. FILE goes to the profile library exactly as given.
#ifndef QUARNEL_INI_COMMANDS_H
#define QUARNEL_INI_COMMANDS_H

#include <cstdint>
#include <optional>

// The library's buffer sizes are signed 16-bit numbers: this is the largest
// buffer a read can be granted.
inline constexpr int kLargestReadSize = INT16_MAX;

// get FILE SECTION KEY [DEFAULT]: prints the value. When the file, the
// section, the key or the key's "=" is missing, prints DEFAULT if there is
// one and returns the not-found code.
int RunGet(const char* file, const char* section, const char* key, const char* defaultText);

// getint FILE SECTION KEY [DEFAULT]: prints the value as a signed 16-bit
// integer (0 when it has no digits). Missing as for get; DEFAULT, when
// given, is printed as a number.
int RunGetInt(const char* file, const char* section, const char* key, std::optional<int16_t> defaultValue);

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
