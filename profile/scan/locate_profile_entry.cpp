// LocateProfileEntry: finds the section, the key's line and the value in the
// loaded image and leaves them as positions in gProfile.
//
// Results by situation:
//   image holds no text        all null
//   section missing            regionEnd = the final LF, rest null
//   key null                   keyLine = regionEnd = the section's end
//   key not in the section     keyLine = valueStart = null, regionEnd = end
//   key line without "="       valueStart null, regionEnd = the section's end
//   key line with "="          valueStart = value, regionEnd = the start of
//                              the line after the key's line
//
// A key's line is the first line of the section whose name is the key: the
// key, then nothing but blanks up to its "=" or the line's end. Its "=" is
// that one, and its value runs from after the blanks that follow the "=" to
// the line's first CR or LF.
#include <cstring>

#include "profile/image/profile_state.h"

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
        const std::size_t mark = ByteOrderMarkLength(image, state.imageLength);
        state.sectionStart =
            FindProfileLine(image + mark, header.c_str(), static_cast<std::ptrdiff_t>(state.imageLength - mark));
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
    // The key's name is followed by blanks and then its "=", or the line's
    // end: the search made sure of it, and the line's final LF bounds this.
    const char* at = found + std::strlen(key);
    while (*at == ' ' || *at == '\t') {
        ++at;
    }
    const char* const lineEnd = LineFeedAfter(found);
    if (*at != '=') {
        // No value: the region is the whole section, whose end the same pass
        // goes on to find from the key line's end.
        state.valueStart = nullptr;
        const char* const end = FindProfileLine(lineEnd, "[", SectionEndLimit() - (lineEnd - headerEnd));
        state.regionEnd = end != nullptr ? end : textEnd;
        return;
    }
    // Skip the blanks and control bytes after "=", but never the line end.
    const char* value = at + 1;
    while (static_cast<unsigned char>(*value) <= 32 && *value != '\r' && *value != '\n') {
        ++value;
    }
    state.valueStart = value;
    state.regionEnd = lineEnd + 1;
}

}  // namespace profile
