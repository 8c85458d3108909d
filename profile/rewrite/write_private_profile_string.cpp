// WritePrivateProfileString: one key's value set, added or removed, or one
// section removed, by one complete rewrite of the file; and that rewrite,
// which a batch of edits (WritePrivateProfileEdits) shares.
//
// The rewrite, from reading the file to putting the new text in its place,
// is one write of the file (RewriteProfileFile), so that a writer in another
// thread or process never starts from the text this one is about to replace.
#include <cstring>
#include <exception>

#include "dos/dos.h"
#include "profile/profile.h"
#include "profile/rewrite/profile_rewrite.h"
#include "profile/image/profile_state.h"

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
    return first != '\0' && !IsProfileWhitespace(first) && !StartsProfileComment(first) && first != '[' &&
           std::strchr(key, '=') == nullptr && !HoldsLineEnd(key);
}

// A section's header ends at its first "]".
bool IsSectionAFileCanCarry(const char* section) {
    return section[0] != '\0' && std::strchr(section, ']') == nullptr && !HoldsLineEnd(section);
}

// Times a rewrite reads and plans again because the file was not as its
// write found it. Each time another writer or program changed the file, so
// a few are plenty; more would mean a file changed without end.
constexpr int kMaxStartOvers = 8;

// The rewrite after the argument checks: 0 when done (or nothing to do), or
// 1 after reporting. The write ends with its object, also when the
// composing and the load throw std::bad_alloc.
int Rewrite(const ProfileEdit* edits, std::size_t count, const char* fileName) {
    if (ComposeProfilePath(fileName) != 0) {
        return 1;
    }
    dos::DosFileWrite write;
    for (int round = 0; round < kMaxStartOvers; ++round) {
        const int begun = dos::DosBeginWrite(write, gProfile.fullPath.c_str());
        if (begun == dos::kDosLockTimedOut) {
            return ReportProfileError("file is locked by another writer");
        }
        if (begun != 0) {
            return ReportProfileError("can't open output file");
        }
        if (ReadLockedProfileImage(dos::DosWriteSource(write)) != 0) {
            return 1;
        }
        const int result = MakeProfileEdits(edits, count, write);
        if (gProfile.image != nullptr) {
            FreeProfileImage(gProfile.image);
        }
        dos::DosEndWrite(write);
        if (result != kRewriteStartOver) {
            return result;
        }
    }
    return ReportProfileError("can't open output file");
}

}  // namespace

namespace profile {

const char* ProfileEditRefusal(const ProfileEdit& edit) {
    if (edit.section == nullptr || !IsSectionAFileCanCarry(edit.section)) {
        return "Invalid section name!";
    }
    // No key: the section's removal, which takes no value.
    if (edit.key != nullptr ? !IsKeyAFileCanCarry(edit.key) : edit.value != nullptr) {
        return "Invalid key name!";
    }
    return HoldsLineEnd(edit.value) ? "Invalid value!" : nullptr;
}

int RewriteProfileFile(const ProfileEdit* edits, std::size_t count, const char* fileName) {
    try {
        return Rewrite(edits, count, fileName);
    } catch (const std::exception&) {
        return AbandonProfileOperation();
    }
}

}  // namespace profile

extern "C" int16_t WritePrivateProfileString(const char* section, const char* key, const char* value,
                                             const char* fileName) {
    BeginProfileOperation();
    const ProfileEdit edit{section, key, value};
    if (const char* refusal = ProfileEditRefusal(edit)) {
        ReportProfileError(refusal);
        return 0;
    }
    return RewriteProfileFile(&edit, 1, fileName) == 0 ? 1 : 0;
}

extern "C" void ProfileRemoveReplacements(void) { dos::DosRemoveOpenReplacements(); }
