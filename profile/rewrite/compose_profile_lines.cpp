// The lines a rewrite composes. Sized to their pieces, so no section, key or
// value is too long for them.
#include "profile/rewrite/profile_rewrite.h"

namespace profile {

void AppendHeaderLine(std::string& line, const char* section, const char* lineEnd) {
    line.append(1, '[').append(section).append(1, ']').append(lineEnd);
}

void AppendNewKeyLine(std::string& line, const char* key, const char* value, const char* lineEnd) {
    line.append("   ").append(key).append(" = ").append(value).append(lineEnd);
}

// No line end: the line keeps its own.
void ComposeAppendedValue(std::string& text, const char* value) { text.assign(1, '=').append(value); }

}  // namespace profile
