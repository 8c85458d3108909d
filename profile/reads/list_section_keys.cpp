// ListSectionKeys: the key list GetPrivateProfileString gives for a null key.
//
// The list is each listed name followed by a NUL, then two more NULs; the
// count is the bytes the names and their NULs occupy. The whole list, its
// two closing NULs included, stays within the `size` bytes the caller
// grants: names are listed only while the count leaves room for those two.
#include <algorithm>
#include <cstring>

#include "profile/reads/profile_reads.h"
#include "profile/scan/profile_scan.h"

namespace profile {
namespace {

// Where the section's list stops: the first "[" line found from five bytes
// after the header's "[" (inside the header line for names longer than one
// character), or null. The search never starts past the line after the
// header, so a header shorter than five bytes with its line end still has its
// next line examined.
const char* FindListEnd(const ProfileImage& image, const char* sectionStart) {
    const char* start = std::min(sectionStart + 5, LineFeedAfter(sectionStart, image.FinalLf()) + 1);
    const auto limit = static_cast<std::ptrdiff_t>(image.imageLength) - (sectionStart - image.block) - 1;
    return FindProfileLine(image, start, "[", limit);
}

}  // namespace

std::int16_t ListSectionKeys(const ProfileImage& image, const char* sectionStart, char* buffer, std::int16_t size) {
    // A buffer of no bytes (null, or a size below 1) gets nothing at all.
    if (buffer == nullptr || size < 1) {
        return 0;
    }
    // The names' room: what the two closing NULs leave of `size`.
    const std::ptrdiff_t room = std::ptrdiff_t{size} - 2;
    std::ptrdiff_t count = 0;
    const char* const listEnd = FindListEnd(image, sectionStart);
    if (listEnd != nullptr) {
        const char* const finalLf = image.FinalLf();
        // The header line is passed over; each later line ends at its LF.
        for (const char* line = LineFeedAfter(sectionStart, finalLf) + 1; line < listEnd;) {
            const ProfileLine classified = ClassifyProfileLine(line, finalLf + 1);
            const char* const lf = classified.lineEnd;
            if (lf >= listEnd) {
                break;  // the line does not end before the section's end
            }
            // The list gives a line's own bytes, not the key's name: from
            // its first byte to its first "=", blanks kept; a CR directly
            // before the LF is the line end, one inside the line is not.
            const char* const textEnd = (lf > line && lf[-1] == '\r') ? lf - 1 : lf;
            const char* const equals = static_cast<const char*>(std::memchr(line, '=', static_cast<std::size_t>(textEnd - line)));
            const char* const nameEnd = equals != nullptr ? equals : textEnd;
            const std::ptrdiff_t nameLength = nameEnd - line;
            // The room test comes first, comment lines included.
            if (count + nameLength + 1 > room) {
                break;
            }
            if (classified.kind != ProfileLineKind::kComment) {
                std::memcpy(buffer + count, line, static_cast<std::size_t>(nameLength));
                buffer[count + nameLength] = '\0';
                count += nameLength + 1;
            }
            line = classified.next;
        }
    }
    // A buffer of one byte holds one NUL: an empty text, as an empty list
    // reads to a caller who stops at the first empty name.
    buffer[count] = '\0';
    if (count + 1 < size) {
        buffer[count + 1] = '\0';
    }
    return static_cast<std::int16_t>(count);
}

}  // namespace profile
