// The exit codes of quarnel-ini, the same for every command.
#ifndef QUARNEL_INI_EXIT_CODES_H
#define QUARNEL_INI_EXIT_CODES_H

// Found (get, getint, keys, section, sections) or done (set, delete, merge,
// --help, --version). Also when set, delete or merge made the change but
// could not flush its directory, and when section --sh left out keys that
// are no shell names: each says so on standard error.
inline constexpr int kExitDone = 0;
// Not found: for get and getint the file, the section or the key is missing
// or the key's line has no "=" (DEFAULT, if given, is printed); for keys and
// section the file or the section is missing; for sections the file is
// missing or has no section. set, delete and merge never end with it.
inline constexpr int kExitNotFound = 1;
// A usage error or a failure; a one-line message is on standard error.
inline constexpr int kExitFailure = 2;

#endif  // QUARNEL_INI_EXIT_CODES_H
