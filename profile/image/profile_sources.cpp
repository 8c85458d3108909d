// Where a quarnel::Profile's text comes from: a host path, used as given; a
// text the caller holds; or a descriptor read once to its end, within a
// bound. And the writers' wait the profile's writes hand to the DOS layer.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "dos/dos.h"
#include "profile/errors/report_profile_error.h"
#include "profile/profile.hpp"

namespace quarnel {

Profile::Profile(std::string_view path) : path_(path) {
    // The host takes a path up to its first NUL: one holding a NUL would
    // name another file than the caller's.
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        throw ProfileError("Invalid INI filename!", std::make_error_code(std::errc::invalid_argument), path_);
    }
}

Profile Profile::FromText(std::string text, std::string name) {
    Profile profile;
    profile.path_ = std::move(name);
    profile.text_ = std::move(text);
    return profile;
}

Profile Profile::ReadFrom(int fd, std::string name, std::size_t limit) {
    profile::BeginProfileOperation();
    // Read in steps of growing size, one byte past the limit at most, so
    // that an input longer than the limit is told from one of its length.
    constexpr std::size_t kFirstStep = 64 * 1024;
    std::string text;
    const std::size_t bound = limit < SIZE_MAX ? limit + 1 : limit;
    for (std::size_t step = kFirstStep;; step *= 2) {
        const std::size_t want = std::min(step, bound - text.size());
        const std::size_t at = text.size();
        text.resize(at + want);
        std::size_t got = 0;
        if (dos::DosReadFile(fd, text.data() + at, want, want, &got) != 0) {
            profile::ReportProfileError("read error");
            profile::ThrowProfileFailure(name);
        }
        text.resize(at + got);
        if (text.size() > limit) {
            throw ProfileError("the input is longer than the limit", std::make_error_code(std::errc::file_too_large),
                               name);
        }
        if (got < want || text.size() == bound) {
            break;
        }
    }
    return FromText(std::move(text), std::move(name));
}

void Profile::SetWriterWait(std::chrono::milliseconds wait) noexcept {
    const auto count = wait.count();
    wait_ = std::chrono::milliseconds(count < 0 ? 0 : (count > INT_MAX ? INT_MAX : count));
}

}  // namespace quarnel
