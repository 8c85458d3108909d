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
// line beginning with "[", or the sentinel after the last section. The
// limit is counted from the header's "[", so it reaches past the sentinel:
// only a header that takes in the sentinel itself leaves nothing to find.
std::ptrdiff_t SectionEndLimit() {
    return static_cast<std::ptrdiff_t>(gProfile.imageLength) - (gProfile.sectionStart - gProfile.image);
}

const char* FindSectionEnd(const char* headerEnd) {
    const char* end = FindProfileLine(headerEnd, "[", SectionEndLimit());
    return end != nullptr ? end : gProfile.image + gProfile.imageLength;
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
    thread_local std::string header;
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
    if (key == nullptr) {
        state.regionEnd = FindSectionEnd(headerEnd);
        state.keyLine = state.regionEnd;
        return;
    }

    // One pass over the section finds the key's line or the section's end,
    // whichever comes first. The key is searched only up to the section's
    // end, whose own line may be compared but never found: a key beginning
    // with "[" finds nothing. Every line before that end is within the key
    // search's limit, so stopping at the first of the two gives the same
    // line as searching for the end first and then for the key before it.
    const char* const found = FindProfileLineOrHeader(headerEnd, key, SectionEndLimit());
    if (found == nullptr || *found == '[' || found >= textEnd) {
        state.regionEnd = (found != nullptr && *found == '[') ? found : textEnd;
        state.keyLine = nullptr;
        state.valueStart = nullptr;
        return;
    }
    state.keyLine = found;
    // The section's end lies beyond the key line's LF, so the "=" is looked
    // for on that line alone.
    const char* const lineEnd = LineFeedAfter(found);
    const char* const equals = static_cast<const char*>(std::memchr(found, '=', static_cast<std::size_t>(lineEnd - found)));
    if (equals == nullptr) {
        // No value: the region is the whole section, whose end the same pass
        // goes on to find from the key line's end.
        state.valueStart = nullptr;
        const char* const end = FindProfileLine(lineEnd, "[", SectionEndLimit() - (lineEnd - headerEnd));
        state.regionEnd = end != nullptr ? end : textEnd;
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
    const auto* at = reinterpret_cast<const unsigned char*>(lineEnd) + 1;
    while (*at < 32) {
        ++at;
    }
    state.regionEnd = reinterpret_cast<const char*>(at);
}

}  // namespace profile
