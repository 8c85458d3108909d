// WritePrivateProfileString: one key's value set, added or removed by one
// complete rewrite of the file.
#include <cstring>

#include "profile/profile.h"
#include "profile/profile_rewrite.h"
#include "profile/profile_state.h"

using namespace profile;

namespace {

// A CR or LF in a name or value would write lines that read back as other
// keys or sections.
bool HoldsLineEnd(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

// A key the file can carry reads back as the name of its line: not empty,
// not taken for indentation, a comment or a section's header by its first
// byte, and without the "=" that would end it early.
bool IsKeyAFileCanCarry(const char* key) {
    const auto first = static_cast<unsigned char>(key[0]);
    return first != '\0' && !IsProfileWhitespace(first) && first != ';' && first != '[' &&
           std::strchr(key, '=') == nullptr && !HoldsLineEnd(key);
}

// A section's header ends at its first "]".
bool IsSectionAFileCanCarry(const char* section) {
    return section[0] != '\0' && std::strchr(section, ']') == nullptr && !HoldsLineEnd(section);
}

}  // namespace

extern "C" int16_t WritePrivateProfileString(const char* section, const char* key, const char* value,
                                             const char* fileName) {
    SetOperationName("WritePrivateProfileString");
    if (section == nullptr || key == nullptr || !IsSectionAFileCanCarry(section) || !IsKeyAFileCanCarry(key) ||
        HoldsLineEnd(value)) {
        return 0;
    }
    if (LoadProfileImage(fileName) != 0) {
        return 0;
    }
    if (gProfile.imageLength != 0) {
        LocateProfileEntry(section, key);
    }
    RewritePlan plan;
    int failed = PlanProfileRewrite(plan, section, key, value);
    if (failed == 0 && plan.change != RewriteCase::kNothing) {
        failed = WriteProfileRewrite(plan);
    }
    if (gProfile.image != nullptr) {
        FreeProfileImage(gProfile.image);
    }
    return failed == 0 ? 1 : 0;
}
