// The integer read, GetPrivateProfileInt. Its input has no third text: the
// two size bytes are the default value. Whatever the file holds, the result
// agrees with the keyed read of the same key: the leading integer of the
// value found, or the default when there is none.
#include <string>

#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

using namespace fuzz_support;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ProfileCall call = OpenProfileCall(data, size, 2);
    const auto defaultValue = static_cast<std::int16_t>(call.word);
    const char* const sectionArg = call.sectionArg();
    const char* const keyArg = call.keyArg();
    std::int16_t value = 0;
    const bool loadFailed =
        UnderLoadFault(call, [&] { value = GetPrivateProfileInt(sectionArg, keyArg, defaultValue, call.name()); });
    if (loadFailed) {
        Require(value == defaultValue, "a failed load gives the default");
        return 0;
    }
    if (keyArg == nullptr) {
        Require(value == defaultValue, "without a key the integer read gives the default");
        return 0;
    }

    // ReadKey's "\n" for nothing found tells that apart from any value.
    const std::string text = ReadKey(sectionArg, keyArg, call.name(), call.file.size());
    if (text == "\n") {
        Require(value == defaultValue, "a key the keyed read does not find gives the default");
    } else {
        Require(value == LeadingIntegerValue(text.c_str()), "a value found gives its leading integer");
    }
    return 0;
}
