// Splitting a caller's file name into its directory part and file-name part.
//
// Both look for the name's last separator. A backslash is the DOS separator;
// "/" is accepted as well, as DOS itself does, so that host paths keep their
// directory.
#include <cstring>

#include "profile/image/profile_state.h"

namespace profile {
namespace {

// Index of the last separator in `name`, or -1 when it has none. Looked for
// from the end, where the file's own name is short.
std::ptrdiff_t LastSeparator(const char* name) {
    for (auto i = static_cast<std::ptrdiff_t>(std::strlen(name)); i-- > 0;) {
        if (name[i] == '\\' || name[i] == '/') {
            return i;
        }
    }
    return -1;
}

}  // namespace

// A separator at the very start is not a directory: "\orvane.ini" is looked
// up where a bare name would be.
void GetDirectoryPart(std::string& out, const char* name) {
    const std::ptrdiff_t last = LastSeparator(name);
    if (last <= 0) {
        out.clear();
    } else {
        out.assign(name, static_cast<std::size_t>(last) + 1);
    }
}

void GetFileNamePart(std::string& out, const char* name) {
    out.assign(name + (LastSeparator(name) + 1));
}

}  // namespace profile
