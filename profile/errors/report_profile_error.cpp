// The error hook every failure of the library passes through, and the
// calling thread's last failure it keeps: the failure outlives the operation,
// for its caller to ask about.
#include "profile/errors/report_profile_error.h"

#include <exception>
#include <string>

#include "dos/dos.h"
#include "profile/profile.h"

namespace profile {
namespace {

// All belong to the thread: an operation's failure is its caller's alone.
thread_local ProfileErrorObserver gObserver = nullptr;
thread_local const char* gLastFailure = nullptr;
thread_local const char* gLastReason = nullptr;
// The host's reason for the last failure and the host path of the file it
// concerned; 0 and empty when it had none. The path is composed only on
// failure, so a read that succeeds pays nothing for it.
thread_local int gLastHostError = 0;
thread_local std::string gLastHostPath;

// Keeps the host's reason for the failure being reported, if the DOS layer
// gave one, with the host path the file's composed path `path` maps to.
void KeepHostReason(const char* path) {
    gLastHostError = dos::DosLastHostError();
    gLastHostPath.clear();
    if (gLastHostError == 0 || path == nullptr) {
        return;
    }
    try {
        if (dos::DosMapPath(path, gLastHostPath) != 0) {
            gLastHostPath.clear();
        }
    } catch (const std::exception&) {
        gLastHostPath.clear();
    }
}

}  // namespace

ProfileErrorObserver SetProfileErrorObserver(ProfileErrorObserver observer) {
    const ProfileErrorObserver previous = gObserver;
    gObserver = observer;
    return previous;
}

void BeginProfileOperation() {
    gLastFailure = nullptr;
    gLastReason = nullptr;
    gLastHostError = 0;
    dos::DosClearHostError();
}

// Shows nothing: the library never writes to the user's terminal. The first
// message names what went wrong first.
int ReportProfileError(const char* message, const char* path, const char* reason) {
    if (gLastFailure == nullptr) {
        gLastFailure = message;
        gLastReason = reason;
        KeepHostReason(path);
    }
    if (gObserver != nullptr) {
        gObserver(message);
    }
    return 1;
}

int AbandonProfileOperation() { return ReportProfileError("Unable to malloc file IO buffer!"); }

}  // namespace profile

extern "C" const char* ProfileLastError(void) { return profile::gLastFailure; }

extern "C" const char* ProfileLastErrorReason(void) { return profile::gLastReason; }

extern "C" int ProfileLastHostError(void) { return profile::gLastFailure != nullptr ? profile::gLastHostError : 0; }

extern "C" const char* ProfileLastHostPath(void) {
    return (profile::gLastFailure != nullptr && profile::gLastHostError != 0 && !profile::gLastHostPath.empty())
               ? profile::gLastHostPath.c_str()
               : nullptr;
}
