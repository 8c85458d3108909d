// The text after the file's last line end, which the image leaves out but a
// rewrite must keep in its place.
#include "profile/profile_rewrite.h"
#include "profile/profile_state.h"

namespace profile {

std::size_t RestoreTextAfterLastLineEnd() {
    ProfileState& state = gProfile;
    if (state.image == nullptr) {
        return 0;
    }
    // The loader keeps its final LF (a byte 26 turned into one) at
    // imageLength; a text without a line end leaves imageLength 0 and the
    // file's first byte, never an LF, displaced there.
    const bool hasLineEnd = state.imageLength > 0 || (state.fileLength > 0 && state.displacedBytes[0] == '\n');
    const std::size_t first = hasLineEnd ? 1 : 0;
    for (std::size_t i = first; i < 3; ++i) {
        const std::size_t at = state.imageLength + i;
        if (at < state.fileLength) {
            state.image[at] = state.displacedBytes[i];
        }
    }
    return state.imageLength + first;
}

}  // namespace profile
