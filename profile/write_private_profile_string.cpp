// WritePrivateProfileString: one key's value set, added or removed by one
// complete rewrite of the file.
//
// The rewrite, from reading the file to putting the new text in its place,
// is one write of the file (RewriteProfile), so that a writer in another
// thread or process never starts from the text this one is about to replace.
#include <cstring>
#include <exception>

#include "dos/dos.h"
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

// The change one call asks for.
struct Change {
    const char* section;
    const char* key;
    const char* value;
};

// Plans the change over the loaded image. The locator may throw
// std::bad_alloc.
int PlanChange(RewritePlan& plan, const void* request) {
    const auto& change = *static_cast<const Change*>(request);
    if (gProfile.imageLength != 0) {
        LocateProfileEntry(change.section, change.key);
    }
    return PlanProfileRewrite(plan, change.section, change.key, change.value);
}

}  // namespace

extern "C" int16_t WritePrivateProfileString(const char* section, const char* key, const char* value,
                                             const char* fileName) {
    BeginProfileOperation();
    if (section == nullptr || key == nullptr || !IsSectionAFileCanCarry(section) || !IsKeyAFileCanCarry(key) ||
        HoldsLineEnd(value)) {
        return 0;
    }
    const Change change{section, key, value};
    int failed = 1;
    try {
        failed = RewriteProfile(fileName, &PlanChange, &change);
    } catch (const std::exception&) {
        failed = AbandonProfileOperation();
    }
    return failed == 0 ? 1 : 0;
}

extern "C" void ProfileRemoveReplacements(void) { dos::DosRemoveOpenReplacements(); }
