// GetPrivateProfileString: the keyed read of one value, and the entry to the
// section's key list when the key is null. GetPrivateProfileValue: the same
// read, telling a missing key from a value and giving the value's length.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "profile/errors/report_profile_error.h"
#include "profile/image/profile_state.h"
#include "profile/profile.h"
#include "profile/reads/profile_reads.h"
#include "profile/scan/profile_scan.h"

using namespace profile;

namespace {

// AppendIfRoom: appends `text` to `buffer` when it fits in `size` bytes with
// its NUL: kDone when appended (or `text` is null), else the hook's kFailed.
// Nothing is ever read or written outside the `size` bytes granted: with a
// size below 1 the buffer holds no text and is not touched.
ProfileResult AppendIfRoom(char* buffer, const char* text, std::int16_t size) {
    const bool usable = buffer != nullptr && size >= 1;
    if (text == nullptr) {
        if (usable) {
            buffer[0] = '\0';
        }
        return ProfileResult::kDone;
    }
    const std::size_t used = usable ? strnlen(buffer, static_cast<std::size_t>(size)) : 0;
    const std::size_t length = std::strlen(text);
    if (used + length + 1 > static_cast<std::size_t>(size < 0 ? 0 : size)) {
        return ReportProfileError("Too many items for current buffer!");
    }
    std::memcpy(buffer + used, text, length + 1);
    return ProfileResult::kDone;
}

// GetPrivateProfileValue's results other than a length.
constexpr std::int32_t kValueMissing = -1;
constexpr std::int32_t kValueFailed = -2;

// Copies the located value into `buffer`, cut to `size` - 1 bytes; returns
// the length copied.
std::int16_t CopyValue(char* buffer, std::int16_t size, const ProfilePositions& located) {
    const std::size_t length = std::min(LocatedValue(located).size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, located.valueStart, length);
    buffer[length] = '\0';
    return static_cast<std::int16_t>(length);
}

// The keyed read or the key list, after the entry steps: kFound with the
// length copied or the key list's count, kMissing where the default stays,
// or kFailed. The load's and the locator's allocations may throw
// std::bad_alloc.
ReadOutcome ReadOrList(const char* section, const char* key, char* buffer, std::int16_t size,
                       const char* fileName) {
    ProfileState state;
    if (LoadProfileImage(state, fileName) != ProfileResult::kDone) {
        return {ReadResult::kFailed};
    }
    state.located = LocateProfileEntry(state.image, section, key);
    if (state.located.keyLine != nullptr && key == nullptr) {
        return {ReadResult::kFound,
                static_cast<std::size_t>(ListSectionKeys(state.image, state.located.sectionStart, buffer, size))};
    }
    // A key line without "=" has no value: the default stays, as for a
    // missing key.
    if (state.located.valueStart != nullptr && size >= 1) {
        return {ReadResult::kFound, static_cast<std::size_t>(CopyValue(buffer, size, state.located))};
    }
    return {ReadResult::kMissing};
}

// GetPrivateProfileValue after the entry steps: kFound with the value's
// whole length, kMissing, or kFailed. The load's and the locator's
// allocations may throw std::bad_alloc.
ReadOutcome ReadValue(const char* section, const char* key, char* buffer, std::int32_t size, const char* fileName) {
    ProfileState state;
    if (LoadProfileImage(state, fileName) != ProfileResult::kDone) {
        return {ReadResult::kFailed};
    }
    state.located = LocateProfileEntry(state.image, section, key);
    const char* const valueStart = state.located.valueStart;
    if (valueStart == nullptr) {
        return {ReadResult::kMissing};
    }
    const std::size_t length = LocatedValue(state.located).size();
    if (size >= 1) {
        const std::size_t copied = std::min(length, static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, valueStart, copied);
        buffer[copied] = '\0';
    }
    return {ReadResult::kFound, length};
}

}  // namespace

extern "C" int32_t GetPrivateProfileValue(const char* section, const char* key, char* buffer, int32_t size,
                                          const char* fileName) {
    BeginProfileOperation();
    // A missing buffer is one of no bytes.
    if (buffer == nullptr || size < 0) {
        size = 0;
    }
    if (size >= 1) {
        buffer[0] = '\0';
    }
    // A null section or key names nothing a file holds.
    if (section == nullptr || key == nullptr) {
        return kValueMissing;
    }
    const ReadOutcome read = RunProfileOperation(ReadOutcome{ReadResult::kFailed},
                                                 [&] { return ReadValue(section, key, buffer, size, fileName); });
    if (read.result == ReadResult::kFailed) {
        if (size >= 1) {
            buffer[0] = '\0';
        }
        return kValueFailed;
    }
    if (read.result == ReadResult::kMissing) {
        return kValueMissing;
    }
    return static_cast<std::int32_t>(std::min<std::size_t>(read.count, INT32_MAX));
}

extern "C" int16_t GetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                           char* buffer, int16_t size, const char* fileName) {
    BeginProfileOperation();
    // A missing buffer is one of no bytes.
    if (buffer == nullptr) {
        size = 0;
    }
    if (size >= 1) {
        buffer[0] = '\0';
    }
    if (AppendIfRoom(buffer, defaultText, size) != ProfileResult::kDone) {
        return 0;
    }
    const auto defaultLength = static_cast<std::int16_t>(defaultText != nullptr ? std::strlen(defaultText) : 0);
    // Out of memory, in the load or the locator, is a failed load. Neither
    // writes the buffer, so it still holds the default.
    const ReadOutcome read = RunProfileOperation(ReadOutcome{ReadResult::kFailed},
                                                 [&] { return ReadOrList(section, key, buffer, size, fileName); });
    if (read.result == ReadResult::kFailed) {
        return 0;
    }
    if (read.result == ReadResult::kMissing) {
        return defaultLength;
    }
    return static_cast<std::int16_t>(read.count);
}
