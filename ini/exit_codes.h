// The exit codes of quarnel-ini, the same for every command.
#ifndef QUARNEL_INI_EXIT_CODES_H
#define QUARNEL_INI_EXIT_CODES_H

// Found (get, getint, keys) or done (set, delete).
inline constexpr int kExitDone = 0;
// get, getint, keys: the file, the section or the key is missing.
inline constexpr int kExitNotFound = 1;
// A usage error or a failure; a one-line message is on standard error.
inline constexpr int kExitFailure = 2;

#endif  // QUARNEL_INI_EXIT_CODES_H
