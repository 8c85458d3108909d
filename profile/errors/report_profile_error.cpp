// The error hook every failure of the library passes through, and the
// calling thread's last failure it keeps: the failure outlives the operation,
// for its caller to ask about.
#include "profile/errors/report_profile_error.h"

#include <string>

#include "dos/dos.h"
#include "profile/profile.h"

namespace profile {
namespace {

// All belong to the thread: an operation's failure is its caller's alone.
// The host's reason and the host file are not kept here: the DOS layer
// notes them where the failure happened, in the thread's one record of its
// last failed file service, and no step after an operation's first failure
// makes another.
thread_local ProfileErrorObserver gObserver = nullptr;
thread_local const char* gLastFailure = nullptr;
thread_local const char* gLastReason = nullptr;

}  // namespace

ProfileErrorObserver SetProfileErrorObserver(ProfileErrorObserver observer) {
    const ProfileErrorObserver previous = gObserver;
    gObserver = observer;
    return previous;
}

void BeginProfileOperation() {
    gLastFailure = nullptr;
    gLastReason = nullptr;
    dos::DosClearHostError();
}

// Shows nothing: the library never writes to the user's terminal. The first
// message names what went wrong first.
ProfileResult ReportProfileError(const char* message) { return ReportProfileErrorWithReason(message, nullptr); }

ProfileResult ReportProfileErrorWithReason(const char* message, const char* reason) {
    if (gLastFailure == nullptr) {
        gLastFailure = message;
        gLastReason = reason;
    }
    if (gObserver != nullptr) {
        gObserver(message);
    }
    return ProfileResult::kFailed;
}

ProfileResult AbandonProfileOperation() { return ReportProfileError("Unable to malloc file IO buffer!"); }

}  // namespace profile

extern "C" const char* ProfileLastError(void) { return profile::gLastFailure; }

extern "C" const char* ProfileLastErrorReason(void) { return profile::gLastReason; }

extern "C" int ProfileLastHostError(void) { return profile::gLastFailure != nullptr ? dos::DosLastHostError() : 0; }

extern "C" const char* ProfileLastHostPath(void) {
    const std::string& path = dos::DosLastHostPath();
    return (profile::gLastFailure != nullptr && !path.empty()) ? path.c_str() : nullptr;
}
