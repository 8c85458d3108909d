// FindProfileLine: the line matcher every search of the image stands on.
#include <cstring>

#include "profile/profile_state.h"

namespace profile {
namespace {

// True when the `length` bytes at `at` equal `pattern` with a-z folded on both
// sides, all of them before `end`.
bool MatchesFolded(const char* at, const char* pattern, std::size_t length, const char* end) {
    if (length > static_cast<std::size_t>(end - at)) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (FoldProfileByte(static_cast<unsigned char>(at[i])) !=
            FoldProfileByte(static_cast<unsigned char>(pattern[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The count is the number of bytes the position has advanced from `start`.
// Whitespace skipping ignores `limit` and may cross blank lines; scanning a
// line's rest stops at its LF or where the count reaches `limit`. Nothing at
// or past the sentinel's "]" is ever read: the sentinel "[" is the last byte
// a search can stand on.
const char* FindProfileLine(const char* start, const char* pattern, std::ptrdiff_t limit) {
    if (gProfile.image == nullptr) {
        return nullptr;
    }
    const char* const end = gProfile.image + gProfile.imageLength + 3;
    const std::size_t patternLength = std::strlen(pattern);
    const char* at = start;
    std::ptrdiff_t count = 0;
    while (at < end) {
        while (at < end && IsProfileWhitespace(static_cast<unsigned char>(*at))) {
            ++at;
            ++count;
        }
        if (at == end) {
            break;
        }
        if (*at != ';' && patternLength > 0 && MatchesFolded(at, pattern, patternLength, end)) {
            return at;
        }
        while (at < end && *at != '\n' && count < limit) {
            ++at;
            ++count;
        }
        if (count >= limit) {
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace profile
