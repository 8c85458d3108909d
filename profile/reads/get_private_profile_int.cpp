// GetPrivateProfileInt: one key's value read as a signed 16-bit integer.
#include "profile/errors/report_profile_error.h"
#include "profile/image/profile_state.h"
#include "profile/profile.h"
#include "profile/scan/profile_scan.h"

using namespace profile;

namespace {

// The default for a failed load and for a missing file, section, key or "=";
// otherwise the value's leading integer, 0 when it has no digits. The value
// text lies in the image, where the line's end stops the conversion.
int16_t ReadInteger(const char* section, const char* key, int16_t defaultValue, const char* fileName) {
    ProfileState state;
    if (LoadProfileImage(state, fileName) != ProfileResult::kDone || key == nullptr) {
        return defaultValue;
    }
    state.located = LocateProfileEntry(state.image, section, key);
    return state.located.valueStart != nullptr ? LeadingIntegerValue(state.located.valueStart) : defaultValue;
}

}  // namespace

extern "C" int16_t GetPrivateProfileInt(const char* section, const char* key, int16_t defaultValue,
                                        const char* fileName) {
    BeginProfileOperation();
    return RunProfileOperation(defaultValue, [&] { return ReadInteger(section, key, defaultValue, fileName); });
}
