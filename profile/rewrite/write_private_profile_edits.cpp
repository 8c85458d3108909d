// WritePrivateProfileEdits: several edits of one file in one rewrite. See
// profile.h.
#include <cstddef>

#include "profile/profile.h"
#include "profile/rewrite/profile_rewrite.h"
#include "profile/image/profile_state.h"

using namespace profile;

extern "C" int32_t WritePrivateProfileEdits(const ProfileEdit* edits, int32_t count, const char* fileName) {
    BeginProfileOperation();
    if (count < 0 || (edits == nullptr && count > 0)) {
        return -1;
    }
    // Every edit is judged before the file is touched, so a refused one
    // leaves it as it was.
    for (int32_t i = 0; i < count; ++i) {
        if (const char* refusal = ProfileEditRefusal(edits[i])) {
            ReportProfileError(refusal);
            return i + 1;
        }
    }
    if (count == 0) {
        return 0;
    }
    return RewriteProfileFile(edits, static_cast<std::size_t>(count), fileName) == 0 ? 0 : -1;
}
