// The text after the file's last line end, which reads leave out but a
// rewrite must keep in its place.
#include "profile/profile_rewrite.h"
#include "profile/profile_state.h"

namespace profile {

// The rewrite sees that text as the image's last line, ended by CR LF in the
// block only, so a section or key standing on it is found and changed rather
// than added again in front of it (where it would hide the new one). The
// bytes the loader wrote over are put back first; fileLength stays the
// file's own, so the gained line end is written only when something follows.
void TakeInTextAfterLastLineEnd() {
    ProfileState& state = gProfile;
    if (state.image == nullptr) {
        return;
    }
    // The loader keeps its final LF (a byte 26 turned into one) at
    // imageLength; a text without a line end leaves imageLength 0 and the
    // file's first byte, never an LF, displaced there.
    const bool hasLineEnd = state.imageLength > 0 || (state.fileLength > 0 && state.displacedBytes[0] == '\n');
    const std::size_t textAfter = hasLineEnd ? state.imageLength + 1 : 0;
    if (textAfter >= state.fileLength) {
        return;
    }
    for (std::size_t i = hasLineEnd ? 1 : 0; i < 3; ++i) {
        const std::size_t at = state.imageLength + i;
        if (at < state.fileLength) {
            state.image[at] = state.displacedBytes[i];
        }
    }
    // The block holds more than fileLength + 5 bytes: room for CR LF and the
    // sentinel.
    state.image[state.fileLength] = '\r';
    state.image[state.fileLength + 1] = '\n';
    state.imageLength = state.fileLength + 1;
    state.image[state.imageLength + 1] = '[';
    state.image[state.imageLength + 2] = ']';
}

}  // namespace profile
