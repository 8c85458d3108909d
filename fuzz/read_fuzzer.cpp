// The keyed read, GetPrivateProfileString with a key: whatever the file
// holds, the buffer is never written past `size`, the result is the length
// of the text left, and that text is the default or part of a value in the
// file. GetPrivateProfileValue on the same file agrees: the value it finds,
// whole, is the one the keyed read cut, and a key it misses left the default.
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

using namespace fuzz_support;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ProfileCall call = OpenProfileCall(data, size);
    const std::int16_t bufferSize = call.bufferSize();
    // A null key is the key list, which has a target of its own.
    const char* const defaultArg = call.textArg();
    GuardedBuffer buffer(bufferSize);
    const auto [result, loadFailed] = CallWithBuffer(call, buffer, [&](char* bufferArg) {
        return GetPrivateProfileString(call.sectionArg(), call.key.c_str(), defaultArg, bufferArg, bufferSize,
                                       call.name());
    });

    if (!call.grantsRoom()) {
        Require(result == 0, "a buffer of no bytes leaves no text");
        return 0;
    }
    const std::size_t length = strnlen(buffer.data(), buffer.granted());
    Require(length < buffer.granted(), "the text left ends with its NUL within size");
    const std::string_view text(buffer.data(), length);
    const std::string_view defaultView = defaultArg != nullptr ? std::string_view(call.text) : std::string_view();
    const bool defaultRefused = defaultView.size() + 1 > static_cast<std::size_t>(bufferSize);
    if (defaultRefused) {
        Require(result == 0 && length == 0, "a default that does not fit leaves the buffer empty");
        return 0;
    }
    if (loadFailed) {
        Require(result == 0 && text == defaultView, "a failed load gives 0 and leaves the default");
        return 0;
    }
    Require(result >= 0 && static_cast<std::size_t>(result) == length, "the result is the length of the text left");
    Require(text == defaultView || IsValueTextOfFile(text, call.file),
            "the text left is the default or a run of bytes after an = on one line of the file");

    // Room for any value of the file, and its NUL.
    GuardedBuffer whole(static_cast<int>(call.file.size()) + 1);
    const std::int32_t found = GetPrivateProfileValue(call.sectionArg(), call.key.c_str(), whole.data(),
                                                      static_cast<std::int32_t>(whole.granted()), call.name());
    whole.RequireGuardsIntact();
    Require(found >= -1, "a read that the keyed read made is no failure");
    if (found < 0) {
        Require(text == defaultView, "a key GetPrivateProfileValue misses leaves the default");
        return 0;
    }
    const std::string_view value(whole.data(), strnlen(whole.data(), whole.granted()));
    Require(value.size() == static_cast<std::size_t>(found), "GetPrivateProfileValue's result is its value's length");
    Require(value.substr(0, static_cast<std::size_t>(bufferSize) - 1) == text,
            "the keyed read's text is GetPrivateProfileValue's value, cut to size - 1");
    return 0;
}
