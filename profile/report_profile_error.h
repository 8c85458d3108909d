// A seam onto the error hook, for the library's own tests and tools.
// Not installed: by default the hook shows nothing and tells nobody.
#ifndef QUARNEL_PROFILE_REPORT_PROFILE_ERROR_H
#define QUARNEL_PROFILE_REPORT_PROFILE_ERROR_H

namespace profile {

// Called with each message that reaches the hook.
using ProfileErrorObserver = void (*)(const char* message);

// Installs `observer` (null removes it) and returns the previous one.
ProfileErrorObserver SetProfileErrorObserver(ProfileErrorObserver observer);

}  // namespace profile

#endif  // QUARNEL_PROFILE_REPORT_PROFILE_ERROR_H
