// quarnel-ini section [--sh] FILE SECTION. See commands.h.
//
// The library copies the section's entries, "KEY=VALUE" each, from one load
// of the file, so the lines printed come from one version of it even while
// others rewrite it. The list is read with the largest buffer the library
// takes; one that does not fit is a failure rather than a cut list.
//
// For the shell, each value goes between single quotes, in which a POSIX
// shell takes every byte as it is; a quote inside the value ends the quoted
// text, stands escaped, and opens a new one ('\''). Values hold no line end.
// Keys become variable names, so a key that is not one (a letter or "_",
// then letters, digits and "_") is left out rather than changed into a name
// the script does not expect.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "profile/profile.h"

namespace {

bool IsShellName(std::string_view name) {
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (name.empty() || !isLetter(name.front())) {
        return false;
    }
    for (const char c : name) {
        if (!isLetter(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

// KEY='VALUE', quoted for a POSIX shell.
void PrintForShell(std::string_view key, std::string_view value) {
    std::string line(key);
    line += "='";
    for (const char c : value) {
        if (c == '\'') {
            line += "'\\''";
        } else {
            line += c;
        }
    }
    line += "'\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int RunSection(const char* file, const char* section, bool forShell) {
    std::vector<char> list(static_cast<std::size_t>(kLargestReadSize));
    const int needed = ReadPrivateProfileSection(section, list.data(), kLargestReadSize, file);
    if (ProfileLastError() != nullptr) {
        return ReportProfileFailure(file);
    }
    if (needed == -2) {
        return kExitNotFound;
    }
    if (needed < 0) {
        return ReportFailure(file, "the section could not be read");
    }
    if (needed >= kLargestReadSize) {
        return ReportFailure(file, "the section is longer than " + std::to_string(kLargestReadSize - 1) + " bytes");
    }
    std::string leftOut;
    for (const char* entry = list.data(); *entry != '\0'; entry += std::strlen(entry) + 1) {
        const std::string_view text(entry);
        if (!forShell) {
            std::printf("%s\n", entry);
            continue;
        }
        const std::size_t equals = text.find('=');
        const std::string_view key = text.substr(0, equals);
        if (IsShellName(key)) {
            PrintForShell(key, text.substr(equals + 1));
        } else {
            leftOut += (leftOut.empty() ? "" : ", ") + std::string(key);
        }
    }
    if (!leftOut.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "quarnel-ini: %s: keys left out, not shell names: %s\n", file, leftOut.c_str());
    }
    return kExitDone;
}
