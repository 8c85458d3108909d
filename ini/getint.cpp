// quarnel-ini getint FILE SECTION KEY [DEFAULT]. See commands.h.
//
// The value is read as get reads it, from one load, and must be a whole
// integer: a script that asks for a number gets the number the file holds or
// a failure, never a part of the text or a number wrapped to 16 bits.
#include <cstdio>
#include <string>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "profile/profile.hpp"

int RunGetInt(const char* file, const FileOptions& access, const char* section, const char* key,
              std::optional<int64_t> defaultValue) {
    std::string text;
    const int code = ReadValue(file, access, section, key, text);
    if ((code == kExitNotFound || code == kExitNoFile) && defaultValue) {
        std::printf("%lld\n", static_cast<long long>(*defaultValue));
        return code == kExitNotFound ? kExitDone : code;
    }
    if (code != kExitDone) {
        return code;
    }
    const std::optional<int64_t> value = quarnel::ParseWholeInteger(text);
    if (!value) {
        return ReportFailure(file, std::string("the value of ") + key + " is not an integer: \"" + text + "\"");
    }
    std::printf("%lld\n", static_cast<long long>(*value));
    return kExitDone;
}
