// PlanProfileRewrite: which change a rewrite makes, and the writes that make
// it, from the positions LocateProfileEntry found in the image; with the
// lines it composes and the end of the file's text as a rewrite sees it.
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

#include "profile/errors/report_profile_error.h"
#include "profile/rewrite/profile_rewrite.h"
#include "profile/scan/classify_profile_line.h"
#include "profile/scan/profile_scan.h"

namespace profile {

// The composed lines, each ended by `lineEnd` (ComposedLineEnd) and appended
// to what `line` holds; sized to their pieces, so no section, key or value
// is too long for them. Allocation failure throws std::bad_alloc.
//   header line         "[" section "]" lineEnd
//   new key line        "   " key " = " value lineEnd
//                       (key "=" value lineEnd in the bare style)
// and, for a key line without "=", the text put before that line's own end
// (no line end: the line keeps its own):
//   appended value      "=" value
void AppendHeaderLine(std::string& line, const char* section, const char* lineEnd) {
    line.append(1, '[').append(section).append(1, ']').append(lineEnd);
}

void AppendNewKeyLine(std::string& line, const char* key, const char* value, const char* lineEnd,
                      const ComposedStyle& style) {
    if (style.bareKeyLines) {
        line.append(key).append(1, '=').append(value).append(lineEnd);
    } else {
        line.append("   ").append(key).append(" = ").append(value).append(lineEnd);
    }
}

// A line's spelling is read as the locator reads a key line: whitespace,
// then the name up to its "=", the line's text ending at its CR or LF.
KeySpelling ClassifiedKeySpelling(const ProfileLine& line, const char* start) {
    if (line.kind != ProfileLineKind::kKey || line.equals == nullptr) {
        return KeySpelling::kNone;
    }
    // Bare: the name at the line's start, its "=" right after it.
    return line.lead == start && line.nameEnd == line.equals ? KeySpelling::kBare : KeySpelling::kSpaced;
}

KeySpelling KeyLineSpelling(std::string_view line) {
    return ClassifiedKeySpelling(ClassifyProfileLine(line.data(), line.data() + line.size()), line.data());
}

KeySpelling FirstKeySpelling(const char* from, const char* to) {
    while (from < to) {
        const ProfileLine line = ClassifyProfileLine(from, to);
        const KeySpelling spelling = ClassifiedKeySpelling(line, from);
        if (spelling != KeySpelling::kNone) {
            return spelling;
        }
        from = line.next;
    }
    return KeySpelling::kNone;
}

ComposedStyle HostStyleOf(const ProfileImage& image) {
    const KeySpelling first =
        image.block != nullptr ? FirstKeySpelling(image.block, image.block + image.imageLength) : KeySpelling::kNone;
    return ComposedStyle{"\n", first != KeySpelling::kSpaced, true};
}

ComposedStyle SpelledAsSection(const ComposedStyle& style, KeySpelling spelling) {
    ComposedStyle spelled = style;
    if (style.followSection && spelling != KeySpelling::kNone) {
        spelled.bareKeyLines = spelling == KeySpelling::kBare;
    }
    return spelled;
}

void ComposeAppendedValue(std::string& text, const char* value) { text.assign(1, '=').append(value); }

// The end of the loaded file's text, which a rewrite keeps as it is: the line
// end the file uses, a last line that may lack one, and the end-of-file mark
// with whatever follows it, which reads leave out but a rewrite keeps in
// place.
//
// The line end of composed lines: LF when the file's first line end is an
// LF alone, CR LF when it is a CR LF, and the style's for a file without a
// line end (a new file's included). Decided by the first line end alone, so
// the search stops at the first LF.
const char* ComposedLineEnd(const ProfileImage& image, const ComposedStyle& style) {
    if (image.block == nullptr) {
        return style.lineEnd;
    }
    const auto* lineFeed = static_cast<const char*>(std::memchr(image.block, '\n', image.textLength));
    if (lineFeed == nullptr) {
        return style.lineEnd;
    }
    return lineFeed == image.block || lineFeed[-1] != '\r' ? "\n" : "\r\n";
}

// True when the text's last line has no line end (and is more than a byte
// order mark): a line added after it needs one first. The loader put the
// final LF after the text exactly when the text did not end with one of its
// own.
bool LastLineUnended(const ProfileImage& image) {
    return image.block != nullptr && image.imageLength == image.textLength &&
           image.textLength > ByteOrderMarkLength(image.block, image.textLength);
}

// Adds to `plan` the writes of the file's end-of-file mark and whatever
// follows it, byte for byte; nothing when the file has no mark. The loader
// wrote its final LF and sentinel over the first bytes from imageLength on;
// those of them that belong to the file come from displacedBytes, the rest
// from the image.
void AddBytesAfterText(RewritePlan& plan, const ProfileImage& image) {
    if (image.block == nullptr || image.textLength >= image.fileLength) {
        return;
    }
    const std::size_t kept = std::min(image.imageLength + 3, image.fileLength);
    if (image.textLength < kept) {
        plan.Add(image.displacedBytes + (image.textLength - image.imageLength), kept - image.textLength,
                 kWriteingFailed);
    }
    if (kept < image.fileLength) {
        plan.Add(image.block + kept, image.fileLength - kept, kWriteingFailed);
    }
}

namespace {

// The image's landmarks for one plan, and the positions located in it. A
// file's byte at index i is image[i].
struct ImageLayout {
    const ProfileImage& loaded;
    const ProfilePositions& located;
    const ComposedStyle& style;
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
const char* LineTextEnd(const ImageLayout& layout, const char* at) {
    const char* lineFeed = LineFeedAfter(at, layout.finalLf);
    return (lineFeed > at && lineFeed[-1] == '\r') ? lineFeed - 1 : lineFeed;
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
bool OnHeaderLine(const ImageLayout& layout, const char* keyLine) {
    const char* header = layout.located.sectionStart;
    return std::memchr(header, '\n', static_cast<std::size_t>(keyLine - header)) == nullptr;
}

// A new file, or a new section after the text: whatever text the file holds
// (at most a lone line end for a new file) stays in front of the two new
// lines.
void PlanNewSection(RewritePlan& plan, const ImageLayout& layout, RewriteCase change, const char* section,
                    const char* key, const char* value) {
    plan.change = change;
    const char* const lineEnd = ComposedLineEnd(layout.loaded, layout.style);
    if (LastLineUnended(layout.loaded)) {
        plan.header.assign(lineEnd);
    }
    AppendHeaderLine(plan.header, section, lineEnd);
    AppendNewKeyLine(plan.entry, key, value, lineEnd, layout.style);
    AddSpan(plan, layout.image, layout.textEnd, kWriteingFailed);
    plan.Add(plan.header, kWriteingFailed);
    plan.Add(plan.entry, kWriteingFailed);
    AddBytesAfterText(plan, layout.loaded);
}

// The new line goes at the section's end: before the next header's line, or
// for the last section after the text.
void PlanNewKey(RewritePlan& plan, const ImageLayout& layout, const char* key, const char* value) {
    plan.change = RewriteCase::kNewKey;
    const char* const lineEnd = ComposedLineEnd(layout.loaded, layout.style);
    const char* at = layout.textEnd;
    if (layout.located.regionEnd < layout.finalLf) {
        at = StartOfHeaderLine(layout.located.regionEnd);
    } else if (LastLineUnended(layout.loaded)) {
        plan.entry.assign(lineEnd);
    }
    AppendNewKeyLine(plan.entry, key, value, lineEnd, layout.style);
    AddSpan(plan, layout.image, at, kWritingFailed);
    plan.Add(plan.entry, kWriteingFailed);
    AddSpan(plan, at, layout.textEnd, kWriteingFailed);
    AddBytesAfterText(plan, layout.loaded);
}

// The key's line goes, from its first byte through its LF. A key on the
// header line takes only its own text: the header and its line end stay.
void PlanKeyRemoval(RewritePlan& plan, const ImageLayout& layout, const char* section) {
    plan.change = RewriteCase::kKeyRemoval;
    const char* const keyLine = layout.located.keyLine;
    const char* cut = nullptr;
    const char* resume = nullptr;
    if (OnHeaderLine(layout, keyLine)) {
        cut = layout.located.sectionStart + std::strlen(section) + 2;
        resume = LineTextEnd(layout, keyLine);
    } else {
        cut = KeyLineStart(layout, keyLine);
        resume = std::min(LineFeedAfter(keyLine, layout.finalLf) + 1, layout.textEnd);
    }
    AddSpan(plan, layout.image, cut, kWriteingFailed);
    AddSpan(plan, resume, layout.textEnd, kWriteingFailed);
    AddBytesAfterText(plan, layout.loaded);
}

// The old value gives way to the new one; the line's own end and all after
// it stay. A key line without "=" gets "=" value before its own end, so the
// key keeps its letters.
void PlanValueReplacement(RewritePlan& plan, const ImageLayout& layout, const char* value) {
    plan.change = RewriteCase::kValueReplacement;
    // The value, or the name of a key line without "=", ends where the
    // line's text does.
    const char* const textEnd = ClassifyProfileLine(layout.located.keyLine, layout.finalLf + 1).textEnd;
    const char* splice = layout.located.valueStart;
    const char* resume = textEnd;
    if (splice != nullptr) {
        plan.entry.assign(value);
    } else {
        ComposeAppendedValue(plan.entry, value);
        splice = textEnd;
    }
    AddSpan(plan, layout.image, splice, kWritingFailed);
    plan.Add(plan.entry, kWritingFailed);
    AddSpan(plan, resume, layout.textEnd, kWriteingFailed);
    // A byte 26 in a value on a last line without a line end would become
    // the file's end-of-file mark, and the value would read back cut there:
    // that line gets a line end, unless the file's own mark follows anyway.
    const bool onUnendedLastLine =
        LastLineUnended(layout.loaded) && LineFeedAfter(resume, layout.finalLf) == layout.finalLf;
    const bool fileHasMark = layout.loaded.textLength < layout.loaded.fileLength;
    if (onUnendedLastLine && !fileHasMark && std::strchr(value, kEndOfFileMark) != nullptr) {
        const char* const lineEnd = ComposedLineEnd(layout.loaded, layout.style);
        plan.Add(lineEnd, std::strlen(lineEnd), kWriteingFailed);
    }
    AddBytesAfterText(plan, layout.loaded);
}

// The section's header line goes, and every line after it up to the next
// line that begins with "[", or to the text's end: everything a read could
// find in the section, and nothing any other read finds (a header standing
// after the "]" on the header line heads no section a read finds, so it
// goes with its line). A byte order mark before the header stays.
void PlanSectionRemoval(RewritePlan& plan, const ImageLayout& layout, const char* section) {
    plan.change = RewriteCase::kSectionRemoval;
    const char* const sectionStart = layout.located.sectionStart;
    const char* const mark = layout.image + ByteOrderMarkLength(layout.image, layout.loaded.imageLength);
    const char* const cut = std::max(KeyLineStart(layout, sectionStart), mark);
    const char* const afterHeader = LineFeedAfter(sectionStart, layout.finalLf) + 1;
    const char* resume = layout.textEnd;
    if (afterHeader < layout.finalLf) {
        const auto limit = static_cast<std::ptrdiff_t>(layout.finalLf - afterHeader);
        const char* const next = FindProfileLine(layout.loaded, afterHeader, "[", limit);
        if (next != nullptr && next < layout.finalLf) {
            resume = StartOfHeaderLine(next);
            std::string header;
            header.assign(1, '[').append(section).append(1, ']');
            const char* const again = FindProfileLine(layout.loaded, resume, header.c_str(), layout.finalLf - resume);
            plan.sectionAgain = again != nullptr && again < layout.finalLf;
        }
    }
    AddSpan(plan, layout.image, cut, kWriteingFailed);
    AddSpan(plan, resume, layout.textEnd, kWriteingFailed);
    AddBytesAfterText(plan, layout.loaded);
}

}  // namespace

RewriteResult PlanProfileRewrite(RewritePlan& plan, const ProfileState& state, const char* section, const char* key,
                                 const char* value, const ComposedStyle& style) {
    const ProfileImage& image = state.image;
    const ProfilePositions& located = state.located;
    const ImageLayout layout{image, located, style, image.block, image.block + image.imageLength,
                             image.block + image.textLength};
    // A removal without anything to remove writes nothing at all, and a
    // missing file is not created for it.
    const bool adding = image.imageLength == 0 || located.sectionStart == nullptr || located.keyLine == nullptr;
    if (value == nullptr && adding) {
        plan.change = RewriteCase::kNothing;
        return RewriteResult::kDone;
    }
    try {
        if (image.imageLength == 0) {
            PlanNewSection(plan, layout, RewriteCase::kNewFile, section, key, value);
        } else if (located.sectionStart == nullptr) {
            PlanNewSection(plan, layout, RewriteCase::kNewSection, section, key, value);
        } else if (located.keyLine == nullptr) {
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
        ReportProfileError("Unable to malloc file IO buffer!");
        return RewriteResult::kFailed;
    }
    return RewriteResult::kDone;
}

void PlanWholeText(RewritePlan& plan, const ProfileImage& image) {
    // The text's own last LF, if it has one, is the byte under the final LF.
    plan.Add(image.block, image.textLength, kWriteingFailed);
    AddBytesAfterText(plan, image);
}

}  // namespace profile
