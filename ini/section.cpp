// quarnel-ini section [--sh] FILE SECTION. See commands.h.
//
// The library copies the section's entries, "KEY=VALUE" each, from one load
// of the file, so the lines printed come from one version of it even while
// others rewrite it. With --dos the list is read with the largest buffer the
// library takes, and one that does not fit is a failure rather than a cut
// list; the C++ interface gives a host path's entries whole.
//
// For the shell, each key is a variable, by the rule of shell_names.h.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "ini/host_profile.h"
#include "ini/shell_names.h"
#include "profile/profile.h"

namespace {

// Prints one entry, as KEY=VALUE or for the shell; a key that is no shell
// name is added to `leftOut` instead.
void PrintEntry(std::string_view key, std::string_view value, bool forShell, std::string& leftOut) {
    if (!forShell) {
        std::fwrite(key.data(), 1, key.size(), stdout);
        std::putchar('=');
        std::fwrite(value.data(), 1, value.size(), stdout);
        std::putchar('\n');
    } else if (IsShellName(key)) {
        const std::string line = ShellAssignment(key, value);
        std::fwrite(line.data(), 1, line.size(), stdout);
    } else {
        leftOut.append(leftOut.empty() ? "" : ", ").append(key);
    }
}

// Names the keys left out, when there are any. Returns kExitDone.
int Done(const char* file, const std::string& leftOut) {
    ReportLeftOut(file, "keys", leftOut);
    return kExitDone;
}

}  // namespace

int RunSection(const char* file, const FileOptions& access, const char* section, bool forShell) {
    std::string leftOut;
    if (!access.dosNames) {
        const quarnel::Lookup<std::vector<quarnel::Entry>> entries = HostProfile(file, access).Section(section);
        if (!entries) {
            return NotFound(file, entries.missing());
        }
        for (const quarnel::Entry& entry : *entries) {
            PrintEntry(entry.key, entry.value, forShell, leftOut);
        }
        return Done(file, leftOut);
    }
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
    for (const char* entry = list.data(); *entry != '\0'; entry += std::strlen(entry) + 1) {
        // Each entry is KEY=VALUE; a key holds no "=".
        const std::string_view text(entry);
        const std::size_t equals = text.find('=');
        PrintEntry(text.substr(0, equals), text.substr(equals + 1), forShell, leftOut);
    }
    return Done(file, leftOut);
}
