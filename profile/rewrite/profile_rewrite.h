// The rewrite layer: the plan of writes a rewrite derives from the located
// image (plan_profile_rewrite.cpp), the writing of that plan under the DOS
// layer's write protocol (dos.h; write_profile_rewrite.cpp), and the public
// writes that drive both (write_private_profile_string.cpp). Private to
// profile/ (and its tests).
//
// Sequence, for one edit or a batch of them (RewriteProfileFile, with a
// ProfileState of its own), run again from step 1 when the file was not as
// the write found it (RewriteResult::kStartOver), a bounded number of times:
//   1. DosBeginWrite: the file resolved and locked (a new file: nothing
//      locked), then its text read through the write's handle into
//      state.image (ReadLockedProfileImage);
//   2. a batch's edits made in one pass (PlanProfileEdits): the new text's
//      pieces, in order, in a BatchPlan; or, for one edit, and for a text or
//      edits the pass leaves alone, each of them located and planned as a
//      single edit is, state.located = LocateProfileEntry(...) and
//      PlanProfileRewrite(plan, state, section, key, value): the writes, in
//      order, with the message each passes to the hook when it fails; each
//      plan but the last made in memory (TakePlanAsImage), to be the text
//      the next edit is planned on;
//   3. WriteProfileText(batch, write) or WriteProfileRewrite(plan, write)
//      once, unless no edit changes anything (MakeProfileEdits does 2 and
//      3);
//   4. the image released, then DosEndWrite.
#ifndef QUARNEL_PROFILE_REWRITE_PROFILE_REWRITE_H
#define QUARNEL_PROFILE_REWRITE_PROFILE_REWRITE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "profile/image/profile_state.h"
#include "profile/profile.h"
#include "profile/profile.hpp"

namespace profile {

// What a rewrite's steps that can end in more than one way return: each
// outcome named, rather than numbers whose meaning changed from step to
// step. Each step says which it returns; the steps that only do their work
// or fail (the single-edit plan, a text taken as the image) return kDone or
// kFailed, as their peers of the other layers return ProfileResult's.
enum class RewriteResult : std::uint8_t {
    // Done, or nothing to do.
    kDone,
    // Failed, and reported through the hook.
    kFailed,
    // WriteProfileRewrite: the file must be read again: it is no longer the
    // one the write locked and read, or it was created by another writer
    // first. Nothing was written.
    kStartOver,
    // PlanProfileEdits: the text or the edits are of a kind it leaves to the
    // plans one by one (see plan_profile_edits.cpp). Nothing was changed.
    kOneByOne,
};

// The two write messages; each belongs to its own steps (see the plan).
// Both spellings are the design's own messages and differ on purpose: the
// second is misspelt deliberately, and callers may tell the two apart by
// their text, so neither is corrected.
inline constexpr const char kWritingFailed[] = "Error writing to output file!";
inline constexpr const char kWriteingFailed[] = "Error writeing to output file!";

// What a rewrite does to the file.
enum class RewriteCase {
    kNothing,           // a removal with nothing to remove: no write at all
    kNewFile,           // the file is missing or holds no line of text
    kNewSection,        // section and key appended at the end
    kNewKey,            // key line added as the section's last line
    kKeyRemoval,        // the key's line taken out
    kValueReplacement,  // the value after the key's "=" replaced
    kSectionRemoval,    // a section's header line and its lines taken out
};

// One step of the write: its bytes and the message passed on when the write
// stops in it. The steps go to the host as one request.
struct RewriteStep {
    const char* bytes;
    std::size_t length;
    const char* message;
};

// The writes of one rewrite, in file order. Steps point into the image and
// into the plan's own composed lines, so the plan lives no longer than the
// image and is not copied.
struct RewritePlan {
    static constexpr int kMaxSteps = 6;
    RewriteCase change = RewriteCase::kNothing;
    std::string header;  // the composed header line, when there is one
    std::string entry;   // the composed key line or value
    RewriteStep steps[kMaxSteps] = {};
    int stepCount = 0;
    // A section removal's: another header of the section's name follows the
    // lines removed, and goes in the same rewrite.
    bool sectionAgain = false;

    RewritePlan() = default;
    RewritePlan(const RewritePlan&) = delete;
    RewritePlan& operator=(const RewritePlan&) = delete;

    // Appends a step; an empty one is no request at all and is left out.
    void Add(const char* bytes, std::size_t length, const char* message) {
        if (length != 0) {
            steps[stepCount++] = RewriteStep{bytes, length, message};
        }
    }
    void Add(const std::string& line, const char* message) { Add(line.data(), line.size(), message); }
};

// How the lines a rewrite composes are spelled where the file has no
// spelling of its own to follow. An existing file's own line end (its first
// one) is always kept; these say what a file without one gets.
struct ComposedStyle {
    // The line end of a file without a line end of its own.
    const char* lineEnd = "\r\n";
    // New key lines as "KEY=VALUE" rather than "   KEY = VALUE".
    bool bareKeyLines = false;
    // A new key line spelled as the first key line of the section it goes
    // into (SpelledAsSection), bareKeyLines only for a section without one.
    bool followSection = false;
};

// The C interface's style: CR LF, "   KEY = VALUE".
inline constexpr ComposedStyle kDosStyle{};

// How a line of text spells a key: kNone for a line that is no key line with
// "=" (blank, comment, header, a name alone); kBare for "KEY=VALUE", the
// name from the line's first byte and the "=" right after it; kSpaced for
// any other key line ("   KEY = VALUE", "KEY = VALUE").
enum class KeySpelling { kNone, kBare, kSpaced };
KeySpelling KeyLineSpelling(std::string_view line);
// The same for a line already classified from `start`, its first byte.
struct ProfileLine;
KeySpelling ClassifiedKeySpelling(const ProfileLine& line, const char* start);
// The spelling of the first key line among the lines from `from` to `to`
// (a line's start, and a line's start or the end of a text), or kNone.
KeySpelling FirstKeySpelling(const char* from, const char* to);
// The host's style for a file: new key lines bare unless the file's first
// key line is spaced; LF for a file without a line end; following sections.
ComposedStyle HostStyleOf(const ProfileImage& image);
// `style` for a new key line in a section whose first key line is spelled
// `spelling`: that spelling, when the style follows sections and there is one.
ComposedStyle SpelledAsSection(const ComposedStyle& style, KeySpelling spelling);

// The pieces every plan is made of (plan_profile_rewrite.cpp), for a batch's
// plan too (plan_profile_edits.cpp). The composed lines, each appended to
// `line` and ended by `lineEnd`: a header line "[" section "]", a new key
// line "   " key " = " value (key "=" value in the bare style); a key line
// without "=" gets `text` "=" value before its own end. They throw
// std::bad_alloc when memory is refused.
void AppendHeaderLine(std::string& line, const char* section, const char* lineEnd);
void AppendNewKeyLine(std::string& line, const char* key, const char* value, const char* lineEnd,
                      const ComposedStyle& style);
void ComposeAppendedValue(std::string& text, const char* value);
// The line end of composed lines: LF when the image's first line end is an
// LF alone, CR LF when it is a CR LF, the style's for an image without a
// line end or without a block.
const char* ComposedLineEnd(const ProfileImage& image, const ComposedStyle& style);
// True when the image's last line has no line end.
bool LastLineUnended(const ProfileImage& image);
// Adds the writes of the file's end-of-file mark and whatever follows it.
void AddBytesAfterText(RewritePlan& plan, const ProfileImage& image);

// Chooses the case and fills `plan` from state.image and the positions
// state.located holds in it, which LocateProfileEntry found there for
// `section` and `key` (all null for an image without text), composing lines
// in `style`. Returns kDone, or kFailed after reporting that a line cannot
// be composed for want of memory.
RewriteResult PlanProfileRewrite(RewritePlan& plan, const ProfileState& state, const char* section, const char* key,
                       const char* value, const ComposedStyle& style = kDosStyle);

// Fills `plan` with the image's whole file, unchanged: for a batch whose
// last edit changes nothing after others did.
void PlanWholeText(RewritePlan& plan, const ProfileImage& image);

// Makes the text of `count` pieces, in order, state.image, as if the file
// held it (the end-of-file mark and what follows it included) and had just
// been read. kDone, or kFailed after reporting that memory was refused (the
// old image then stays).
RewriteResult TakeTextAsImage(ProfileState& state, const std::string_view* pieces, std::size_t count);

// The writes of a batch planned in one pass: the new text as spans, in
// order, of the image and of the composed lines. A write that stops before
// byte `split` of it passes kWritingFailed, one that stops at or after it
// kWriteingFailed, as the batch's last edit planned alone would. The spans
// point into the image and into `composed`, so the plan lives no longer
// than the image and is not copied.
struct BatchPlan {
    std::string composed;
    // The spans, in a block the host grants (DosAllocateParagraphs), as a
    // text's block is.
    dos::DosSpan* spans = nullptr;
    std::size_t spanCount = 0;
    std::size_t split = 0;
    // True when an edit changes anything: otherwise nothing is written.
    bool changed = false;

    BatchPlan() = default;
    BatchPlan(const BatchPlan&) = delete;
    BatchPlan& operator=(const BatchPlan&) = delete;
    ~BatchPlan() { dos::DosFreeParagraphs(spans); }
};

// Plans the `count` edits of a batch (accepted ones, see profile.h) on
// state.image in one pass over its text: the text the same edits made one by
// one would leave, as `plan`. Returns kDone; kFailed after reporting that
// memory was refused; or kOneByOne, nothing planned. Lines are composed in
// `style`.
RewriteResult PlanProfileEdits(BatchPlan& plan, const ProfileState& state, const ProfileEdit* edits,
                               std::size_t count,
                               const ComposedStyle& style = kDosStyle);

// The message of a write whose new text is in place but whose directory
// could not be flushed: the call succeeds, and ProfileLastError says so.
inline constexpr const char kNotFlushed[] =
    "the new text is in place, but its directory could not be flushed";

// The rule every write judges its edits by (quarnel::JudgeEdit): an absent
// text is a null pointer of the C interface, a nullopt of the C++ one. A
// refused edit writes nothing.
quarnel::EditRefusal JudgeProfileEdit(std::optional<std::string_view> section, std::optional<std::string_view> key,
                                      std::optional<std::string_view> value) noexcept;

// The rule for an edit of the C interface: the message naming the refused
// argument (see WritePrivateProfileString in profile.h), or null when a file
// can carry it.
const char* ProfileEditRefusal(const ProfileEdit& edit);

// What must hold of an edit's key for a batch to be made: judged on the
// text the write read under its lock, before any edit of the batch, by what
// a keyed read of the edit's section and key returns there.
struct EditCondition {
    enum Kind {
        kNone,
        kValueIs,    // the read finds a value, and it is `expected`
        kKeyAbsent,  // the read finds no value (no file, section, key or "=")
    };
    Kind kind = kNone;
    std::string_view expected;
};

// What a rewrite found and did, for the caller that asks. With `dryRun` the
// rewrite plans and writes nothing. With `keepTexts` it keeps the file's
// text and the text the edits make in `before` and `after` (both empty for
// a missing file).
struct RewriteOutcome {
    bool dryRun = false;
    bool keepTexts = false;
    // The edits change the file's bytes (with dryRun: would change them).
    // An unchanged file is not written: its inode and times stay.
    bool changed = false;
    // The first edit (from 1) whose condition did not hold, nothing written;
    // 0 when every one held.
    std::size_t unmet = 0;
    std::string before;
    std::string after;
};

// The file a rewrite changes and how: `fileName` as a DOS name (the C
// interface), or, with `hostPath`, a host path used as given, whose new
// files get the host's style (the C++ interface); the writers' wait
// handed to the DOS layer's write; the edits' conditions, one for each
// edit, or none; and where the outcome goes (required with conditions).
struct RewriteRequest {
    const char* fileName = nullptr;
    bool hostPath = false;
    int lockWaitMilliseconds = dos::kDosLockWaitMilliseconds;
    const EditCondition* conditions = nullptr;
    RewriteOutcome* outcome = nullptr;
};

// Why `condition` may not go with `edit`, or null: it needs the edit's key,
// and a value to compare with.
const char* EditConditionRefusal(const ProfileEdit& edit, const EditCondition& condition);

// The whole rewrite for `count` accepted edits, from beginning its write to
// ending it: kDone when done (or nothing to do, or a condition unmet: see
// the outcome), or kFailed after reporting, the file then as it was (or
// holding every edit, with kNotFlushed reported). May throw std::bad_alloc,
// the write then ended and the file as it was.
RewriteResult RewriteProfileFile(const ProfileEdit* edits, std::size_t count, const RewriteRequest& request);

// Writes the plan's steps to a replacement of the file the begun `write`
// holds, and puts it in the file's place. Returns kDone when the file holds
// the new text (reporting kNotFlushed where the directory's flush failed);
// kFailed after passing the failing step's message, the file as it was; or
// kStartOver.
RewriteResult WriteProfileRewrite(const RewritePlan& plan, dos::DosFileWrite& write);

// The same for a batch's plan: its spans go to the host as one request.
RewriteResult WriteProfileText(const BatchPlan& plan, dos::DosFileWrite& write);

}  // namespace profile

#endif  // QUARNEL_PROFILE_REWRITE_PROFILE_REWRITE_H
