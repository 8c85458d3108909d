// A seam onto the error hook, for the library's own tests. Not installed:
// by default the hook shows nothing and tells nobody; callers of the library
// ask ProfileLastError (profile.h) instead.
#ifndef QUARNEL_PROFILE_REPORT_PROFILE_ERROR_H
#define QUARNEL_PROFILE_REPORT_PROFILE_ERROR_H

namespace profile {

// Called with each message that reaches the hook in the thread that
// installed it.
using ProfileErrorObserver = void (*)(const char* message);

// Installs `observer` for the calling thread (null removes it) and returns
// the previous one.
ProfileErrorObserver SetProfileErrorObserver(ProfileErrorObserver observer);

}  // namespace profile

#endif  // QUARNEL_PROFILE_REPORT_PROFILE_ERROR_H
