// PlanProfileRewrite: which change a rewrite makes, and the writes that make
// it, from the positions LocateProfileEntry left in the image.
//
// Every plan is the file's own bytes, cut at splice points, with composed
// text put in between; nothing but what the change names is left out or
// added. The text runs to its end, then come the file's end-of-file mark and
// whatever follows it, if it has one (AddBytesAfterText). The final LF the
// loader gave a last line without a line end is not the file's and is never
// written: a line added after that line brings a line end of its own.
//
// Messages: a failure of the span before the splice point of a new key or of
// a value replacement, or of the new value itself, passes kWritingFailed;
// every other write passes kWriteingFailed.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "profile/rewrite/profile_rewrite.h"
#include "profile/image/profile_state.h"

namespace profile {
namespace {

// The image's landmarks for one plan. A file's byte at index i is image[i].
struct ImageLayout {
    const char* image;
    const char* finalLf;  // image + imageLength
    const char* textEnd;  // one past the text: the end-of-file mark, or the file's end
};

// Appends the bytes [from, to) of the image; nothing when `to` is not past
// `from`.
void AddSpan(RewritePlan& plan, const char* from, const char* to, const char* message) {
    if (to > from) {
        plan.Add(from, static_cast<std::size_t>(to - from), message);
    }
}

// Where the text of the line holding `at` ends: its CR LF, or its LF.
const char* LineTextEnd(const char* at) {
    const char* lineFeed = LineFeedAfter(at);
    return (lineFeed > at && lineFeed[-1] == '\r') ? lineFeed - 1 : lineFeed;
}

// The first CR or LF from `at` on: where a value, or the name of a key line
// without "=", ends.
const char* ValueEnd(const char* at) {
    const char* lineFeed = LineFeedAfter(at);
    const auto* carriageReturn = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(lineFeed - at)));
    return carriageReturn != nullptr ? carriageReturn : lineFeed;
}

// Start of the key's line: just after the LF before it, or the image's
// start. Only whitespace stands in front of the key, and it goes with the
// line.
const char* KeyLineStart(const ImageLayout& layout, const char* keyLine) {
    const char* at = keyLine;
    while (at > layout.image && at[-1] != '\n') {
        --at;
    }
    return at;
}

// Where a line goes in before the next section's header at `header`: at the
// start of that header's line, so the header keeps its indentation; right
// before the "[" when it stands on the section's own header line. The
// section's "[" before it stops the scan.
const char* StartOfHeaderLine(const char* header) {
    const char* at = header;
    while (IsProfileWhitespace(static_cast<unsigned char>(at[-1])) && at[-1] != '\n') {
        --at;
    }
    return at[-1] == '\n' ? at : header;
}

// True when the key stands on its section's header line, after the "]".
bool OnHeaderLine(const char* keyLine) {
    const char* header = gProfile.sectionStart;
    return std::memchr(header, '\n', static_cast<std::size_t>(keyLine - header)) == nullptr;
}

// A new file, or a new section after the text: whatever text the file holds
// (at most a lone line end for a new file) stays in front of the two new
// lines.
void PlanNewSection(RewritePlan& plan, const ImageLayout& layout, RewriteCase change, const char* section,
                    const char* key, const char* value) {
    plan.change = change;
    const char* const lineEnd = ComposedLineEnd();
    if (LastLineUnended()) {
        plan.header.assign(lineEnd);
    }
    AppendHeaderLine(plan.header, section, lineEnd);
    AppendNewKeyLine(plan.entry, key, value, lineEnd);
    AddSpan(plan, layout.image, layout.textEnd, kWriteingFailed);
    plan.Add(plan.header, kWriteingFailed);
    plan.Add(plan.entry, kWriteingFailed);
    AddBytesAfterText(plan);
}

// The new line goes at the section's end: before the next header's line, or
// for the last section after the text.
void PlanNewKey(RewritePlan& plan, const ImageLayout& layout, const char* key, const char* value) {
    plan.change = RewriteCase::kNewKey;
    const char* const lineEnd = ComposedLineEnd();
    const char* at = layout.textEnd;
    if (gProfile.regionEnd < layout.finalLf) {
        at = StartOfHeaderLine(gProfile.regionEnd);
    } else if (LastLineUnended()) {
        plan.entry.assign(lineEnd);
    }
    AppendNewKeyLine(plan.entry, key, value, lineEnd);
    AddSpan(plan, layout.image, at, kWritingFailed);
    plan.Add(plan.entry, kWriteingFailed);
    AddSpan(plan, at, layout.textEnd, kWriteingFailed);
    AddBytesAfterText(plan);
}

// The key's line goes, from its first byte through its LF. A key on the
// header line takes only its own text: the header and its line end stay.
void PlanKeyRemoval(RewritePlan& plan, const ImageLayout& layout, const char* section) {
    plan.change = RewriteCase::kKeyRemoval;
    const char* keyLine = gProfile.keyLine;
    const char* cut = nullptr;
    const char* resume = nullptr;
    if (OnHeaderLine(keyLine)) {
        cut = gProfile.sectionStart + std::strlen(section) + 2;
        resume = LineTextEnd(keyLine);
    } else {
        cut = KeyLineStart(layout, keyLine);
        resume = std::min(LineFeedAfter(keyLine) + 1, layout.textEnd);
        gProfile.keyLine = cut;
    }
    AddSpan(plan, layout.image, cut, kWriteingFailed);
    AddSpan(plan, resume, layout.textEnd, kWriteingFailed);
    AddBytesAfterText(plan);
}

// The old value gives way to the new one; the line's own end and all after
// it stay. A key line without "=" gets "=" value before its own end, so the
// key keeps its letters.
void PlanValueReplacement(RewritePlan& plan, const ImageLayout& layout, const char* value) {
    plan.change = RewriteCase::kValueReplacement;
    const char* splice = gProfile.valueStart;
    const char* resume = nullptr;
    if (splice != nullptr) {
        plan.entry.assign(value);
        resume = ValueEnd(splice);
    } else {
        ComposeAppendedValue(plan.entry, value);
        splice = ValueEnd(gProfile.keyLine);
        resume = splice;
    }
    AddSpan(plan, layout.image, splice, kWritingFailed);
    plan.Add(plan.entry, kWritingFailed);
    AddSpan(plan, resume, layout.textEnd, kWriteingFailed);
    // A byte 26 in a value on a last line without a line end would become
    // the file's end-of-file mark, and the value would read back cut there:
    // that line gets a line end, unless the file's own mark follows anyway.
    const bool onUnendedLastLine = LastLineUnended() && LineFeedAfter(resume) == layout.finalLf;
    const bool fileHasMark = gProfile.textLength < gProfile.fileLength;
    if (onUnendedLastLine && !fileHasMark && std::strchr(value, kEndOfFileMark) != nullptr) {
        const char* const lineEnd = ComposedLineEnd();
        plan.Add(lineEnd, std::strlen(lineEnd), kWriteingFailed);
    }
    AddBytesAfterText(plan);
}

// The section's header line goes, and every line after it up to the next
// line that begins with "[", or to the text's end: everything a read could
// find in the section, and nothing any other read finds (a header standing
// after the "]" on the header line heads no section a read finds, so it
// goes with its line). A byte order mark before the header stays.
void PlanSectionRemoval(RewritePlan& plan, const ImageLayout& layout, const char* section) {
    plan.change = RewriteCase::kSectionRemoval;
    const char* const mark = layout.image + ByteOrderMarkLength(layout.image, gProfile.imageLength);
    const char* const cut = std::max(KeyLineStart(layout, gProfile.sectionStart), mark);
    const char* const afterHeader = LineFeedAfter(gProfile.sectionStart) + 1;
    const char* resume = layout.textEnd;
    if (afterHeader < layout.finalLf) {
        const auto limit = static_cast<std::ptrdiff_t>(layout.finalLf - afterHeader);
        const char* const next = FindProfileLine(afterHeader, "[", limit);
        if (next != nullptr && next < layout.finalLf) {
            resume = StartOfHeaderLine(next);
            std::string header;
            header.assign(1, '[').append(section).append(1, ']');
            const char* const again = FindProfileLine(resume, header.c_str(), layout.finalLf - resume);
            plan.sectionAgain = again != nullptr && again < layout.finalLf;
        }
    }
    AddSpan(plan, layout.image, cut, kWriteingFailed);
    AddSpan(plan, resume, layout.textEnd, kWriteingFailed);
    AddBytesAfterText(plan);
}

}  // namespace

int PlanProfileRewrite(RewritePlan& plan, const char* section, const char* key, const char* value) {
    const ProfileState& state = gProfile;
    const char* image = state.image;
    ImageLayout layout{};
    if (image != nullptr) {
        layout = ImageLayout{image, image + state.imageLength, image + state.textLength};
    }
    // A removal without anything to remove writes nothing at all, and a
    // missing file is not created for it.
    const bool adding = state.imageLength == 0 || state.sectionStart == nullptr || state.keyLine == nullptr;
    if (value == nullptr && adding) {
        plan.change = RewriteCase::kNothing;
        return 0;
    }
    try {
        if (state.imageLength == 0) {
            PlanNewSection(plan, layout, RewriteCase::kNewFile, section, key, value);
        } else if (state.sectionStart == nullptr) {
            PlanNewSection(plan, layout, RewriteCase::kNewSection, section, key, value);
        } else if (state.keyLine == nullptr) {
            PlanNewKey(plan, layout, key, value);
        } else if (key == nullptr) {
            // Accepted edits pair a null key with a null value only.
            PlanSectionRemoval(plan, layout, section);
        } else if (value == nullptr) {
            PlanKeyRemoval(plan, layout, section);
        } else {
            PlanValueReplacement(plan, layout, value);
        }
    } catch (const std::bad_alloc&) {
        plan.stepCount = 0;
        return ReportProfileError("Unable to malloc file IO buffer!");
    }
    return 0;
}

}  // namespace profile
