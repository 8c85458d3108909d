// quarnel-ini getint FILE SECTION KEY [DEFAULT]. See commands.h.
//
// The library returns the caller's default for a missing file, section, key
// or "=", so the key is read with the default 0 and, only when that comes
// back, once more with the default 1: a value that is there gives the same
// number both times, a missing one gives each default back.
#include <cstdio>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "profile/profile.h"

int RunGetInt(const char* file, const char* section, const char* key, std::optional<int16_t> defaultValue) {
    int value = 0;
    for (const int16_t probe : {0, 1}) {
        value = GetPrivateProfileInt(section, key, probe, file);
        if (const char* failure = ProfileLastError()) {
            return ReportFailure(file, failure);
        }
        if (value != probe) {
            std::printf("%d\n", value);
            return kExitDone;
        }
    }
    // Each read gave its own default back: the value is missing.
    if (defaultValue) {
        std::printf("%d\n", *defaultValue);
    }
    return kExitNotFound;
}
