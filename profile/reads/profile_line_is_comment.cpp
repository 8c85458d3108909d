// ProfileLineIsComment: the comment rule of every read, for callers that
// read profile text of their own. See profile.h.
#include "profile/profile.h"
#include "profile/image/profile_state.h"

extern "C" int16_t ProfileLineIsComment(const char* line) {
    if (line == nullptr) {
        return 0;
    }
    while (profile::IsProfileWhitespace(static_cast<unsigned char>(*line))) {
        ++line;
    }
    return profile::StartsProfileComment(static_cast<unsigned char>(*line)) ? 1 : 0;
}
