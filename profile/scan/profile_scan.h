// The scan layer: the classifier of a line (classify_profile_line.h), the
// line search every read and rewrite stands on, the byte search under it,
// and the locator that finds a section, a key and its value in a loaded
// image. Private to profile/ (and its tests).
#ifndef QUARNEL_PROFILE_SCAN_PROFILE_SCAN_H
#define QUARNEL_PROFILE_SCAN_PROFILE_SCAN_H

#include <cstddef>
#include <optional>
#include <string_view>

#include "profile/image/profile_state.h"
#include "profile/scan/classify_profile_line.h"

namespace profile {

// First line of `image` at or after `start` whose first non-whitespace bytes
// are `pattern` (a-z folded), skipping comment lines, while the count of
// bytes passed stays below `limit`; null when none (or when `image` holds no
// block). Never reads past the sentinel. A pattern holding a NUL matches no
// line: no name a read can take holds one.
const char* FindProfileLine(const ProfileImage& image, const char* start, std::string_view pattern,
                            std::ptrdiff_t limit);

// The key search: the first line FindProfileLine compares that is the key
// line of `pattern` (MatchesProfileKey: its first bytes other than
// whitespace are `pattern`, a-z folded, followed on that line by nothing but
// blanks, space or TAB, up to an "=" or the text's end, CR or LF), or a
// header (a section's end), whichever comes first: null only when it
// compares no such line. `found`, when not null, gets that line classified.
const char* FindProfileLineOrHeader(const ProfileImage& image, const char* start, std::string_view pattern,
                                    std::ptrdiff_t limit, ProfileLine* found = nullptr);

// The first position in [from, to) whose byte equals the first byte of `lead`
// (a text of at least one byte) and, when `lead` has a second byte, whose
// next byte, also before `to`, equals that one, both with a-z folded; or,
// when `orBracket`, whose byte is "[". Null when there is none.
const char* FindLineLead(const char* from, const char* to, const char* lead, bool orBracket);

// The step FindLineLead takes. kWidest, the default, is the widest the
// processor has (AVX-512BW, AVX2, SSE2), with the C library's memchr for a
// lone byte that has no other case. Each other width is the library's own
// search at that width, or at the widest the processor has when it lacks
// that one; kBytes is the byte-by-byte search every other is checked
// against. The result is the same with each.
enum class LeadSearchWidth { kWidest, kAvx512, kAvx2, kSse2, kBytes };

// The width the text QUARNEL_SEARCH holds names ("avx512", "avx2", "sse2",
// "bytes"); kWidest for null or any other text.
LeadSearchWidth LeadSearchWidthNamed(const char* name);

// The width a process searches with: QUARNEL_SEARCH's, read once, on the
// first search, through the DOS layer's environment; SetLeadSearchWidth's
// once that is called (tests, from one thread while no search runs).
void SetLeadSearchWidth(LeadSearchWidth width);

// The width searches take now, after the processor's fall-back: never
// kWidest.
LeadSearchWidth ActiveLeadSearchWidth();

// Finds section, key line, value and region end in `image`, every one of
// them set on every path (see locate_profile_entry.cpp). A null key finds
// the section alone; a null section is a missing one. The second form takes
// the names with their lengths, the key none when it has no value.
ProfilePositions LocateProfileEntry(const ProfileImage& image, const char* section, const char* key);
ProfilePositions LocateProfileEntry(const ProfileImage& image, std::string_view section,
                                    std::optional<std::string_view> key);

// The value LocateProfileEntry found, as a keyed read gives it (up to its
// line's CR, LF or a NUL); empty when it found none.
inline std::string_view LocatedValue(const ProfilePositions& located) {
    if (located.valueStart == nullptr) {
        return {};
    }
    return {located.valueStart, static_cast<std::size_t>(ReadValueEnd(located.valueStart, located.textEnd) - located.valueStart)};
}

}  // namespace profile

#endif  // QUARNEL_PROFILE_SCAN_PROFILE_SCAN_H
