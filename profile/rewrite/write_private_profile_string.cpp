// The public writes: WritePrivateProfileString, one key's value set, added
// or removed, or one section removed, by one complete rewrite of the file;
// WritePrivateProfileEdits, several edits of one file in one rewrite; and
// that rewrite, which both share.
//
// The rewrite, from reading the file to putting the new text in its place,
// is one write of the file (RewriteProfileFile), so that a writer in another
// thread or process never starts from the text this one is about to replace.
//
// A batch's edits (MakeProfileEdits) are made in one pass over the text
// (PlanProfileEdits), whose pieces go to the file as one write, the text
// never put together in memory. A single edit is located and planned as
// WritePrivateProfileString plans it, and so, for a text or edits the pass
// leaves alone, is each edit of a batch, on the text the edits before it
// left, every plan but the last made in memory as the next one's image; the
// last plan that changes anything is written as it stands.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// A merge judges thousands of texts.
const char* TextFault(std::string_view text) {
    // One pass for both: a line end anywhere comes before a NUL.
    bool nul = false;
    const auto endsLine = [&nul](char byte) {
        // All three lie below CR + 1.
        if (static_cast<unsigned char>(byte) > '\r') {
            return false;
        }
        nul = nul || byte == '\0';
        return byte == '\r' || byte == '\n';
    };
    std::size_t at = 0;
    // Eight bytes a step: a word holds a byte below CR + 1 exactly when
    // the test marks one of its bytes; only such a word is looked at byte
    // by byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        if (((word - kOnes * ('\r' + 1)) & ~word & (kOnes * 0x80)) == 0) {
            continue;
        }
        for (std::size_t i = at; i < at + 8; ++i) {
            if (endsLine(text[i])) {
                return "holds a line end";
            }
        }
    }
    for (; at < text.size(); ++at) {
        if (endsLine(text[at])) {
            return "holds a line end";
        }
    }
    return nul ? "holds a NUL" : nullptr;
}

// What is wrong with a section's or a key's name as a text, or null: a
// name is never empty.
const char* NameFault(std::string_view name) { return name.empty() ? "is empty" : TextFault(name); }

// A section's header ends at its first "]".
const char* SectionFault(std::string_view section) {
    if (const char* fault = NameFault(section)) {
        return fault;
    }
    return section.find(']') != std::string_view::npos ? "holds \"]\", which ends a section's name" : nullptr;
}

// A key the file can carry reads back as the name of its line: not empty,
// not taken for indentation, a comment or a section's header by its first
// byte, and without the "=" that would end it early.
const char* KeyFault(std::string_view key) {
    if (const char* fault = NameFault(key)) {
        return fault;
    }
    const auto first = static_cast<unsigned char>(key[0]);
    if (IsProfileWhitespace(first)) {
        return "begins with a blank";
    }
    if (StartsProfileComment(first)) {
        return first == '#' ? "begins with \"#\", which starts a comment" : "begins with \";\", which starts a comment";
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
    if (value.empty() || !SkippedBeforeValue(static_cast<unsigned char>(value[0]))) {
        return nullptr;
    }
    return value[0] == ' ' || value[0] == '\t' ? "begins with a blank, which a read drops"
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

const char* profile::EditConditionRefusal(const ProfileEdit& edit, const EditCondition& condition) {
    return condition.kind != EditCondition::kNone && edit.key == nullptr ? "Invalid condition!" : nullptr;
}

namespace {

// Makes the plan's text state.image, as if the file held it and had just
// been read: the next edit is located and planned on it. kDone, or kFailed
// after reporting that memory was refused (the old image then stays).
RewriteResult TakePlanAsImage(ProfileState& state, const RewritePlan& plan) {
    std::string_view pieces[RewritePlan::kMaxSteps];
    for (int i = 0; i < plan.stepCount; ++i) {
        pieces[i] = std::string_view(plan.steps[i].bytes, plan.steps[i].length);
    }
    return TakeTextAsImage(state, pieces, static_cast<std::size_t>(plan.stepCount));
}

// The pieces of a plan's steps, in order; a plan has no more than kMaxSteps.
std::size_t SpansOf(const RewritePlan& plan, dos::DosSpan (&spans)[RewritePlan::kMaxSteps]) {
    for (int i = 0; i < plan.stepCount; ++i) {
        spans[i] = dos::DosSpan{plan.steps[i].bytes, plan.steps[i].length};
    }
    return static_cast<std::size_t>(plan.stepCount);
}

// The bytes of `count` pieces, in order.
std::string TextOf(const dos::DosSpan* spans, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.append(static_cast<const char*>(spans[i].bytes), spans[i].length);
    }
    return text;
}

// True when the two runs of pieces hold the same bytes.
bool SameBytes(const dos::DosSpan* a, std::size_t countA, const dos::DosSpan* b, std::size_t countB) {
    std::size_t i = 0;
    std::size_t j = 0;
    std::size_t inA = 0;
    std::size_t inB = 0;
    for (;;) {
        while (i < countA && inA == a[i].length) {
            ++i;
            inA = 0;
        }
        while (j < countB && inB == b[j].length) {
            ++j;
            inB = 0;
        }
        if (i == countA || j == countB) {
            return i == countA && j == countB;
        }
        const std::size_t length = std::min(a[i].length - inA, b[j].length - inB);
        // Pieces of the image left as it is are the same bytes.
        const char* const inPlanA = static_cast<const char*>(a[i].bytes) + inA;
        const char* const inPlanB = static_cast<const char*>(b[j].bytes) + inB;
        if (inPlanA != inPlanB && std::memcmp(inPlanA, inPlanB, length) != 0) {
            return false;
        }
        inA += length;
        inB += length;
    }
}

// The file's bytes as the write read them, as pieces: the image's own while
// it is the one read, so that a single edit and a batch copy nothing, and a
// copy once edits are to replace it (Keep).
struct ReadText {
    dos::DosSpan spans[RewritePlan::kMaxSteps] = {};
    std::size_t count = 0;
    std::string copy;
    bool kept = false;

    explicit ReadText(const ProfileImage& image) {
        RewritePlan plan;
        PlanWholeText(plan, image);
        count = SpansOf(plan, spans);
    }

    // Before the image gives way to another.
    void Keep() {
        if (!kept) {
            copy = TextOf(spans, count);
            spans[0] = dos::DosSpan{copy.data(), copy.size()};
            count = copy.empty() ? 0 : 1;
            kept = true;
        }
    }
    std::string Text() const { return kept ? copy : TextOf(spans, count); }
};

// True when `condition` holds for the edit's key in `image`.
bool ConditionHolds(const ProfileImage& image, const ProfileEdit& edit, const EditCondition& condition) {
    if (condition.kind == EditCondition::kNone) {
        return true;
    }
    const ProfilePositions located = LocateProfileEntry(image, edit.section, edit.key);
    if (condition.kind == EditCondition::kKeyAbsent) {
        return located.valueStart == nullptr;
    }
    return located.valueStart != nullptr && LocatedValue(located) == condition.expected;
}

// Whether the new text, as `count` pieces, changes the bytes the write read;
// and the texts before and after, when the outcome keeps them. An unchanged
// file is not written, so its inode and its times stay.
bool NoteChange(const dos::DosSpan* spans, std::size_t count, const ReadText& read, RewriteOutcome& outcome) {
    outcome.changed = !SameBytes(spans, count, read.spans, read.count);
    if (outcome.keepTexts) {
        outcome.before = read.Text();
        outcome.after = outcome.changed ? TextOf(spans, count) : outcome.before;
    }
    return outcome.changed && !outcome.dryRun;
}

// The last step of a rewrite: `plan`, which holds the whole new text, is
// written unless it holds the bytes the write read, or the rewrite is a dry
// run.
RewriteResult FinishRewrite(const RewritePlan& plan, dos::DosFileWrite& write, const ReadText& read,
                            RewriteOutcome& outcome) {
    dos::DosSpan spans[RewritePlan::kMaxSteps];
    const std::size_t count = SpansOf(plan, spans);
    return NoteChange(spans, count, read, outcome) ? WriteProfileRewrite(plan, write) : RewriteResult::kDone;
}

// The same for a batch planned in one pass, whose pieces are the new text;
// a pass in which no edit changes anything makes no pieces, and the text
// read stays.
RewriteResult FinishBatch(const BatchPlan& batch, dos::DosFileWrite& write, const ReadText& read,
                          RewriteOutcome& outcome) {
    const bool writeNew = batch.changed ? NoteChange(batch.spans, batch.spanCount, read, outcome)
                                         : NoteChange(read.spans, read.count, read, outcome);
    return writeNew ? WriteProfileText(batch, write) : RewriteResult::kDone;
}

// The spelling of the first key line of the section state.located holds,
// up to its region's end, for a style that follows sections; kNone else.
KeySpelling LocatedSectionSpelling(const ProfileState& state, const ComposedStyle& style) {
    const ProfilePositions& located = state.located;
    if (!style.followSection || located.sectionStart == nullptr || located.regionEnd == nullptr) {
        return KeySpelling::kNone;
    }
    const char* const headerEnd = LineFeedAfter(located.sectionStart, state.image.FinalLf()) + 1;
    return headerEnd < located.regionEnd ? FirstKeySpelling(headerEnd, located.regionEnd) : KeySpelling::kNone;
}

// Judges the request's conditions on state.image, read through the begun
// `write`, then makes the edits, in order, on it and writes the result
// through WriteProfileText or WriteProfileRewrite once; nothing when a
// condition does not hold or the bytes stay as they are. Lines are composed
// in the C interface's style, or, for a host path, in the host's: LF where
// the file has no line end, and a new key line spelled as the section's
// first key line, or else as the file's, "KEY=VALUE" where the file has
// none. kDone, kFailed after reporting, or kStartOver; `outcome` tells the
// rest. The image may be another block afterwards; composing may throw
// std::bad_alloc.
RewriteResult MakeProfileEdits(ProfileState& state, const ProfileEdit* edits, std::size_t count,
                               dos::DosFileWrite& write, const RewriteRequest& request, RewriteOutcome& outcome) {
    ReadText read(state.image);
    if (request.conditions != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!ConditionHolds(state.image, edits[i], request.conditions[i])) {
                outcome.unmet = i + 1;
                if (outcome.keepTexts) {
                    outcome.before = read.Text();
                }
                return RewriteResult::kDone;
            }
        }
    }
    // The file's part decided on the text the write found, so that every
    // line a batch adds to a new file is spelled alike, one pass or not.
    const ComposedStyle style = request.hostPath ? HostStyleOf(state.image) : kDosStyle;
    // A batch in one pass, when it can be; a single edit is planned and
    // written as it stands.
    if (count > 1) {
        BatchPlan batch;
        const RewriteResult planned = PlanProfileEdits(batch, state, edits, count, style);
        if (planned != RewriteResult::kOneByOne) {
            return planned != RewriteResult::kDone ? planned : FinishBatch(batch, write, read, outcome);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const ProfileEdit& edit = edits[i];
        // A section removal goes on while a header of its name is left.
        for (bool again = true; again;) {
            state.located = LocateProfileEntry(state.image, edit.section, edit.key);
            RewritePlan plan;
            if (PlanProfileRewrite(plan, state, edit.section, edit.key, edit.value,
                                   SpelledAsSection(style, LocatedSectionSpelling(state, style))) !=
                RewriteResult::kDone) {
                return RewriteResult::kFailed;
            }
            if (plan.change == RewriteCase::kNothing) {
                break;
            }
            again = plan.sectionAgain;
            if (i + 1 == count && !again) {
                return FinishRewrite(plan, write, read, outcome);
            }
            read.Keep();
            if (TakePlanAsImage(state, plan) != RewriteResult::kDone) {
                return RewriteResult::kFailed;
            }
        }
    }
    RewritePlan plan;
    PlanWholeText(plan, state.image);
    return FinishRewrite(plan, write, read, outcome);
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
RewriteResult profile::RewriteProfileFile(const ProfileEdit* edits, std::size_t count,
                                         const RewriteRequest& request) {
    ProfileState state;
    if (request.hostPath) {
        state.fullPath = request.fileName;
    } else if (ComposeProfilePath(state, request.fileName) != ProfileResult::kDone) {
        return RewriteResult::kFailed;
    }
    RewriteOutcome unasked;
    RewriteOutcome& outcome = request.outcome != nullptr ? *request.outcome : unasked;
    // One object for every round: its deadline holds for all of them.
    dos::DosFileWrite write;
    write.lockWaitMilliseconds = request.lockWaitMilliseconds;
    for (int round = 0; round < kMaxStartOvers; ++round) {
        const dos::DosResult begun = request.hostPath ? dos::DosBeginHostWrite(write, state.fullPath)
                                                      : dos::DosBeginWrite(write, state.fullPath);
        if (begun != dos::DosResult::kDone) {
            if (begun == dos::DosResult::kLockTimedOut) {
                ReportProfileError("file is locked by another process");
            } else {
                ReportProfileErrorWithReason(
                    "can't open output file", begun == dos::DosResult::kReplacedTooOften ? kReplacedAgainAndAgain : nullptr);
            }
            return RewriteResult::kFailed;
        }
        if (ReadLockedProfileImage(state, dos::DosWriteSource(write)) != ProfileResult::kDone) {
            return RewriteResult::kFailed;
        }
        // Each round judges and plans afresh, on the text it read.
        outcome.changed = false;
        outcome.unmet = 0;
        const RewriteResult result = MakeProfileEdits(state, edits, count, write, request, outcome);
        state.image.Release();
        dos::DosEndWrite(write);
        if (result != RewriteResult::kStartOver) {
            return result;
        }
    }
    ReportProfileErrorWithReason("can't open output file", kReplacedAgainAndAgain);
    return RewriteResult::kFailed;
}

namespace {

// The rewrite after the argument checks, with no exception escaping:
// kDone, or kFailed after reporting.
RewriteResult RewriteOrAbandon(const ProfileEdit* edits, std::size_t count, const char* fileName) {
    return RunProfileOperation(RewriteResult::kFailed,
                               [&] { return RewriteProfileFile(edits, count, RewriteRequest{fileName}); });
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
    return RewriteOrAbandon(&edit, 1, fileName) == RewriteResult::kDone ? 1 : 0;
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
    return RewriteOrAbandon(edits, static_cast<std::size_t>(count), fileName) == RewriteResult::kDone ? 0 : -1;
}

extern "C" int32_t WritePrivateProfileEditsIf(const ProfileConditionalEdit* edits, int32_t count,
                                              const char* fileName, int32_t* unmet) {
    BeginProfileOperation();
    if (unmet != nullptr) {
        *unmet = 0;
    }
    if (count < 0 || (edits == nullptr && count > 0)) {
        return -1;
    }
    return RunProfileOperation(-1, [&]() -> int32_t {
        std::vector<ProfileEdit> plain;
        std::vector<EditCondition> conditions;
        plain.reserve(static_cast<std::size_t>(count));
        conditions.reserve(static_cast<std::size_t>(count));
        // Every edit is judged before the file is touched, so a refused one
        // leaves it as it was.
        for (int32_t i = 0; i < count; ++i) {
            const ProfileConditionalEdit& edit = edits[i];
            EditCondition condition;
            const bool known = edit.condition == PROFILE_IF_ALWAYS || edit.condition == PROFILE_IF_ABSENT ||
                               (edit.condition == PROFILE_IF_VALUE && edit.expected != nullptr);
            if (edit.condition == PROFILE_IF_VALUE && known) {
                condition = EditCondition{EditCondition::kValueIs, edit.expected};
            } else if (edit.condition == PROFILE_IF_ABSENT) {
                condition.kind = EditCondition::kKeyAbsent;
            }
            const char* refusal = ProfileEditRefusal(edit.edit);
            if (refusal == nullptr) {
                refusal = known ? EditConditionRefusal(edit.edit, condition) : "Invalid condition!";
            }
            if (refusal != nullptr) {
                ReportProfileError(refusal);
                return i + 1;
            }
            plain.push_back(edit.edit);
            conditions.push_back(condition);
        }
        if (count == 0) {
            return 0;
        }
        RewriteOutcome outcome;
        RewriteRequest request{fileName};
        request.conditions = conditions.data();
        request.outcome = &outcome;
        if (RewriteProfileFile(plain.data(), plain.size(), request) != RewriteResult::kDone) {
            return -1;
        }
        if (outcome.unmet != 0) {
            if (unmet != nullptr) {
                *unmet = static_cast<int32_t>(outcome.unmet);
            }
            return PROFILE_EDITS_UNMET;
        }
        return 0;
    });
}

extern "C" void ProfileRemoveReplacements(void) { dos::DosRemoveOpenReplacements(); }
