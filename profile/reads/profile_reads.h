// The reads layer's shared routines, each the one place of its rule for the
// C interface and the C++ one: the key list of a located section, which
// GetPrivateProfileString gives for a null key; the lines and the entries
// of a located section; the section names of an image. Private to
// profile/ (and its tests).
#ifndef QUARNEL_PROFILE_READS_PROFILE_READS_H
#define QUARNEL_PROFILE_READS_PROFILE_READS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "profile/image/profile_state.h"
#include "profile/scan/profile_scan.h"

namespace profile {

// One line of a section, as reads take it: its name is its text from the
// first byte other than whitespace up to its "=", without the blanks (space,
// TAB) before the "="; the line's text ends at its first CR or LF.
struct SectionLine {
    std::string_view name;
    const char* equals;   // the line's first "=", or null
    const char* textEnd;  // its first CR, or its LF
};

// Calls visit(SectionLine) for each line of the section LocateProfileEntry
// found in state (with a null key), in file order, from just after its
// header's "]" (a key on the header line is read as the section's first
// line) to its end; comment lines and blank lines are passed over.
template <typename Visit>
void ForEachSectionLine(const ProfileState& state, const char* section, Visit visit) {
    const char* const finalLf = state.image.FinalLf();
    const char* const end = state.located.regionEnd;
    for (const char* line = state.located.sectionStart + std::strlen(section) + 2; line < end;) {
        const char* const lf = LineFeedAfter(line, finalLf);
        const char* first = line;
        while (first < lf && IsProfileWhitespace(static_cast<unsigned char>(*first))) {
            ++first;
        }
        line = lf + 1;
        if (first >= end || *first == '[') {
            break;  // the next section's header
        }
        if (first == lf || StartsProfileComment(static_cast<unsigned char>(*first))) {
            continue;
        }
        const char* textEnd = first;
        while (textEnd < lf && *textEnd != '\r') {
            ++textEnd;
        }
        const auto* const equals =
            static_cast<const char*>(std::memchr(first, '=', static_cast<std::size_t>(textEnd - first)));
        const char* nameEnd = equals != nullptr ? equals : textEnd;
        while (nameEnd > first && (nameEnd[-1] == ' ' || nameEnd[-1] == '\t')) {
            --nameEnd;
        }
        visit(SectionLine{std::string_view(first, static_cast<std::size_t>(nameEnd - first)), equals, textEnd});
    }
}

// A name with a-z folded, as reads compare names.
std::string FoldedProfileName(std::string_view name);

// The value a keyed read gives for a line with "=": the text after the "="
// and the bytes a read passes over there, up to the line's text end or a
// NUL.
inline std::string_view SectionLineValue(const SectionLine& line) {
    const char* value = line.equals + 1;
    while (value < line.textEnd && static_cast<unsigned char>(*value) <= 32) {
        ++value;
    }
    const char* valueEnd = value;
    while (valueEnd < line.textEnd && *valueEnd != '\0') {
        ++valueEnd;
    }
    return std::string_view(value, static_cast<std::size_t>(valueEnd - value));
}

// Calls visit(name, value) for each entry of the located section, as
// ReadPrivateProfileSection lists them (see profile.h): each key once, for
// its first line, with the value a keyed read gives; lines without "=" left
// out (such a line still hides a later line of its key), and lines whose key
// is empty or holds a NUL, which no read can name. Allocation may throw
// std::bad_alloc.
template <typename Visit>
void ForEachSectionEntry(const ProfileState& state, const char* section, Visit visit) {
    std::unordered_set<std::string> seen;
    ForEachSectionLine(state, section, [&](const SectionLine& line) {
        const std::string_view name = line.name;
        if (name.empty() || name.find('\0') != std::string_view::npos || !seen.insert(FoldedProfileName(name)).second ||
            line.equals == nullptr) {
            return;
        }
        visit(name, SectionLineValue(line));
    });
}

// Calls visit(name) for each section header of `image`, in file order, as
// ListPrivateProfileSections lists them (see profile.h): the text after the
// "[" of a line whose first byte other than blanks is "[", up to the line's
// first "]"; a header line without "]", or whose name is empty or holds a
// NUL, is passed over.
template <typename Visit>
void ForEachSectionName(const ProfileImage& image, Visit visit) {
    if (image.block == nullptr) {
        return;
    }
    const char* const textEnd = image.FinalLf();
    // A byte order mark before the first line is no part of its header.
    const char* line = image.block + ByteOrderMarkLength(image.block, image.imageLength);
    while (line < textEnd) {
        // Only blanks may follow the last header, and then the search
        // reaches the sentinel after the final LF, which is no header.
        const char* const bracket = FindProfileLine(image, line, "[", textEnd - line);
        if (bracket == nullptr || bracket >= textEnd) {
            break;
        }
        const char* const lineFeed = LineFeedAfter(bracket, textEnd);
        const char* const text = bracket + 1;
        const auto* const close =
            static_cast<const char*>(std::memchr(text, ']', static_cast<std::size_t>(lineFeed - text)));
        if (close != nullptr && close != text &&
            std::memchr(text, '\0', static_cast<std::size_t>(close - text)) == nullptr) {
            visit(std::string_view(text, static_cast<std::size_t>(close - text)));
        }
        line = lineFeed + 1;
    }
}

// Lists the names of the keys of the section whose header's "[" is at
// `sectionStart` in `image` into the `size` bytes of `buffer`, closing NULs
// included, and returns the count.
std::int16_t ListSectionKeys(const ProfileImage& image, const char* sectionStart, char* buffer, std::int16_t size);

}  // namespace profile

#endif  // QUARNEL_PROFILE_READS_PROFILE_READS_H
