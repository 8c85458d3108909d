// FILE on the host, through the C++ interface. See host_profile.h.
#include "ini/host_profile.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "ini/exit_codes.h"
#include "ini/failure.h"

quarnel::Profile HostProfile(const char* file, const FileOptions& access) {
    quarnel::Profile profile =
        std::strcmp(file, "-") == 0 ? quarnel::Profile::ReadFrom(0, "standard input") : quarnel::Profile(file);
    if (access.waitMilliseconds >= 0) {
        profile.SetWriterWait(std::chrono::milliseconds(access.waitMilliseconds));
    }
    return profile;
}

int NotFound(const char* file, quarnel::Missing missing) {
    if (missing == quarnel::Missing::kFile) {
        std::fflush(stdout);
        std::fprintf(stderr, "quarnel-ini: %s: no such file\n", file);
        return kExitNoFile;
    }
    return kExitNotFound;
}

int PrintNames(const char* file, const quarnel::Lookup<std::vector<std::string>>& names) {
    if (!names) {
        return NotFound(file, names.missing());
    }
    for (const std::string& name : *names) {
        std::printf("%s\n", name.c_str());
    }
    return kExitDone;
}

int32_t ApplyEdits(const char* file, const FileOptions& access, const ProfileEdit* edits, int32_t count) {
    if (access.dosNames) {
        return WritePrivateProfileEdits(edits, count, file);
    }
    const auto optionalText = [](const char* text) {
        return text != nullptr ? std::optional<std::string_view>(text) : std::nullopt;
    };
    std::vector<quarnel::Edit> changes;
    changes.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        changes.push_back(quarnel::Edit{edits[i].section, optionalText(edits[i].key), optionalText(edits[i].value)});
    }
    try {
        HostProfile(file, access).Apply(changes);
    } catch (const quarnel::ProfileEditRefused& refused) {
        return static_cast<int32_t>(refused.index()) + 1;
    }
    return 0;
}
