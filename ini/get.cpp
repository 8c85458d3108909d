// quarnel-ini get FILE SECTION KEY [DEFAULT]. See commands.h.
//
// Values of any length up to the library's limit are printed whole: the
// value is read into a buffer that doubles until the value is shorter than
// the buffer's last two bytes, which shows it was not cut. With the largest
// buffer the library takes (32767 bytes) that leaves values of up to 32765
// bytes; a longer one is a failure rather than a cut value.
//
// A missing key and an empty value both leave an empty buffer when read with
// an empty default, so an empty result is read once more with a default that
// is not empty: a missing key leaves that default, an empty value does not.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "profile/profile.h"

namespace {

constexpr int kFirstReadSize = 256;
// Stays in the buffer only when the key is missing (it is never printed).
constexpr char kMissingMark[] = "\x01";

}  // namespace

int RunGet(const char* file, const char* section, const char* key, const char* defaultText) {
    std::vector<char> buffer;
    int length = 0;
    for (int size = kFirstReadSize;; size = std::min(size * 2, kLargestReadSize)) {
        buffer.resize(static_cast<std::size_t>(size));
        length = GetPrivateProfileString(section, key, "", buffer.data(), static_cast<int16_t>(size), file);
        if (const char* failure = ProfileLastError()) {
            return ReportFailure(file, failure);
        }
        if (length < size - 1) {
            break;
        }
        if (size == kLargestReadSize) {
            return ReportFailure(file, std::string("the value of ") + key + " is longer than " +
                                           std::to_string(kLargestReadSize - 2) + " bytes");
        }
    }

    if (length == 0) {
        GetPrivateProfileString(section, key, kMissingMark, buffer.data(), static_cast<int16_t>(buffer.size()),
                                file);
        if (const char* failure = ProfileLastError()) {
            return ReportFailure(file, failure);
        }
        if (std::string(buffer.data()) == kMissingMark) {
            if (defaultText != nullptr) {
                std::printf("%s\n", defaultText);
            }
            return kExitNotFound;
        }
    }
    std::printf("%s\n", buffer.data());
    return kExitDone;
}
