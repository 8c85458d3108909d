// Library failures and usage errors on standard error. See failure.h.
#include "ini/failure.h"

#include <cstdio>

#include "ini/exit_codes.h"
#include "profile/report_profile_error.h"

namespace {

std::string gMessage;
bool gFailed = false;

// Keeps the first message of an operation: it names what went wrong first.
void Record(const char* message) {
    if (!gFailed) {
        gMessage = message != nullptr ? message : "";
        gFailed = true;
    }
}

}  // namespace

void WatchLibraryFailures() { profile::SetProfileErrorObserver(&Record); }

void ForgetLibraryFailures() {
    gFailed = false;
    gMessage.clear();
}

const char* LibraryFailure() { return gFailed ? gMessage.c_str() : nullptr; }

int ReportFailure(const char* file, const std::string& what) {
    std::fprintf(stderr, "quarnel-ini: %s: %s\n", file, what.c_str());
    return kExitFailure;
}

int ReportUsageError(const std::string& what) {
    std::fprintf(stderr, "quarnel-ini: %s\n", what.c_str());
    return kExitFailure;
}
