// The errors layer: the hook every failure of the library passes through,
// the calling thread's last failure it keeps, and the one way an exception
// (no memory) ends an operation. Private to profile/ (and its tests): by
// default the hook shows nothing and tells nobody; callers of the library ask
// ProfileLastError (profile.h) instead.
#ifndef QUARNEL_PROFILE_ERRORS_REPORT_PROFILE_ERROR_H
#define QUARNEL_PROFILE_ERRORS_REPORT_PROFILE_ERROR_H

#include <cstdint>
#include <exception>
#include <string>

namespace profile {

// What a step of the library that either does its work or fails returns
// (the loads, a read's steps, the composing of a path): the same two
// outcomes in every layer that has no others.
enum class ProfileResult : std::uint8_t {
    // Done (a missing file loaded as an empty profile included).
    kDone,
    // Failed, and reported through the hook.
    kFailed,
};

// Entry of every public operation: forgets the calling thread's last failure.
void BeginProfileOperation();

// The error hook: receives the message of a failure, shows nothing, returns
// ProfileResult::kFailed.
// The first message of an operation is the calling thread's last failure
// (ProfileLastError); the host's reason for it and the host file, where
// the DOS layer gave them, are the thread's last failed file service's
// (ProfileLastHostError, ProfileLastHostPath), noted where it failed.
ProfileResult ReportProfileError(const char* message);

// ReportProfileError with `reason`, a text that outlives the call, which
// says why where the message is fixed and no host error does
// (ProfileLastErrorReason). A name of its own, so that no other text is
// ever taken for a reason.
ProfileResult ReportProfileErrorWithReason(const char* message, const char* reason);

// Reports "Unable to malloc file IO buffer!", the message of an operation an
// exception (no memory) interrupted. Returns the hook's result, kFailed.
ProfileResult AbandonProfileOperation();

// Runs `work`, an operation's work after its argument checks, and returns its
// result; an exception ends in AbandonProfileOperation and `failed` instead,
// so that none crosses the C interface. Whatever `work` held (its working
// record, a write in progress) is released by its owner as the exception
// leaves it.
template <typename Result, typename Work>
Result RunProfileOperation(Result failed, Work&& work) noexcept {
    try {
        return work();
    } catch (const std::exception&) {
        AbandonProfileOperation();
        return failed;
    }
}

// For the C++ interface (profile.hpp): throws quarnel::ProfileError with the
// calling thread's last failure, its host reason, and `path`, the profile's
// path as the caller gave it.
[[noreturn]] void ThrowProfileFailure(const std::string& path);

// Called with each message that reaches the hook in the thread that
// installed it.
using ProfileErrorObserver = void (*)(const char* message);

// For tests: installs `observer` for the calling thread (null removes it) and
// returns the previous one.
ProfileErrorObserver SetProfileErrorObserver(ProfileErrorObserver observer);

}  // namespace profile

#endif  // QUARNEL_PROFILE_ERRORS_REPORT_PROFILE_ERROR_H
