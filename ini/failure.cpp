// Failures and usage errors on standard error. See failure.h.
#include "ini/failure.h"

#include <cstdio>

#include "ini/exit_codes.h"

int ReportFailure(const char* file, const std::string& what) {
    std::fprintf(stderr, "quarnel-ini: %s: %s\n", file, what.c_str());
    return kExitFailure;
}

int ReportUsageError(const std::string& what) {
    std::fprintf(stderr, "quarnel-ini: %s\n", what.c_str());
    return kExitFailure;
}
