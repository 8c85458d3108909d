// The exit codes of quarnel-ini, the same for every command.
#ifndef QUARNEL_INI_EXIT_CODES_H
#define QUARNEL_INI_EXIT_CODES_H

// Found (get, getint, keys, section, sections, exists) or done (set,
// delete, merge, --help, --version). Also when set, delete or merge made the change but
// could not flush its directory, and when section --sh left out keys that
// are no shell names: each says so on standard error.
inline constexpr int kExitDone = 0;
// Not found: for get and getint without DEFAULT the section or the key is
// missing or the key's line has no "=" (DEFAULT, if given, is printed and
// the command is done); for keys and section the section is missing; for
// sections the file has no section; for exists the section or the key is
// missing. With --dos, a missing file too (the
// DOS names' reads cannot tell it apart). set, delete and merge never end
// with it.
inline constexpr int kExitNotFound = 1;
// A usage error or a failure; a one-line message is on standard error.
inline constexpr int kExitFailure = 2;
// The file is missing (a host path, not --dos): said on standard error; get
// and getint print DEFAULT, if given, all the same. A typo in a path is then
// no missing key, and a script that takes a missing file as empty says so
// (|| [ $? -eq 3 ]).
inline constexpr int kExitNoFile = 3;

// A condition of set (--if-value, --if-absent) did not hold on the text the
// write read under its lock: nothing was written, and standard error says
// which key.
inline constexpr int kExitUnmet = 4;
// With --changed-exit only: set, delete or merge changed the file (with
// --check: would change it). Without that option a change is done (0).
inline constexpr int kExitChanged = 5;

#endif  // QUARNEL_INI_EXIT_CODES_H
