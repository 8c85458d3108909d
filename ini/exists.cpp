// quarnel-ini exists FILE SECTION [KEY] and get --all FILE SECTION KEY. See
// commands.h.
#include <cstdio>
#include <string>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "ini/host_profile.h"
#include "profile/profile.h"

int RunExists(const char* file, const FileOptions& access, const char* section, const char* key) {
    if (key != nullptr) {
        // The key is there when get finds a value for it.
        std::string value;
        return ReadValue(file, access, section, key, value);
    }
    if (!access.dosNames) {
        const quarnel::Lookup<std::vector<std::string>> keys = HostProfile(file, access).Keys(section);
        return keys ? kExitDone : NotFound(file, keys.missing());
    }
    const int16_t listed = ReadPrivateProfileSection(section, nullptr, 0, file);
    if (ProfileLastError() != nullptr) {
        return ReportProfileFailure(file);
    }
    return listed == -2 ? kExitNotFound : kExitDone;
}

int RunGetAll(const char* file, const FileOptions& access, const char* section, const char* key) {
    const quarnel::Lookup<std::vector<std::string>> values = HostProfile(file, access).Values(section, key);
    return PrintNames(file, values);
}
