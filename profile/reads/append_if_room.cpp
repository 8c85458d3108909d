// AppendIfRoom: appends a text to a caller's buffer when it fits.
#include <cstring>

#include "profile/image/profile_state.h"

namespace profile {

// Nothing is ever read or written outside the `size` bytes granted: with a
// size below 1 the buffer holds no text and is not touched.
int AppendIfRoom(char* buffer, const char* text, std::int16_t size) {
    const bool usable = buffer != nullptr && size >= 1;
    if (text == nullptr) {
        if (usable) {
            buffer[0] = '\0';
        }
        return 0;
    }
    const std::size_t used = usable ? strnlen(buffer, static_cast<std::size_t>(size)) : 0;
    const std::size_t length = std::strlen(text);
    if (used + length + 1 > static_cast<std::size_t>(size < 0 ? 0 : size)) {
        return ReportProfileError("Too many items for current buffer!");
    }
    std::memcpy(buffer + used, text, length + 1);
    return 0;
}

}  // namespace profile
