// ListPrivateProfileSections: the names of a profile's sections, in file
// order. See profile.h.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include "profile/errors/report_profile_error.h"
#include "profile/image/profile_state.h"
#include "profile/profile.h"
#include "profile/scan/profile_scan.h"

using namespace profile;

namespace {

// The name of the header line whose "[" is at `bracket`: the bytes up to the
// line's first "]". Empty when there is no such "]", when the name is empty
// and when it holds a NUL: no caller can name any of those sections.
struct Name {
    const char* text;
    std::size_t length;
};

Name HeaderName(const char* bracket, const char* lineFeed) {
    const char* const text = bracket + 1;
    const auto* const close = static_cast<const char*>(std::memchr(text, ']', static_cast<std::size_t>(lineFeed - text)));
    if (close == nullptr || std::memchr(text, '\0', static_cast<std::size_t>(close - text)) != nullptr) {
        return {text, 0};
    }
    return {text, static_cast<std::size_t>(close - text)};
}

// ListSections's result for a failure: no list is that long.
constexpr std::size_t kListFailed = SIZE_MAX;

// The list after the entry steps: the bytes the whole list needs, or
// kListFailed after reporting. The load's allocations may throw
// std::bad_alloc. `room` is the caller's buffer size, 0 for none.
std::size_t ListSections(char* buffer, std::size_t room, const char* fileName) {
    ProfileState state;
    if (LoadProfileImage(state, fileName) != 0) {
        return kListFailed;
    }
    const ProfileImage& image = state.image;
    std::size_t needed = 0;  // the whole list: every name with its NUL
    std::size_t listed = 0;  // what the buffer holds of it
    bool cut = false;
    if (image.block != nullptr) {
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
            const Name name = HeaderName(bracket, lineFeed);
            if (name.length != 0) {
                needed += name.length + 1;
                // The name, its NUL and the list's closing NUL must fit; the
                // list stops at the first name that does not.
                cut = cut || listed + name.length + 2 > room;
                if (!cut) {
                    std::memcpy(buffer + listed, name.text, name.length);
                    listed += name.length + 1;
                    buffer[listed - 1] = '\0';
                    buffer[listed] = '\0';
                }
            }
            line = lineFeed + 1;
        }
    }
    return needed;
}

}  // namespace

extern "C" int16_t ListPrivateProfileSections(char* buffer, int16_t size, const char* fileName) {
    BeginProfileOperation();
    // A missing buffer is one of no bytes.
    const std::size_t room = buffer != nullptr && size > 0 ? static_cast<std::size_t>(size) : 0;
    if (room >= 1) {
        buffer[0] = '\0';
    }
    const std::size_t needed = RunProfileOperation(kListFailed, [&] { return ListSections(buffer, room, fileName); });
    if (needed == kListFailed) {
        // A failure leaves an empty list, whatever the load had listed.
        if (room >= 1) {
            buffer[0] = '\0';
        }
        return -1;
    }
    return static_cast<int16_t>(std::min<std::size_t>(needed, INT16_MAX));
}
