// Failures and usage errors on standard error. See failure.h.
#include "ini/failure.h"

#include <cstdio>
#include <cstring>

#include "ini/exit_codes.h"
#include "profile/profile.h"

// Each failure path ends here, so every message goes to standard error as one line and the caller
// can `return ReportFailure(...)` to end with exit code 2; the line stays single only while WHAT
// holds no newline.
int ReportFailure(const char* file, const std::string& what) {
    std::fprintf(stderr, "quarnel-ini: %s: %s\n", file, what.c_str());
    return kExitFailure;
}

// Reads the library's last-failure state, so it must run right after the failing call, before
// another library call replaces that state; a null message still reports, as "failed".
int ReportProfileFailure(const char* file) {
    const char* const message = ProfileLastError();
    std::string what = message != nullptr ? message : "failed";
    if (const char* const reason = ProfileLastErrorReason(); reason != nullptr) {
        what.append(": ").append(reason);
    }
    if (const int error = ProfileLastHostError(); error != 0) {
        what.append(": ").append(std::strerror(error));
    }
    const char* const hostPath = ProfileLastHostPath();
    // strcmp compares bytes exactly, so a host path that differs from FILE only in letter case is
    // still shown.
    if (hostPath != nullptr && std::strcmp(hostPath, file) != 0) {
        what.append(" (host file ").append(hostPath).append(")");
    }
    return ReportFailure(file, what);
}

// The file named is the exception's own path, which need not be FILE as the user typed it.
int ReportHostFailure(const quarnel::ProfileError& error) {
    std::string what = error.what();
    if (error.reason()) {
        what.append(": ").append(error.reason().message());
    }
    return ReportFailure(error.path().c_str(), what);
}

// Unlike ReportFailure, there is no file part, for errors found before any file is named.
int ReportUsageError(const std::string& what) {
    std::fprintf(stderr, "quarnel-ini: %s\n", what.c_str());
    return kExitFailure;
}
