// quarnel-ini sections FILE. See commands.h.
//
// The library lists the names into one buffer, the largest it takes, and
// says how many bytes the whole list takes: a list that does not fit is a
// failure rather than a cut list (with --dos; a host path's list comes from
// the C++ interface whole). A file without headers has no sections: "not
// found". So has a missing file with --dos; on a host path it is told apart.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "ini/host_profile.h"
#include "profile/profile.h"

int RunSections(const char* file, const FileOptions& access) {
    if (!access.dosNames) {
        const quarnel::Lookup<std::vector<std::string>> names = HostProfile(file, access).Sections();
        const int code = PrintNames(file, names);
        return code == kExitDone && names->empty() ? kExitNotFound : code;
    }
    std::vector<char> list(static_cast<std::size_t>(kLargestReadSize));
    const int needed = ListPrivateProfileSections(list.data(), kLargestReadSize, file);
    if (ProfileLastError() != nullptr) {
        return ReportProfileFailure(file);
    }
    if (needed < 0) {
        return ReportFailure(file, "the file could not be read");
    }
    if (needed >= kLargestReadSize) {
        return ReportFailure(file, "the list of sections is longer than " + std::to_string(kLargestReadSize - 1) +
                                       " bytes");
    }
    if (needed == 0) {
        return kExitNotFound;
    }
    for (const char* name = list.data(); *name != '\0'; name += std::strlen(name) + 1) {
        std::printf("%s\n", name);
    }
    return kExitDone;
}
