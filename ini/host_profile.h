// The profile a command reads or writes by its host path (every command
// but those given --dos), through the library's C++ interface.
#ifndef QUARNEL_INI_HOST_PROFILE_H
#define QUARNEL_INI_HOST_PROFILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "ini/commands.h"
#include "profile/profile.h"
#include "profile/profile.hpp"

// FILE as the library's C++ interface takes it: the path as given, or for
// "-" standard input read whole, up to quarnel::kDefaultTextLimit bytes;
// with the writers' wait --wait gave. Throws quarnel::ProfileError.
quarnel::Profile HostProfile(const char* file, const FileOptions& access);

// The exit code of a read that did not find what it looked for:
// kExitNoFile, after saying so on standard error, when FILE is missing;
// kExitNotFound when its section or key is.
int NotFound(const char* file, quarnel::Missing missing);

// Prints the names `names` found, one a line, and returns kExitDone; or, when
// it found none, what NotFound returns.
int PrintNames(const char* file, const quarnel::Lookup<std::vector<std::string>>& names);

// ApplyEdits' result when a condition of access.write did not hold.
inline constexpr int32_t kEditsUnmet = -2;

// Makes `edits` in FILE in one rewrite, as WritePrivateProfileEditsIf makes
// them (and through it with --dos), as access.write asks: each edit under
// its condition, or with --check only computed; then prints the --diff and
// --json reports. Returns 0 when done, with `changed` (when not null) set to
// whether the file's bytes changed, or with --check would; N when edit N is
// refused, with nothing written; kEditsUnmet after saying which condition
// did not hold, with nothing written. On a host path a failure throws
// quarnel::ProfileError; with --dos it returns -1 and ProfileLastError names
// it. Either way ProfileLastError tells when a change was made but its
// directory not flushed.
int32_t ApplyEdits(const char* file, const FileOptions& access, const ProfileEdit* edits, int32_t count,
                   bool* changed = nullptr);

// The exit code of edits done (ApplyEdits' 0): kExitChanged for a change
// under --changed-exit, otherwise kExitDone.
int EditsDone(const FileOptions& access, bool changed);

#endif  // QUARNEL_INI_HOST_PROFILE_H
