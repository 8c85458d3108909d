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

// Makes `edits` in FILE in one rewrite, as WritePrivateProfileEdits makes
// them (and through it with --dos): returns 0 when done and N when edit N is
// refused, with nothing written. On a host path a failure throws
// quarnel::ProfileError; with --dos it returns -1 and ProfileLastError names
// it. Either way ProfileLastError tells when a change was made but its
// directory not flushed.
int32_t ApplyEdits(const char* file, const FileOptions& access, const ProfileEdit* edits, int32_t count);

#endif  // QUARNEL_INI_HOST_PROFILE_H
