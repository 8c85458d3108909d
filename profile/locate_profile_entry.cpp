// LocateProfileEntry: finds the section, the key's line and the value in the
// loaded image and leaves them as positions in gProfile.
//
// Results by situation:
//   image holds no text        all null
//   section missing            regionEnd = the final LF, rest null
//   key null                   keyLine = regionEnd = the section's end
//   key not in the section     keyLine = valueStart = null, regionEnd = end
//   key line without "="       valueStart null, regionEnd = the section's end
//   key line with "="          valueStart = value, regionEnd = first byte of
//                              32 or more after the key line's LF
#include <cstring>

#include "profile/profile_state.h"

namespace profile {
namespace {

// The "[" that ends the section whose header ends at `headerEnd`: the next
// line beginning with "[", or the sentinel after the last section.
const char* FindSectionEnd(const char* headerEnd) {
    const char* const image = gProfile.image;
    const auto limit = static_cast<std::ptrdiff_t>(gProfile.imageLength) - (gProfile.sectionStart - image);
    const char* end = FindProfileLine(headerEnd, "[", limit);
    return end != nullptr ? end : image + gProfile.imageLength;
}

// Position of the key's "=" on the line at `keyLine`, searched up to and
// including `regionEnd`; null when the line ends first.
const char* FindKeyEquals(const char* keyLine, const char* regionEnd) {
    for (const char* at = keyLine; at <= regionEnd; ++at) {
        if (*at == '\n') {
            return nullptr;
        }
        if (*at == '=') {
            return at;
        }
    }
    return nullptr;
}

}  // namespace

void LocateProfileEntry(const char* section, const char* key) {
    ProfileState& state = gProfile;
    state.sectionStart = nullptr;
    state.keyLine = nullptr;
    state.regionEnd = nullptr;
    if (state.imageLength == 0) {
        return;
    }
    char* const image = state.image;
    const char* const textEnd = image + state.imageLength;  // the final LF
    const char* const sentinel = textEnd + 1;

    // A null section is a missing one; the sentinel is never a header.
    // The header pattern is kept between calls so a warm lookup allocates
    // nothing.
    static std::string header;
    if (section != nullptr) {
        header.assign(1, '[').append(section).append(1, ']');
        state.sectionStart = FindProfileLine(image, header.c_str(), static_cast<std::ptrdiff_t>(state.imageLength));
    }
    if (state.sectionStart == nullptr || state.sectionStart == sentinel) {
        state.sectionStart = nullptr;
        state.regionEnd = textEnd;
        return;
    }
    const char* const headerEnd = state.sectionStart + header.size();
    state.regionEnd = FindSectionEnd(headerEnd);
    if (key == nullptr) {
        state.keyLine = state.regionEnd;
        return;
    }

    state.keyLine = FindProfileLine(headerEnd, key, state.regionEnd - headerEnd);
    // The line at the section's end is the next header (or the sentinel): a
    // key beginning with "[" must not find it.
    if (state.keyLine != nullptr && state.keyLine >= state.regionEnd) {
        state.keyLine = nullptr;
    }
    if (state.keyLine == nullptr) {
        state.valueStart = nullptr;
        return;
    }
    const char* const equals = FindKeyEquals(state.keyLine, state.regionEnd);
    if (equals == nullptr) {
        state.valueStart = nullptr;
        return;
    }
    // Skip the blanks and control bytes after "=", but never the line end.
    const char* value = equals + 1;
    while (static_cast<unsigned char>(*value) <= 32 && *value != '\r' && *value != '\n') {
        ++value;
    }
    state.valueStart = value;
    // The line after the key's, past any lines made only of bytes below 32
    // (empty lines); the sentinel stops this after the last line.
    const auto* at = static_cast<const unsigned char*>(std::memchr(value, '\n', static_cast<std::size_t>(textEnd - value) + 1)) + 1;
    while (*at < 32) {
        ++at;
    }
    state.regionEnd = reinterpret_cast<const char*>(at);
}

}  // namespace profile
