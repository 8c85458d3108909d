// ProfileLineIsComment: the comment rule of every read, for callers that
// read profile text of their own. See profile.h.
#include <cstring>

#include "profile/profile.h"
#include "profile/image/profile_state.h"
#include "profile/scan/classify_profile_line.h"

extern "C" int16_t ProfileLineIsComment(const char* line) {
    if (line == nullptr) {
        return 0;
    }
    // As the line search, which passes over whitespace, line ends included,
    // before a line's first byte.
    while (profile::IsProfileWhitespace(static_cast<unsigned char>(*line))) {
        ++line;
    }
    const profile::ProfileLine classified = profile::ClassifyProfileLine(line, line + std::strlen(line));
    return classified.kind == profile::ProfileLineKind::kComment ? 1 : 0;
}
