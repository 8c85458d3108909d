// ListPrivateProfileSections: the names of a profile's sections, in file
// order. See profile.h.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include "profile/errors/report_profile_error.h"
#include "profile/image/profile_state.h"
#include "profile/profile.h"
#include "profile/reads/profile_reads.h"

using namespace profile;

namespace {

// The list after the entry steps: kFound with the bytes the whole list
// needs, or kFailed after reporting. The load's allocations may throw
// std::bad_alloc. `room` is the caller's buffer size, 0 for none.
ReadOutcome ListSections(char* buffer, std::size_t room, const char* fileName) {
    ProfileState state;
    if (LoadProfileImage(state, fileName) != ProfileResult::kDone) {
        return {ReadResult::kFailed};
    }
    std::size_t needed = 0;  // the whole list: every name with its NUL
    std::size_t listed = 0;  // what the buffer holds of it
    bool cut = false;
    ForEachSectionName(state.image, [&](std::string_view name) {
        needed += name.size() + 1;
        // The name, its NUL and the list's closing NUL must fit; the list
        // stops at the first name that does not.
        cut = cut || listed + name.size() + 2 > room;
        if (!cut) {
            std::memcpy(buffer + listed, name.data(), name.size());
            listed += name.size() + 1;
            buffer[listed - 1] = '\0';
            buffer[listed] = '\0';
        }
    });
    return {ReadResult::kFound, needed};
}

}  // namespace

extern "C" int16_t ListPrivateProfileSections(char* buffer, int16_t size, const char* fileName) {
    BeginProfileOperation();
    // A missing buffer is one of no bytes.
    const std::size_t room = buffer != nullptr && size > 0 ? static_cast<std::size_t>(size) : 0;
    if (room >= 1) {
        buffer[0] = '\0';
    }
    const ReadOutcome listed =
        RunProfileOperation(ReadOutcome{ReadResult::kFailed}, [&] { return ListSections(buffer, room, fileName); });
    if (listed.result != ReadResult::kFound) {
        // A failure leaves an empty list, whatever the load had listed.
        if (room >= 1) {
            buffer[0] = '\0';
        }
        return -1;
    }
    return static_cast<int16_t>(std::min<std::size_t>(listed.count, INT16_MAX));
}
