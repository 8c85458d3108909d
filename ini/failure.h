// How quarnel-ini names failures: the profile library's and its own.
//
// The library shows nothing; after each operation, ProfileLastError gives
// the message of the operation's failure, or null, and ProfileLastHostError
// and ProfileLastHostPath the host's reason and the host file. quarnel-ini
// puts them on standard error, one line, after the file it concerns.
#ifndef QUARNEL_INI_FAILURE_H
#define QUARNEL_INI_FAILURE_H

#include <string>

#include "profile/profile.hpp"

// Writes "quarnel-ini: FILE: WHAT" on standard error and returns the failure
// exit code.
int ReportFailure(const char* file, const std::string& what);

// Writes the library's last failure for FILE on standard error, as
// "quarnel-ini: FILE: MESSAGE", followed by ": REASON" (the host's text for
// its error) when there is one, and by " (host file PATH)" when the host
// path is not FILE as given. Returns the failure exit code.
int ReportProfileFailure(const char* file);

// Writes the failure the library's C++ interface threw as
// "quarnel-ini: PATH: MESSAGE", followed by ": REASON" (the system's text
// for its error) when there is one. Returns the failure exit code.
int ReportHostFailure(const quarnel::ProfileError& error);

// Writes "quarnel-ini: WHAT" on standard error and returns the failure exit
// code.
int ReportUsageError(const std::string& what);

#endif  // QUARNEL_INI_FAILURE_H
