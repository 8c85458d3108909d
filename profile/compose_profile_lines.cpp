// The lines a rewrite composes. Sized to their pieces, so no section, key or
// value is too long for them.
#include "profile/profile_rewrite.h"

namespace profile {

void ComposeNewFileHeader(std::string& line, const char* section) {
    line.assign(1, '[').append(section).append("]\r\n");
}

// The leading CR LF ends the old text's last line.
void ComposeNewSectionHeader(std::string& line, const char* section) {
    line.assign("\r\n[").append(section).append("]\r\n");
}

void ComposeNewKeyLine(std::string& line, const char* key, const char* value) {
    line.assign("   ").append(key).append(" = ").append(value).append("\r\n");
}

void ComposeValueLine(std::string& line, const char* value) { line.assign(value).append("\r\n"); }

// No line end: the line keeps its own.
void ComposeAppendedValue(std::string& text, const char* value) { text.assign(1, '=').append(value); }

}  // namespace profile
