// The C++ interface's failures: ProfileError and ProfileEditRefused, and the
// one way an operation of that interface turns the calling thread's last
// failure into one.
#include <string>
#include <system_error>
#include <utility>

#include "profile/errors/report_profile_error.h"
#include "profile/profile.h"
#include "profile/profile.hpp"

namespace quarnel {

ProfileError::ProfileError(const std::string& message, std::error_code reason, std::string path,
                           std::string hostPath)
    : std::runtime_error(message), reason_(reason), path_(std::move(path)), hostPath_(std::move(hostPath)) {}

ProfileEditRefused::ProfileEditRefused(const std::string& message, std::string path, std::size_t index)
    : ProfileError(message, std::make_error_code(std::errc::invalid_argument), std::move(path)), index_(index) {}

}  // namespace quarnel

namespace profile {

// The library's reason text, where it gives one, follows the message: it
// says why where no system error does.
void ThrowProfileFailure(const std::string& path) {
    const char* const message = ProfileLastError();
    const char* const why = ProfileLastErrorReason();
    const int error = ProfileLastHostError();
    const char* const hostPath = ProfileLastHostPath();
    std::string text(message != nullptr ? message : "the operation failed");
    if (why != nullptr) {
        text.append(": ").append(why);
    }
    throw quarnel::ProfileError(text, error != 0 ? std::error_code(error, std::system_category()) : std::error_code(),
                                path, hostPath != nullptr ? hostPath : "");
}

}  // namespace profile
