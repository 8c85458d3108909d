// The section read, ReadPrivateProfileSection: nothing is written outside
// `size` bytes; a missing section or a failed load leaves an empty list;
// a list that fits is whole, its keys are distinct (a-z folded) and each
// entry is what a keyed read of its key gives; and every name of the
// section's key list that a keyed read finds a value for is in the list,
// with that value.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

using namespace fuzz_support;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The key's and the default's places in the input go unused here.
    const ProfileCall call = OpenProfileCall(data, size);
    const std::int16_t bufferSize = call.bufferSize();
    const std::string& section = call.section;
    const std::string& file = call.file;
    const char* const name = call.name();

    GuardedBuffer buffer(bufferSize);
    const auto [result, loadFailed] = CallWithBuffer(call, buffer, [&](char* bufferArg) {
        return ReadPrivateProfileSection(call.sectionArg(), bufferArg, bufferSize, name);
    });
    const bool room = call.grantsRoom();

    Require(result >= -2, "the result is a length, -1 or -2");
    Require(loadFailed == (result == -1), "-1 exactly when the load fails");
    if (result < 0) {
        Require(!room || buffer.data()[0] == '\0', "no list leaves an empty one");
        return 0;
    }
    if (!room || result >= bufferSize) {
        return 0;
    }
    // The whole list: entries, then the closing NUL.
    std::vector<std::string> keys;
    std::vector<std::string> entries;
    for (const char* at = buffer.data(); *at != '\0'; at += std::strlen(at) + 1) {
        const std::string entry(at);
        const std::size_t equals = entry.find('=');
        Require(equals != std::string::npos && equals > 0, "each entry is a key, \"=\" and a value");
        const std::string key = entry.substr(0, equals);
        Require(std::find(keys.begin(), keys.end(), Folded(key)) == keys.end(), "each key is listed once");
        keys.push_back(Folded(key));
        Require(ReadKey(section.c_str(), key.c_str(), name, file.size()) == entry.substr(equals + 1),
                "each entry is what a keyed read gives");
        entries.push_back(entry);
    }
    std::size_t length = 0;
    for (const std::string& entry : entries) {
        length += entry.size() + 1;
    }
    Require(length == static_cast<std::size_t>(result), "the result is the list's length");

    // Every name of the key list that reads a value is listed with it.
    const std::vector<std::string> listedNames = ListedNames(section, name);
    if (file.find('\0') != std::string::npos) {
        return 0;  // a NUL splits a listed name; such pieces are no names
    }
    for (const std::string& listed : listedNames) {
        const std::string key = NameOf(listed);
        const std::string value = key.empty() ? "\n" : ReadKey(section.c_str(), key.c_str(), name, file.size());
        if (value == "\n") {
            continue;
        }
        const auto found = std::find(keys.begin(), keys.end(), Folded(key));
        Require(found != keys.end(), "every key a keyed read finds a value for is listed");
        const std::string& entry = entries[static_cast<std::size_t>(found - keys.begin())];
        Require(entry.substr(entry.find('=') + 1) == value, "listed with the value a keyed read gives");
    }
    return 0;
}
