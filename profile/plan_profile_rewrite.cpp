// PlanProfileRewrite: which change a rewrite makes, and the writes that make
// it, from the positions LocateProfileEntry left in the image.
//
// Every plan is the file's own bytes, cut at splice points, with composed
// lines put in between. After the last splice point comes the tail: the rest
// of the file. Text after the file's last line end is the image's last line
// (TakeInTextAfterLastLineEnd), so it keeps its place; the line end it gains
// in the image is written only when something follows it.
//
// Messages: a failure of the span before the splice point of a new key or of
// a value replacement, or of the new value itself, passes kWritingFailed;
// every other write passes kWriteingFailed.
#include <algorithm>
#include <cstring>
#include <new>

#include "profile/profile_rewrite.h"
#include "profile/profile_state.h"

namespace profile {
namespace {

// The image's landmarks for one plan. A file's byte at index i is image[i].
struct ImageLayout {
    const char* image;
    const char* textEnd;  // the final LF
    const char* fileEnd;  // one past the file's last byte
};

// Appends the bytes [from, to) of the image; nothing when `to` is not past
// `from` (a tail that starts beyond the file's own last byte).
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

// Start of the key's line: back from the key over bytes of 32 or more, so
// blanks in front of the key go with it, and a TAB, like a line end, stops
// the scan and stays.
const char* KeyLineStart(const ImageLayout& layout, const char* keyLine) {
    const char* at = keyLine;
    while (at > layout.image && static_cast<unsigned char>(at[-1]) >= 32) {
        --at;
    }
    return at;
}

// True when the key stands on its section's header line, after the "]".
bool OnHeaderLine(const char* keyLine) {
    const char* header = gProfile.sectionStart;
    return std::memchr(header, '\n', static_cast<std::size_t>(keyLine - header)) == nullptr;
}

// Whatever the file holds (at most a lone line end) stays in front of the
// two new lines.
void PlanNewFile(RewritePlan& plan, const ImageLayout& layout, const char* section, const char* key,
                 const char* value) {
    plan.change = RewriteCase::kNewFile;
    ComposeNewFileHeader(plan.header, section);
    ComposeNewKeyLine(plan.entry, key, value);
    AddSpan(plan, layout.image, layout.fileEnd, kWriteingFailed);
    plan.Add(plan.header, kWriteingFailed);
    plan.Add(plan.entry, kWriteingFailed);
}

// The header's leading CR LF takes the place of the final LF, or ends a last
// line that had none.
void PlanNewSection(RewritePlan& plan, const ImageLayout& layout, const char* section, const char* key,
                    const char* value) {
    plan.change = RewriteCase::kNewSection;
    ComposeNewSectionHeader(plan.header, section);
    ComposeNewKeyLine(plan.entry, key, value);
    AddSpan(plan, layout.image, std::min(layout.textEnd, layout.fileEnd), kWriteingFailed);
    plan.Add(plan.header, kWriteingFailed);
    plan.Add(plan.entry, kWriteingFailed);
}

// The new line goes at the section's end, before the next header; for the
// last section that is past the final LF.
void PlanNewKey(RewritePlan& plan, const ImageLayout& layout, const char* key, const char* value) {
    plan.change = RewriteCase::kNewKey;
    ComposeNewKeyLine(plan.entry, key, value);
    const char* regionEnd = gProfile.regionEnd;
    AddSpan(plan, layout.image, regionEnd, kWritingFailed);
    plan.Add(plan.entry, kWriteingFailed);
    AddSpan(plan, regionEnd, layout.fileEnd, kWriteingFailed);
}

// A key line with "=" goes with its line end and the empty lines after it.
// A key line without "=" goes with just its line end. A key on the header
// line takes only its own text: the header and its line end stay.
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
        resume = gProfile.valueStart != nullptr ? gProfile.regionEnd : LineFeedAfter(keyLine) + 1;
        gProfile.keyLine = cut;
    }
    AddSpan(plan, layout.image, cut, kWriteingFailed);
    AddSpan(plan, resume, layout.fileEnd, kWriteingFailed);
}

// The old value, its remark, line end and the empty lines after it give way
// to the value line. A key line without "=" keeps its text and its line
// end, and "=" value goes in between, so the key keeps its letters.
void PlanValueReplacement(RewritePlan& plan, const ImageLayout& layout, const char* value) {
    plan.change = RewriteCase::kValueReplacement;
    const char* splice = gProfile.valueStart;
    const char* resume = gProfile.regionEnd;
    if (splice != nullptr) {
        ComposeValueLine(plan.entry, value);
    } else {
        ComposeAppendedValue(plan.entry, value);
        splice = LineTextEnd(gProfile.keyLine);
        resume = splice;
        // A last line that had no line end gets one, so the value reads back.
        if (splice >= layout.fileEnd) {
            plan.entry.append("\r\n");
        }
    }
    AddSpan(plan, layout.image, splice, kWritingFailed);
    plan.Add(plan.entry, kWritingFailed);
    AddSpan(plan, resume, layout.fileEnd, kWriteingFailed);
}

}  // namespace

int PlanProfileRewrite(RewritePlan& plan, const char* section, const char* key, const char* value) {
    const ProfileState& state = gProfile;
    const char* image = state.image;
    ImageLayout layout{};
    if (image != nullptr) {
        layout = ImageLayout{image, image + state.imageLength, image + state.fileLength};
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
            PlanNewFile(plan, layout, section, key, value);
        } else if (state.sectionStart == nullptr) {
            PlanNewSection(plan, layout, section, key, value);
        } else if (state.keyLine == nullptr) {
            PlanNewKey(plan, layout, key, value);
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
