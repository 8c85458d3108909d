// The error hook every failure of the library passes through.
#include "profile/report_profile_error.h"

#include "profile/profile_state.h"

namespace profile {
namespace {

ProfileErrorObserver gObserver = nullptr;

}  // namespace

ProfileErrorObserver SetProfileErrorObserver(ProfileErrorObserver observer) {
    const ProfileErrorObserver previous = gObserver;
    gObserver = observer;
    return previous;
}

// Shows nothing: the library never writes to the user's terminal.
int ReportProfileError(const char* message) {
    if (gObserver != nullptr) {
        gObserver(message);
    }
    return 1;
}

}  // namespace profile
