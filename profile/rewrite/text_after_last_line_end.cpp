// The end of the loaded file's text as a rewrite sees it: the line end the
// file uses, a last line that may lack one, and the end-of-file mark with
// whatever follows it, which reads leave out but a rewrite keeps in place.
#include <algorithm>
#include <cstring>

#include "profile/rewrite/profile_rewrite.h"
#include "profile/image/profile_state.h"

namespace profile {

// Decided by the first line end alone, so the search stops at the first LF.
const char* ComposedLineEnd() {
    const ProfileState& state = gProfile;
    if (state.image == nullptr) {
        return "\r\n";
    }
    const auto* lineFeed = static_cast<const char*>(std::memchr(state.image, '\n', state.textLength));
    const bool bare = lineFeed != nullptr && (lineFeed == state.image || lineFeed[-1] != '\r');
    return bare ? "\n" : "\r\n";
}

// The loader put the final LF after the text exactly when the text did not
// end with one of its own.
bool LastLineUnended() {
    const ProfileState& state = gProfile;
    return state.image != nullptr && state.imageLength == state.textLength &&
           state.textLength > ByteOrderMarkLength(state.image, state.textLength);
}

// The loader wrote its final LF and sentinel over the first bytes from
// imageLength on; those of them that belong to the file come from
// displacedBytes, the rest from the image.
void AddBytesAfterText(RewritePlan& plan) {
    const ProfileState& state = gProfile;
    if (state.image == nullptr || state.textLength >= state.fileLength) {
        return;
    }
    const std::size_t kept = std::min(state.imageLength + 3, state.fileLength);
    if (state.textLength < kept) {
        plan.Add(state.displacedBytes + (state.textLength - state.imageLength), kept - state.textLength,
                 kWriteingFailed);
    }
    if (kept < state.fileLength) {
        plan.Add(state.image + kept, state.fileLength - kept, kWriteingFailed);
    }
}

}  // namespace profile
