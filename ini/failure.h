// How quarnel-ini names failures: the profile library's and its own.
//
// The library shows nothing; after each operation, ProfileLastError gives
// the message of the operation's failure, or null. quarnel-ini puts it on
// standard error, one line, after the file it concerns.
#ifndef QUARNEL_INI_FAILURE_H
#define QUARNEL_INI_FAILURE_H

#include <string>

// Writes "quarnel-ini: FILE: WHAT" on standard error and returns the failure
// exit code.
int ReportFailure(const char* file, const std::string& what);

// Writes "quarnel-ini: WHAT" on standard error and returns the failure exit
// code.
int ReportUsageError(const std::string& what);

#endif  // QUARNEL_INI_FAILURE_H
