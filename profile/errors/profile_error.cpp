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

ProfileError::ProfileError(const std::string& message, std::error_code reason, std::string path)
    : std::runtime_error(message), reason_(reason), path_(std::move(path)) {}

ProfileEditRefused::ProfileEditRefused(const std::string& message, std::string path, std::size_t index)
    : ProfileError(message, std::make_error_code(std::errc::invalid_argument), std::move(path)), index_(index) {}

}  // namespace quarnel

namespace profile {

void ThrowProfileFailure(const std::string& path) {
    const char* const message = ProfileLastError();
    const int error = ProfileLastHostError();
    throw quarnel::ProfileError(message != nullptr ? message : "the operation failed",
                                error != 0 ? std::error_code(error, std::system_category()) : std::error_code(),
                                path);
}

}  // namespace profile
