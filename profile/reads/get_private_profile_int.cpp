// GetPrivateProfileInt: one key's value read as a signed 16-bit integer.
#include <exception>

#include "profile/profile.h"
#include "profile/image/profile_state.h"

using namespace profile;

namespace {

// The default for a failed load and for a missing file, section, key or "=";
// otherwise the value's leading integer, 0 when it has no digits. The value
// text lies in the image, where the line's end stops the conversion.
int16_t ReadInteger(const char* section, const char* key, int16_t defaultValue, const char* fileName) {
    if (LoadProfileImage(fileName) != 0) {
        return defaultValue;
    }
    int16_t result = defaultValue;
    if (key != nullptr) {
        LocateProfileEntry(section, key);
        if (gProfile.keyLine != nullptr && gProfile.valueStart != nullptr) {
            result = LeadingIntegerValue(gProfile.valueStart);
        }
    }
    if (gProfile.image != nullptr) {
        FreeProfileImage(gProfile.image);
    }
    return result;
}

}  // namespace

extern "C" int16_t GetPrivateProfileInt(const char* section, const char* key, int16_t defaultValue,
                                        const char* fileName) {
    BeginProfileOperation();
    try {
        return ReadInteger(section, key, defaultValue, fileName);
    } catch (const std::exception&) {
        AbandonProfileOperation();
        return defaultValue;
    }
}
