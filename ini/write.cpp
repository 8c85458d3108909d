// quarnel-ini set FILE SECTION KEY VALUE [KEY VALUE]... and delete FILE
// SECTION [KEY]. See commands.h.
//
// The library replaces the file in one step, so a failure leaves it as it
// was; the keys of one set go in one rewrite, so a reader sees all of them
// or none. main checks the arguments the library would refuse first, so as
// to name the argument; a refusal that still comes back is named by the
// library.
#include <optional>
#include <vector>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "ini/host_profile.h"
#include "profile/profile.h"

namespace {

// `done`: the exit code of the edits done, or none.
int Done(const char* file, std::optional<int> done) {
    if (ProfileLastError() != nullptr) {
        // Done, the change is in place (its directory not flushed): told,
        // but not undone.
        const int code = ReportProfileFailure(file);
        return done ? *done : code;
    }
    return done ? *done : ReportFailure(file, "the file could not be rewritten");
}

// The exit code of ApplyEdits' `result`, as Done takes it.
std::optional<int> EditsCode(const FileOptions& access, int32_t result, bool changed) {
    if (result == kEditsUnmet) {
        return kExitUnmet;
    }
    return result == 0 ? std::optional<int>(EditsDone(access, changed)) : std::nullopt;
}

}  // namespace

int RunSet(const char* file, const FileOptions& access, const char* section, int pairCount, char* const* pairs) {
    std::vector<ProfileEdit> edits;
    for (int i = 0; i < pairCount; ++i) {
        edits.push_back(ProfileEdit{section, pairs[2 * i], pairs[2 * i + 1]});
    }
    bool changed = false;
    const int32_t result = ApplyEdits(file, access, edits.data(), pairCount, &changed);
    return Done(file, EditsCode(access, result, changed));
}

int RunDelete(const char* file, const FileOptions& access, const char* section, const char* key) {
    if (!access.dosNames) {
        const ProfileEdit removal{section, key, nullptr};
        bool changed = false;
        const int32_t result = ApplyEdits(file, access, &removal, 1, &changed);
        return Done(file, EditsCode(access, result, changed));
    }
    return Done(file, WritePrivateProfileString(section, key, nullptr, file) == 1 ? std::optional<int>(kExitDone)
                                                                                 : std::nullopt);
}
