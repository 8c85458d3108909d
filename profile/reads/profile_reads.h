// The reads layer's one shared routine: the key list of a located section,
// which GetPrivateProfileString gives for a null key. Private to profile/
// (and its tests).
#ifndef QUARNEL_PROFILE_READS_PROFILE_READS_H
#define QUARNEL_PROFILE_READS_PROFILE_READS_H

#include <cstdint>

#include "profile/image/profile_state.h"

namespace profile {

// Lists the names of the keys of the section whose header's "[" is at
// `sectionStart` in `image` into the `size` bytes of `buffer`, closing NULs
// included, and returns the count.
std::int16_t ListSectionKeys(const ProfileImage& image, const char* sectionStart, char* buffer, std::int16_t size);

}  // namespace profile

#endif  // QUARNEL_PROFILE_READS_PROFILE_READS_H
