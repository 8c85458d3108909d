// WritePrivateProfileString: one key's value set, added or removed by one
// complete rewrite of the file.
//
// The rewrite, from reading the file to putting the new text in its place,
// holds the file's writers' lock, so that a writer in another thread or
// process never starts from the text this one is about to replace.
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
    return first != '\0' && !IsProfileWhitespace(first) && !IsCommentMark(first) && first != '[' &&
           std::strchr(key, '=') == nullptr && !HoldsLineEnd(key);
}

// A section's header ends at its first "]".
bool IsSectionAFileCanCarry(const char* section) {
    return section[0] != '\0' && std::strchr(section, ']') == nullptr && !HoldsLineEnd(section);
}

// Why the arguments are refused before anything is read or written, or null
// when they are not. The message names the argument, so that a caller can
// tell a refusal from a failure of the file.
const char* RefusalOf(const char* section, const char* key, const char* value) {
    if (section == nullptr || !IsSectionAFileCanCarry(section)) {
        return "Invalid section name!";
    }
    if (key == nullptr || !IsKeyAFileCanCarry(key)) {
        return "Invalid key name!";
    }
    return HoldsLineEnd(value) ? "Invalid value!" : nullptr;
}

// The rewrite after the argument checks: 0 when done (or nothing to do), or
// 1 after reporting. Leaves the lock it took in `lock` for the caller to
// release; the composing and the load may throw std::bad_alloc.
int Rewrite(const char* section, const char* key, const char* value, const char* fileName, int& lock) {
    if (ComposeProfilePath(fileName) != 0) {
        return 1;
    }
    lock = dos::DosLockFile(gProfile.fullPath.c_str());
    if (lock == dos::kDosLockTimedOut) {
        return ReportProfileError("file is locked by another writer");
    }
    if (lock < 0) {
        return ReportProfileError("can't open output file");
    }
    if (ReadLockedProfileImage(lock) != 0) {
        return 1;
    }
    if (gProfile.imageLength != 0) {
        LocateProfileEntry(section, key);
    }
    RewritePlan plan;
    int failed = PlanProfileRewrite(plan, section, key, value);
    if (failed == 0 && plan.change != RewriteCase::kNothing) {
        failed = WriteProfileRewrite(plan, lock);
    }
    if (gProfile.image != nullptr) {
        FreeProfileImage(gProfile.image);
    }
    return failed;
}

}  // namespace

extern "C" int16_t WritePrivateProfileString(const char* section, const char* key, const char* value,
                                             const char* fileName) {
    BeginProfileOperation();
    if (const char* refusal = RefusalOf(section, key, value)) {
        ReportProfileError(refusal);
        return 0;
    }
    int lock = -1;
    int failed = 1;
    try {
        failed = Rewrite(section, key, value, fileName, lock);
    } catch (const std::exception&) {
        failed = AbandonProfileOperation();
    }
    dos::DosUnlockFile(lock);
    return failed == 0 ? 1 : 0;
}

extern "C" void ProfileRemoveReplacements(void) { dos::DosRemoveOpenReplacements(); }
