// The reads layer's shared routines, each the one place of its rule for the
// C interface and the C++ one: the key list of a located section, which
// GetPrivateProfileString gives for a null key; the lines and the entries
// of a located section; the section names of an image; the walk of a whole
// image, line by line and entry by entry; and the checker's findings.
// Private to profile/ (and its tests).
#ifndef QUARNEL_PROFILE_READS_PROFILE_READS_H
#define QUARNEL_PROFILE_READS_PROFILE_READS_H

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "profile/errors/report_profile_error.h"
#include "profile/image/profile_state.h"
#include "profile/profile.hpp"
#include "profile/scan/profile_scan.h"

namespace profile {

// What a read's work after its entry checks found. Its C entry alone turns
// it, and the count beside it, into the public result.
enum class ReadResult : std::uint8_t {
    // Read: the count (bytes, names, sections, findings) is the answer.
    kFound,
    // No such section (a section read), or no value (a keyed read).
    kMissing,
    // Failed, and reported through the hook.
    kFailed,
};

// A read's result, with its count for kFound (0 otherwise).
struct ReadOutcome {
    ReadResult result = ReadResult::kFailed;
    std::size_t count = 0;
};

// Calls visit(ProfileLine) for each key line (ClassifyProfileLine) of the
// section LocateProfileEntry found in state (with a null key), in file
// order, from just after its header's "]" (a key on the header line is read
// as the section's first line) to its end; comment lines, blank lines and
// lines whose name no read can take (empty, or holding a NUL) are passed
// over.
template <typename Visit>
void ForEachSectionLine(const ProfileState& state, std::string_view section, Visit visit) {
    const char* const bound = state.image.FinalLf() + 1;
    const char* const end = state.located.regionEnd;
    for (const char* start = state.located.sectionStart + section.size() + 2; start < end;) {
        const ProfileLine line = ClassifyProfileLine(start, bound);
        start = line.next;
        if (line.lead >= end || line.kind == ProfileLineKind::kHeader) {
            break;  // the next section's header
        }
        if (line.kind == ProfileLineKind::kKey) {
            visit(line);
        }
    }
}

// A name with a-z folded, as reads compare names.
inline std::string FoldedProfileName(std::string_view name) {
    std::string folded(name);
    for (char& byte : folded) {
        byte = static_cast<char>(FoldProfileByte(static_cast<unsigned char>(byte)));
    }
    return folded;
}

// Calls visit(name, value) for each entry of the located section, as
// ReadPrivateProfileSection lists them (see profile.h): each key once, for
// its first line, with the value a keyed read gives; lines without "=" left
// out (such a line still hides a later line of its key), and lines whose key
// is empty or holds a NUL, which no read can name. Allocation may throw
// std::bad_alloc.
template <typename Visit>
void ForEachSectionEntry(const ProfileState& state, std::string_view section, Visit visit) {
    std::unordered_set<std::string> seen;
    ForEachSectionLine(state, section, [&](const ProfileLine& line) {
        if (!seen.insert(FoldedProfileName(line.Name())).second || line.equals == nullptr) {
            return;
        }
        visit(line.Name(), line.ReadValue());
    });
}

// True when a read can find the section whose header `line` is: a header
// with "]" and a name neither empty nor holding a NUL.
inline bool IsReadableSectionHeader(const ProfileLine& line) {
    const std::string_view name = line.Name();
    return line.nameEnd != nullptr && !name.empty() && name.find('\0') == std::string_view::npos;
}

// Calls visit(name) for each section header of `image`, in file order, as
// ListPrivateProfileSections lists them (see profile.h): the header's name
// (ClassifyProfileLine); a header line without "]", or whose name is empty
// or holds a NUL, is passed over.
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
        const ProfileLine header = ClassifyProfileLine(bracket, textEnd + 1);
        if (IsReadableSectionHeader(header)) {
            visit(header.Name());
        }
        line = header.next;
    }
}

// Calls visit(line, number, afterHeader) for every line of `image`'s text,
// in file order, classified (ClassifyProfileLine), `number` counting lines
// from 1. A header's text after its "]" follows the header as a line of its
// own with the header's number and `afterHeader` true, classified from the
// byte after the "]" as a section's reads take it (ForEachSectionLine). A
// byte order mark before the first line is no part of it. The one walk of a
// whole file: the snapshot and the checker stand on it.
template <typename Visit>
void ForEachProfileLine(const ProfileImage& image, Visit visit) {
    if (image.block == nullptr) {
        return;
    }
    const char* const bound = image.FinalLf() + 1;
    std::size_t number = 1;
    for (const char* start = image.block + ByteOrderMarkLength(image.block, image.imageLength); start < bound;
         ++number) {
        const ProfileLine line = ClassifyProfileLine(start, bound);
        visit(line, number, false);
        if (line.kind == ProfileLineKind::kHeader && line.nameEnd != nullptr) {
            // Bounded by the header's own line end, already found.
            visit(ClassifyProfileLine(line.nameEnd + 1, line.next), number, true);
        }
        start = line.next;
    }
}

// True when `image`'s text holds a NUL, which may then cut a value short.
inline bool ProfileTextHoldsNul(const ProfileImage& image) {
    return image.block != nullptr && std::memchr(image.block, '\0', image.imageLength) != nullptr;
}

// line.ReadValue(), told whether the text holds a NUL (ProfileTextHoldsNul):
// in one without, a value runs to the text's end, found with no search.
inline std::string_view ReadProfileValue(const ProfileLine& line, bool textHoldsNul) {
    if (textHoldsNul || line.equals == nullptr) {
        return line.ReadValue();
    }
    return {line.value, static_cast<std::size_t>(line.textEnd - line.value)};
}

// Calls visitSection(name) for each section header a read can find by its
// name (IsReadableSectionHeader), in file order, a name that stands twice
// visited twice, and after it visitEntry(key, value) for each of its key
// lines with "=" as a keyed read takes them (the name, and the value it
// gives), a key that stands twice visited twice. Lines before the first
// header, and those after a header no read can find, belong to no section
// and are passed over. Which of the twice-standing a keyed read gives is its
// own rule: the first section of a name, the first line of a key.
template <typename VisitSection, typename VisitEntry>
void ForEachProfileEntry(const ProfileImage& image, VisitSection visitSection, VisitEntry visitEntry) {
    bool inSection = false;
    const bool holdsNul = ProfileTextHoldsNul(image);
    ForEachProfileLine(image, [&](const ProfileLine& line, std::size_t, bool afterHeader) {
        if (line.kind == ProfileLineKind::kHeader) {
            // A "[" right after a header's "]" ends that section, as a header
            // would, but no read finds a section there.
            inSection = !afterHeader && IsReadableSectionHeader(line);
            if (inSection) {
                visitSection(line.Name());
            }
        } else if (inSection && line.kind == ProfileLineKind::kKey && line.equals != nullptr) {
            visitEntry(line.Name(), ReadProfileValue(line, holdsNul));
        }
    });
}

// For each of `keys` (a section and a key), what a keyed read of `image`
// gives (Profile::Value: the value, or what is missing), from one pass over
// the text; nullopt for a key the pass does not answer, which the caller
// then reads by the keyed read itself: names a write refuses, and a key
// ending with a blank. Allocation may throw std::bad_alloc.
std::vector<std::optional<quarnel::Lookup<std::string>>> FirstProfileValues(
    const ProfileImage& image, std::span<const std::pair<std::string_view, std::string_view>> keys);

// The checker's findings (Profile::Findings, CheckPrivateProfile) in `image`,
// in file order. Allocation may throw std::bad_alloc.
std::vector<quarnel::Finding> CheckProfileImage(const ProfileImage& image);

// Lists the names of the keys of the section whose header's "[" is at
// `sectionStart` in `image` into the `size` bytes of `buffer`, closing NULs
// included, and returns the count.
std::int16_t ListSectionKeys(const ProfileImage& image, const char* sectionStart, char* buffer, std::int16_t size);

}  // namespace profile

#endif  // QUARNEL_PROFILE_READS_PROFILE_READS_H
