// quarnel-ini keys FILE SECTION. See commands.h.
//
// The library lists a section's names (each line's text up to its first "=")
// into one buffer; comment lines are left out. quarnel-ini prints each name
// without the blanks around it, so that it can be handed back to get, and
// leaves out the names that are then empty: those of blank lines and of lines
// that begin with "=", which no key can match.
//
// For a missing file or section the library leaves its default in the
// buffer instead of a list. The default ";" tells the two apart: a listed
// name never begins with ";", since such a line is a comment.
//
// The list is read with the largest buffer the library takes, 32767 bytes
// for the names, a byte after each and the two closing NULs: a section whose
// list is longer is listed up to there. That is --dos; a host path's list
// comes from the C++ interface whole, its names trimmed and the empty ones
// left out by the same rule.
#include <cstdio>
#include <vector>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "ini/host_profile.h"
#include "profile/profile.h"

namespace {

constexpr char kMissingMark[] = ";";

// Whitespace as the library reads it: bytes 9 to 13 and 32.
bool IsBlank(char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// Prints [begin, end) without its blanks at either end, unless nothing is
// left.
void PrintTrimmedName(const char* begin, const char* end) {
    while (begin < end && IsBlank(*begin)) {
        ++begin;
    }
    while (end > begin && IsBlank(end[-1])) {
        --end;
    }
    if (begin < end) {
        std::printf("%.*s\n", static_cast<int>(end - begin), begin);
    }
}

}  // namespace

int RunKeys(const char* file, const FileOptions& access, const char* section) {
    if (!access.dosNames) {
        return PrintNames(file, HostProfile(file, access).Keys(section));
    }
    std::vector<char> list(static_cast<std::size_t>(kLargestReadSize));
    const int count = GetPrivateProfileString(section, nullptr, kMissingMark, list.data(), kLargestReadSize, file);
    if (ProfileLastError() != nullptr) {
        return ReportProfileFailure(file);
    }
    if (list[0] == kMissingMark[0]) {
        return kExitNotFound;
    }
    for (const char* name = list.data(); name < list.data() + count;) {
        const char* end = name;
        while (*end != '\0') {
            ++end;
        }
        PrintTrimmedName(name, end);
        name = end + 1;
    }
    return kExitDone;
}
