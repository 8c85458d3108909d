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

namespace {

std::string Folded(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

// What a keyed read of `key` gives, or "\n" (never part of a value) when it
// finds no value.
std::string ReadKey(const std::string& section, const std::string& key, const char* name) {
    std::vector<char> value(32767);
    GetPrivateProfileString(section.c_str(), key.c_str(), "\n", value.data(), 32767, name);
    return value.data();
}

// A listed name as a line holds it, without the whitespace in front and the
// blanks (space, TAB) after.
std::string NameOf(std::string name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
    }
    const auto first = std::find_if(name.begin(), name.end(), [](char c) {
        return !(c == ' ' || (c >= '\t' && c <= '\r'));
    });
    return std::string(first, name.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const std::uint8_t flags = input.Byte();
    const std::uint16_t word = input.Word();
    const std::int16_t bufferSize = SizeFrom(word);
    const std::string section = input.Text();
    input.Text();  // the key's and the default's places: unused here
    input.Text();
    const std::string file = input.Rest();

    ProfileFile& profileFile = ProfileFile::Get();
    profileFile.Write(file, (flags & kMissingFile) == 0);
    const char* const name = profileFile.Name(flags);
    const char* const sectionArg = (flags & kNullSection) != 0 ? nullptr : section.c_str();

    GuardedBuffer buffer(bufferSize);
    char* const bufferArg = (flags & kNullBuffer) != 0 ? nullptr : buffer.data();
    std::int16_t result = 0;
    bool loadFailed = false;
    {
        const LoadFault fault(flags, word);
        result = ReadPrivateProfileSection(sectionArg, bufferArg, bufferSize, name);
        loadFailed = fault.Failed();
    }
    buffer.RequireGuardsIntact();
    const bool room = bufferArg != nullptr && bufferSize >= 1;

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
        Require(ReadKey(section, key, name) == entry.substr(equals + 1), "each entry is what a keyed read gives");
        entries.push_back(entry);
    }
    std::size_t length = 0;
    for (const std::string& entry : entries) {
        length += entry.size() + 1;
    }
    Require(length == static_cast<std::size_t>(result), "the result is the list's length");

    // Every name of the key list that reads a value is listed with it.
    std::vector<char> list(32767 + 2);
    const std::int16_t count = GetPrivateProfileString(section.c_str(), nullptr, nullptr, list.data(), 32767, name);
    if (file.find('\0') != std::string::npos) {
        return 0;  // a NUL splits a listed name; such pieces are no names
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(count);) {
        const std::string listed(list.data() + at);
        at += listed.size() + 1;
        const std::string key = NameOf(listed);
        const std::string value = key.empty() ? "\n" : ReadKey(section, key, name);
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
