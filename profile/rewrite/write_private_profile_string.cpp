// The public writes: WritePrivateProfileString, one key's value set, added
// or removed, or one section removed, by one complete rewrite of the file;
// WritePrivateProfileEdits, several edits of one file in one rewrite; and
// that rewrite, which both share.
//
// The rewrite, from reading the file to putting the new text in its place,
// is one write of the file (RewriteProfileFile), so that a writer in another
// thread or process never starts from the text this one is about to replace.
//
// A batch's edits (MakeProfileEdits) but the last are made in one pass over
// the text (PlanProfileEdits), which leaves the text they make as the image
// the last is planned on, as a single WritePrivateProfileString plans it; the
// last plan that changes anything is written as it stands, so a batch of
// one edit is the single write. For a text or edits the pass leaves alone,
// each edit is located and planned that way on the text the edits before it
// left, every plan but the last made in memory as the next one's image.
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "dos/dos.h"
#include "profile/errors/report_profile_error.h"
#include "profile/image/profile_state.h"
#include "profile/profile.h"
#include "profile/profile.hpp"
#include "profile/rewrite/profile_rewrite.h"
#include "profile/scan/profile_scan.h"

using namespace profile;

namespace {

using quarnel::EditArgument;
using quarnel::EditRefusal;

constexpr const char kInvalidSection[] = "Invalid section name!";
constexpr const char kInvalidKey[] = "Invalid key name!";
constexpr const char kInvalidValue[] = "Invalid value!";

// What is wrong with a text of any argument, or null: a CR or LF would
// write lines that read back as other keys or sections, and no line of a
// file carries a NUL as written (a read stops at it).
const char* TextFault(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        return "holds a line end";
    }
    return text.find('\0') != std::string_view::npos ? "holds a NUL" : nullptr;
}

// A section's header ends at its first "]".
const char* SectionFault(std::string_view section) {
    if (section.empty()) {
        return "is empty";
    }
    if (const char* fault = TextFault(section)) {
        return fault;
    }
    return section.find(']') != std::string_view::npos ? "holds \"]\", which ends a section's name" : nullptr;
}

// A key the file can carry reads back as the name of its line: not empty,
// not taken for indentation, a comment or a section's header by its first
// byte, and without the "=" that would end it early.
const char* KeyFault(std::string_view key) {
    if (key.empty()) {
        return "is empty";
    }
    if (const char* fault = TextFault(key)) {
        return fault;
    }
    const auto first = static_cast<unsigned char>(key[0]);
    if (IsProfileWhitespace(first)) {
        return "begins with a blank";
    }
    if (first == ';') {
        return "begins with \";\", which starts a comment";
    }
    if (first == '#') {
        return "begins with \"#\", which starts a comment";
    }
    if (first == '[') {
        return "begins with \"[\", which starts a section";
    }
    return key.find('=') != std::string_view::npos ? "holds \"=\", which ends a key's name" : nullptr;
}

// A value reads back as written: nothing in front that a read passes over.
const char* ValueFault(std::string_view value) {
    if (const char* fault = TextFault(value)) {
        return fault;
    }
    const auto first = static_cast<unsigned char>(value.empty() ? 'x' : value[0]);
    if (!SkippedBeforeValue(first)) {
        return nullptr;
    }
    return first == ' ' || first == '\t' ? "begins with a blank, which a read drops"
                                         : "begins with a control byte, which a read drops";
}

std::optional<std::string_view> View(const char* text) {
    return text != nullptr ? std::optional<std::string_view>(text) : std::nullopt;
}

}  // namespace

EditRefusal profile::JudgeProfileEdit(std::optional<std::string_view> section, std::optional<std::string_view> key,
                                      std::optional<std::string_view> value) noexcept {
    if (const char* why = section ? SectionFault(*section) : "is missing") {
        return {EditArgument::kSection, kInvalidSection, why};
    }
    // No key: the section's removal, which takes no value.
    if (const char* why = key ? KeyFault(*key) : (value ? "is missing" : nullptr)) {
        return {EditArgument::kKey, kInvalidKey, why};
    }
    if (const char* why = value ? ValueFault(*value) : nullptr) {
        return {EditArgument::kValue, kInvalidValue, why};
    }
    return {};
}

const char* profile::ProfileEditRefusal(const ProfileEdit& edit) {
    return JudgeProfileEdit(View(edit.section), View(edit.key), View(edit.value)).message;
}

namespace {

// Makes the plan's text state.image, as if the file held it and had just
// been read: the next edit is located and planned on it. 0, or 1 after
// reporting that memory was refused (the old image then stays).
int TakePlanAsImage(ProfileState& state, const RewritePlan& plan) {
    std::string_view pieces[RewritePlan::kMaxSteps];
    for (int i = 0; i < plan.stepCount; ++i) {
        pieces[i] = std::string_view(plan.steps[i].bytes, plan.steps[i].length);
    }
    return TakeTextAsImage(state, pieces, static_cast<std::size_t>(plan.stepCount));
}

// Makes the edits, in order, on state.image, read through the begun `write`,
// and writes the result through WriteProfileRewrite once; nothing when no
// edit changes anything. Lines are composed in the C interface's style, or,
// for `hostStyle`, in the host's: LF where the file has no line end, and
// "KEY=VALUE" lines in a file that holds no text yet. 0, 1 after reporting,
// or kRewriteStartOver. The image may be another block afterwards; composing
// may throw std::bad_alloc.
int MakeProfileEdits(ProfileState& state, const ProfileEdit* edits, std::size_t count, dos::DosFileWrite& write,
                     bool hostStyle) {
    // Decided on the text the write found, so that every line a batch adds
    // to a new file is spelled alike.
    const ComposedStyle style =
        hostStyle ? ComposedStyle{"\n", state.image.imageLength == 0} : kDosStyle;
    bool changed = false;
    // All but the last in one pass, when they can be; the last is planned
    // and written as a single edit is.
    std::size_t first = 0;
    if (count > 1) {
        const int planned = PlanProfileEdits(state, edits, count - 1, changed, style);
        if (planned == 1) {
            return 1;
        }
        first = planned == 0 ? count - 1 : 0;
    }
    for (std::size_t i = first; i < count; ++i) {
        const ProfileEdit& edit = edits[i];
        // A section removal goes on while a header of its name is left.
        for (bool again = true; again;) {
            state.located = LocateProfileEntry(state.image, edit.section, edit.key);
            RewritePlan plan;
            if (PlanProfileRewrite(plan, state, edit.section, edit.key, edit.value, style) != 0) {
                return 1;
            }
            if (plan.change == RewriteCase::kNothing) {
                break;
            }
            again = plan.sectionAgain;
            if (i + 1 == count && !again) {
                return WriteProfileRewrite(plan, write, state.fullPath);
            }
            if (TakePlanAsImage(state, plan) != 0) {
                return 1;
            }
            changed = true;
        }
    }
    if (!changed) {
        return 0;
    }
    RewritePlan plan;
    PlanWholeText(plan, state.image);
    return WriteProfileRewrite(plan, write, state.fullPath);
}

// Times a rewrite reads and plans again because the file was not as its
// write found it. Each time another writer or program changed the file, so
// a few are plenty; more would mean a file changed without end. The write's
// one deadline bounds them too.
constexpr int kMaxStartOvers = 8;

// The reason beside "can't open output file" when the file kept changing.
constexpr const char kReplacedAgainAndAgain[] = "the file was replaced again and again during the change";

}  // namespace

// The image of each round goes before its write ends; the write ends with
// its object, also when the composing and the load throw std::bad_alloc.
int profile::RewriteProfileFile(const ProfileEdit* edits, std::size_t count, const RewriteRequest& request) {
    ProfileState state;
    if (request.hostPath) {
        state.fullPath = request.fileName;
    } else if (ComposeProfilePath(state, request.fileName) != 0) {
        return 1;
    }
    // One object for every round: its deadline holds for all of them.
    dos::DosFileWrite write;
    write.lockWaitMilliseconds = request.lockWaitMilliseconds;
    for (int round = 0; round < kMaxStartOvers; ++round) {
        const int begun = request.hostPath ? dos::DosBeginHostWrite(write, state.fullPath)
                                           : dos::DosBeginWrite(write, state.fullPath);
        if (begun == dos::kDosLockTimedOut) {
            return ReportProfileError("file is locked by another process", state.fullPath);
        }
        if (begun == dos::kDosReplacedTooOften) {
            return ReportProfileError("can't open output file", state.fullPath, kReplacedAgainAndAgain);
        }
        if (begun != 0) {
            return ReportProfileError("can't open output file", state.fullPath);
        }
        if (ReadLockedProfileImage(state, dos::DosWriteSource(write)) != 0) {
            return 1;
        }
        const int result = MakeProfileEdits(state, edits, count, write, request.hostPath);
        state.image.Release();
        dos::DosEndWrite(write);
        if (result != kRewriteStartOver) {
            return result;
        }
    }
    return ReportProfileError("can't open output file", state.fullPath, kReplacedAgainAndAgain);
}

namespace {

// The rewrite after the argument checks, with no exception escaping: 0, or
// 1 after reporting.
int RewriteOrAbandon(const ProfileEdit* edits, std::size_t count, const char* fileName) {
    return RunProfileOperation(1, [&] { return RewriteProfileFile(edits, count, RewriteRequest{fileName}); });
}

}  // namespace

extern "C" int16_t WritePrivateProfileString(const char* section, const char* key, const char* value,
                                             const char* fileName) {
    BeginProfileOperation();
    const ProfileEdit edit{section, key, value};
    if (const char* refusal = ProfileEditRefusal(edit)) {
        ReportProfileError(refusal);
        return 0;
    }
    return RewriteOrAbandon(&edit, 1, fileName) == 0 ? 1 : 0;
}

extern "C" int32_t WritePrivateProfileEdits(const ProfileEdit* edits, int32_t count, const char* fileName) {
    BeginProfileOperation();
    if (count < 0 || (edits == nullptr && count > 0)) {
        return -1;
    }
    // Every edit is judged before the file is touched, so a refused one
    // leaves it as it was.
    for (int32_t i = 0; i < count; ++i) {
        if (const char* refusal = ProfileEditRefusal(edits[i])) {
            ReportProfileError(refusal);
            return i + 1;
        }
    }
    if (count == 0) {
        return 0;
    }
    return RewriteOrAbandon(edits, static_cast<std::size_t>(count), fileName) == 0 ? 0 : -1;
}

extern "C" void ProfileRemoveReplacements(void) { dos::DosRemoveOpenReplacements(); }
