// The key list, GetPrivateProfileString with a null key: the list stays
// within `size` bytes, its two closing NULs included, its count is what its
// names and NULs occupy, and every name is the start of a line of the file.
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

using namespace fuzz_support;

namespace {

// True when `name` could be a listed name: the text at the start of one of
// the file's lines (after an LF), up to its first "=", and not a comment.
// A NUL inside a line splits its name into pieces that cannot be told from
// names, so in a file holding NULs each piece need only be a run of bytes
// from one line, without "=".
bool IsNameOfALine(std::string_view name, std::string_view file) {
    if (name.find_first_of("=\n") != std::string_view::npos) {
        return false;
    }
    if (file.find('\0') != std::string_view::npos) {
        return file.find(name) != std::string_view::npos;
    }
    const std::size_t first = name.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string_view::npos && (name[first] == ';' || name[first] == '#')) {
        return false;
    }
    return file.find("\n" + std::string(name)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The key's place in the input goes unused: the key is always null here.
    const ProfileCall call = OpenProfileCall(data, size);
    const std::int16_t bufferSize = call.bufferSize();
    const std::string& defaultText = call.text;
    const char* const defaultArg = call.textArg();
    // The caller grants `size` bytes; a negative size grants none.
    GuardedBuffer buffer(bufferSize);
    const auto [count, loadFailed] = CallWithBuffer(call, buffer, [&](char* bufferArg) {
        return GetPrivateProfileString(call.sectionArg(), nullptr, defaultArg, bufferArg, bufferSize, call.name());
    });

    if (!call.grantsRoom()) {
        Require(count == 0, "a buffer of no bytes gets nothing");
        return 0;
    }
    Require(count >= 0 && count <= bufferSize, "the count stays within size");
    const char* const bytes = buffer.data();
    if (loadFailed) {
        const bool defaultFits = defaultArg == nullptr || defaultText.size() < static_cast<std::size_t>(bufferSize);
        Require(count == 0 && (defaultFits ? std::string_view(bytes) == std::string_view(defaultArg ? defaultArg : "")
                                           : bytes[0] == '\0'),
                "a failed load gives 0 and leaves the default");
        return 0;
    }
    if (count > 0 && bytes[count - 1] != '\0') {
        // No list: the section or the file is missing and the default stands.
        Require(defaultArg != nullptr && std::string_view(bytes, static_cast<std::size_t>(count)) == defaultText &&
                    bytes[count] == '\0',
                "a count that is no list is the default's length, with the default in the buffer");
        return 0;
    }
    // A list (possibly empty), or an empty default: either way the text
    // starts with the count's bytes of names and NULs.
    if (count == 0) {
        Require(bytes[0] == '\0', "an empty result leaves an empty text");
        return 0;
    }
    Require(count + 2 <= bufferSize && bytes[count] == '\0' && bytes[count + 1] == '\0',
            "two NULs follow the counted names, within size");
    std::string_view names(bytes, static_cast<std::size_t>(count));
    while (!names.empty()) {
        const std::size_t nul = names.find('\0');
        Require(IsNameOfALine(names.substr(0, nul), call.file), "every listed name is the start of a line of the file");
        names.remove_prefix(nul + 1);
    }
    return 0;
}
