// LeadingIntegerValue: the integer rule of GetPrivateProfileInt, public so
// that the version check applies the very same rule. See profile.h.
#include <cstdint>

#include "profile/profile.h"

extern "C" int16_t LeadingIntegerValue(const char* text) {
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    const char sign = *text;
    if (sign == '-' || sign == '+') {
        ++text;
    }
    // Unsigned 16-bit arithmetic wraps exactly as the value must.
    std::uint16_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = static_cast<std::uint16_t>(value * 10U + static_cast<unsigned>(*text - '0'));
        ++text;
    }
    if (sign == '-') {
        value = static_cast<std::uint16_t>(0U - value);
    }
    return static_cast<std::int16_t>(value);
}
