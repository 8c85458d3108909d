// GetPrivateProfileString: the keyed read of one value, and the entry to the
// section's key list when the key is null. GetPrivateProfileValue: the same
// read, telling a missing key from a value and giving the value's length.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

#include "profile/profile.h"
#include "profile/image/profile_state.h"

using namespace profile;

namespace {

// GetPrivateProfileValue's results other than a length.
constexpr std::int32_t kValueMissing = -1;
constexpr std::int32_t kValueFailed = -2;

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

// The length of the value at `valueStart`: up to its line's CR, LF or a NUL.
// The line's LF, the image's final LF at the latest, bounds it.
std::size_t ValueLength(const char* valueStart) {
    const char* const lf = LineFeedAfter(valueStart);
    std::size_t length = 0;
    while (valueStart + length < lf && valueStart[length] != '\r' && valueStart[length] != '\0') {
        ++length;
    }
    return length;
}

// GetPrivateProfileValue after the entry steps; the load's and the
// locator's allocations may throw std::bad_alloc.
std::int32_t ReadValue(const char* section, const char* key, char* buffer, std::int32_t size,
                       const char* fileName) {
    if (LoadProfileImage(fileName) != 0) {
        return kValueFailed;
    }
    std::int32_t result = kValueMissing;
    if (gProfile.image != nullptr) {
        LocateProfileEntry(section, key);
        if (gProfile.keyLine != nullptr && gProfile.valueStart != nullptr) {
            const std::size_t length = ValueLength(gProfile.valueStart);
            if (size >= 1) {
                const std::size_t copied = std::min(length, static_cast<std::size_t>(size - 1));
                std::memcpy(buffer, gProfile.valueStart, copied);
                buffer[copied] = '\0';
            }
            result = static_cast<std::int32_t>(std::min<std::size_t>(length, INT32_MAX));
        }
        FreeProfileImage(gProfile.image);
    }
    return result;
}

}  // namespace

extern "C" int32_t GetPrivateProfileValue(const char* section, const char* key, char* buffer, int32_t size,
                                          const char* fileName) {
    BeginProfileOperation();
    // A missing buffer is one of no bytes.
    if (buffer == nullptr || size < 0) {
        size = 0;
    }
    if (size >= 1) {
        buffer[0] = '\0';
    }
    // A null section or key names nothing a file holds.
    if (section == nullptr || key == nullptr) {
        return kValueMissing;
    }
    try {
        return ReadValue(section, key, buffer, size, fileName);
    } catch (const std::exception&) {
        AbandonProfileOperation();
        if (size >= 1) {
            buffer[0] = '\0';
        }
        return kValueFailed;
    }
}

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
