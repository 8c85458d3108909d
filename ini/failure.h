// How quarnel-ini learns of the profile library's failures and names them.
//
// The library shows nothing; it passes each failure's message to its error
// hook. quarnel-ini watches the hook and puts the message on standard error,
// one line, after the file it concerns.
#ifndef QUARNEL_INI_FAILURE_H
#define QUARNEL_INI_FAILURE_H

#include <string>

// Starts collecting the library's messages; call once, before any operation.
void WatchLibraryFailures();

// Forgets the messages collected so far; call before each operation.
void ForgetLibraryFailures();

// The first message since the last ForgetLibraryFailures(), or null when the
// library reported no failure.
const char* LibraryFailure();

// Writes "quarnel-ini: FILE: WHAT" on standard error and returns the failure
// exit code.
int ReportFailure(const char* file, const std::string& what);

// Writes "quarnel-ini: WHAT" on standard error and returns the failure exit
// code.
int ReportUsageError(const std::string& what);

#endif  // QUARNEL_INI_FAILURE_H
