// quarnel-ini set FILE SECTION KEY VALUE [KEY VALUE]... and delete FILE
// SECTION [KEY]. See commands.h.
//
// The library replaces the file in one step, so a failure leaves it as it
// was; the keys of one set go in one rewrite, so a reader sees all of them
// or none. main checks the arguments the library would refuse first, so as
// to name the argument; a refusal that still comes back is named by the
// library.
#include <vector>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "ini/host_profile.h"
#include "profile/profile.h"

namespace {

int Done(const char* file, bool done) {
    if (ProfileLastError() != nullptr) {
        // Done, the change is in place (its directory not flushed): told,
        // but not undone.
        const int code = ReportProfileFailure(file);
        return done ? kExitDone : code;
    }
    return done ? kExitDone : ReportFailure(file, "the file could not be rewritten");
}

}  // namespace

int RunSet(const char* file, const FileOptions& access, const char* section, int pairCount, char* const* pairs) {
    std::vector<ProfileEdit> edits;
    for (int i = 0; i < pairCount; ++i) {
        edits.push_back(ProfileEdit{section, pairs[2 * i], pairs[2 * i + 1]});
    }
    return Done(file, ApplyEdits(file, access, edits.data(), pairCount) == 0);
}

int RunDelete(const char* file, const FileOptions& access, const char* section, const char* key) {
    if (!access.dosNames) {
        const ProfileEdit removal{section, key, nullptr};
        return Done(file, ApplyEdits(file, access, &removal, 1) == 0);
    }
    return Done(file, WritePrivateProfileString(section, key, nullptr, file) == 1);
}
