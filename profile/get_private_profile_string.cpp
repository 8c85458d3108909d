// GetPrivateProfileString: the keyed read of one value, and the entry to the
// section's key list when the key is null.
#include <cstring>
#include <exception>

#include "profile/profile.h"
#include "profile/profile_state.h"

using namespace profile;

namespace {

// Copies the value at `valueStart` (up to its line's CR, LF or a NUL) into
// `buffer`, cut to `size` - 1 bytes; returns the length copied.
std::int16_t CopyValue(char* buffer, std::int16_t size, const char* valueStart) {
    const auto room = static_cast<std::size_t>(size - 1);
    std::size_t length = 0;
    while (length < room && valueStart[length] != '\r' && valueStart[length] != '\n' && valueStart[length] != '\0') {
        ++length;
    }
    std::memcpy(buffer, valueStart, length);
    buffer[length] = '\0';
    return static_cast<std::int16_t>(length);
}

// The keyed read or the key list, after the entry steps; the load's and the
// locator's allocations may throw std::bad_alloc.
std::int16_t ReadOrList(const char* section, const char* key, char* buffer, std::int16_t size,
                        std::int16_t defaultLength, const char* fileName) {
    if (LoadProfileImage(fileName) != 0) {
        return 0;
    }
    LocateProfileEntry(section, key);
    if (gProfile.keyLine != nullptr && key == nullptr) {
        return ListSectionKeys(buffer, size);
    }
    std::int16_t result = defaultLength;
    // A key line without "=" has no value: the default stays, as for a
    // missing key.
    if (gProfile.keyLine != nullptr && gProfile.valueStart != nullptr && size >= 1) {
        result = CopyValue(buffer, size, gProfile.valueStart);
    }
    if (gProfile.image != nullptr) {
        FreeProfileImage(gProfile.image);
    }
    return result;
}

}  // namespace

extern "C" int16_t GetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                           char* buffer, int16_t size, const char* fileName) {
    BeginProfileOperation();
    // A missing buffer is one of no bytes.
    if (buffer == nullptr) {
        size = 0;
    }
    if (size >= 1) {
        buffer[0] = '\0';
    }
    if (AppendIfRoom(buffer, defaultText, size) != 0) {
        return 0;
    }
    const auto defaultLength = static_cast<std::int16_t>(defaultText != nullptr ? std::strlen(defaultText) : 0);
    try {
        return ReadOrList(section, key, buffer, size, defaultLength, fileName);
    } catch (const std::exception&) {
        // Out of memory, in the load or the locator: a failed load. Neither
        // writes the buffer, so it still holds the default.
        AbandonProfileOperation();
        return 0;
    }
}
