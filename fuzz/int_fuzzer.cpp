// The integer read, GetPrivateProfileInt. Its input has no third text: the
// two size bytes are the default value. Whatever the file holds, the result
// agrees with the keyed read of the same key: the leading integer of the
// value found, or the default when there is none.
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

using namespace fuzz_support;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const std::uint8_t flags = input.Byte();
    const std::uint16_t word = input.Word();
    const auto defaultValue = static_cast<std::int16_t>(word);
    const std::string section = input.Text();
    const std::string key = input.Text();
    const std::string file = input.Rest();

    ProfileFile& profileFile = ProfileFile::Get();
    profileFile.Write(file, (flags & kMissingFile) == 0);

    const char* const sectionArg = (flags & kNullSection) != 0 ? nullptr : section.c_str();
    const char* const keyArg = (flags & kNullKey) != 0 ? nullptr : key.c_str();
    const char* const name = profileFile.Name(flags);
    std::int16_t value = 0;
    {
        const LoadFault fault(flags, word);
        value = GetPrivateProfileInt(sectionArg, keyArg, defaultValue, name);
        if (fault.Failed()) {
            Require(value == defaultValue, "a failed load gives the default");
            return 0;
        }
    }
    if (keyArg == nullptr) {
        Require(value == defaultValue, "without a key the integer read gives the default");
        return 0;
    }

    // An LF can never be part of a value, so a default of one LF tells
    // "nothing found" apart from any value. The buffer holds any value whole.
    const auto bufferSize = static_cast<std::int16_t>(std::min<std::size_t>(file.size() + 2, 32767));
    std::string text(static_cast<std::size_t>(bufferSize), '\0');
    GetPrivateProfileString(sectionArg, keyArg, "\n", text.data(), bufferSize, name);
    text.resize(std::strlen(text.c_str()));
    if (text == "\n") {
        Require(value == defaultValue, "a key the keyed read does not find gives the default");
    } else {
        Require(value == LeadingIntegerValue(text.c_str()), "a value found gives its leading integer");
    }
    return 0;
}
