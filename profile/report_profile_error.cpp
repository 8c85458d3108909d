// The error hook every failure of the library passes through, and the
// calling thread's last failure it keeps.
#include "profile/report_profile_error.h"

#include "profile/profile.h"
#include "profile/profile_state.h"

namespace profile {
namespace {

// Both belong to the thread: an operation's failure is its caller's alone.
thread_local ProfileErrorObserver gObserver = nullptr;
thread_local const char* gLastFailure = nullptr;

}  // namespace

ProfileErrorObserver SetProfileErrorObserver(ProfileErrorObserver observer) {
    const ProfileErrorObserver previous = gObserver;
    gObserver = observer;
    return previous;
}

void BeginProfileOperation() { gLastFailure = nullptr; }

// Shows nothing: the library never writes to the user's terminal. The first
// message names what went wrong first.
int ReportProfileError(const char* message) {
    if (gLastFailure == nullptr) {
        gLastFailure = message;
    }
    if (gObserver != nullptr) {
        gObserver(message);
    }
    return 1;
}

}  // namespace profile

extern "C" const char* ProfileLastError(void) { return profile::gLastFailure; }
