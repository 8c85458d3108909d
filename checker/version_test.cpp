// VersionTest. See version_test.h.
#include "checker/version_test.h"

#include <cstring>

#include "profile/profile.h"

int VersionTest(const char* requested, const char* recorded) {
    if (std::strcmp(requested, recorded) == 0) {
        return 0;
    }
    const std::size_t length = std::strlen(requested);
    if (length != std::strlen(recorded)) {
        return 1;
    }
    for (std::size_t i = 0; i < length; ++i) {
        // For requested "2.10" against recorded "2.09", positions 0 and 1 give 2 vs 2 and 0 vs 0,
        // and position 2 gives 10 vs 9, so the test returns 1.
        if (LeadingIntegerValue(requested + i) > LeadingIntegerValue(recorded + i)) {
            return 1;
        }
    }
    return 0;
}
