// quarnel-ini get FILE SECTION KEY [DEFAULT]. See commands.h.
//
// Every answer comes from one load of the file: the library says, from the
// load that gave the value, whether the key is there and how long its value
// is. A value longer than the buffer is read again into one of its length,
// and the answer is then that load's own, whole, never a mix of the two.
// Through the C++ interface (a host path), the value comes whole from one
// load as it is.
#include <cstdio>
#include <vector>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "ini/host_profile.h"
#include "profile/profile.h"

namespace {

// Most values fit in the first buffer, so most reads load the file once.
constexpr int32_t kFirstReadSize = 256;

}  // namespace

int ReadValue(const char* file, const FileOptions& access, const char* section, const char* key, std::string& value) {
    if (!access.dosNames) {
        quarnel::Lookup<std::string> found = HostProfile(file, access).Value(section, key);
        if (!found) {
            return NotFound(file, found.missing());
        }
        value = std::move(*found);
        return kExitDone;
    }
    std::vector<char> buffer(kFirstReadSize);
    for (;;) {
        const auto size = static_cast<int32_t>(buffer.size());
        const int32_t length = GetPrivateProfileValue(section, key, buffer.data(), size, file);
        if (ProfileLastError() != nullptr) {
            return ReportProfileFailure(file);
        }
        if (length < 0) {
            return kExitNotFound;
        }
        if (length < size) {
            value.assign(buffer.data(), static_cast<std::size_t>(length));
            return kExitDone;
        }
        if (length == INT32_MAX) {
            return ReportFailure(file, std::string("the value of ") + key + " is longer than " +
                                           std::to_string(INT32_MAX - 1) + " bytes");
        }
        buffer.resize(static_cast<std::size_t>(length) + 1);
    }
}

int RunGet(const char* file, const FileOptions& access, const char* section, const char* key,
           const char* defaultText) {
    std::string value;
    const int code = ReadValue(file, access, section, key, value);
    if ((code == kExitNotFound || code == kExitNoFile) && defaultText != nullptr) {
        // What was asked for is printed: the script goes on, under set -e
        // too. A missing file keeps its code: a typo in a path is no
        // missing key.
        std::printf("%s\n", defaultText);
        return code == kExitNotFound ? kExitDone : code;
    }
    if (code == kExitDone) {
        std::printf("%s\n", value.c_str());
    }
    return code;
}
