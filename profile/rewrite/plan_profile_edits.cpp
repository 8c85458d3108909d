// PlanProfileEdits: the edits of a batch made in one pass over the text.
//
// Made one by one, each edit would be located in the whole text and would
// copy it whole, so a batch would cost its edits times the file. Instead the
// text is read once into an outline: the sections a read finds (the text
// before the first header, then each line whose first byte other than
// whitespace is "[" with the lines up to the next such line, found by the
// line search every read uses), with an index of them by name. A section an
// edit reaches is taken apart into its lines, once; a section of many lines
// gets an index of its key lines too. Each edit then changes the outline
// where its plan would change the text (plan_profile_rewrite.cpp), with the
// same composed lines, and the new text is put together once, at the end:
// a section no edit reached is copied as it stands. So a batch costs the
// file plus its edits.
//
// The outline finds what LocateProfileEntry finds as long as every section a
// read can find ends where its header line does: a header line that goes on,
// after its "]", with anything but blanks or a comment (a key, or another
// "[" on the same line) starts its section's search inside the line, and is
// left to the plans one by one. So are a text holding a byte 26 and an edit
// holding one, whose end-of-file mark handling those plans own.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "profile/errors/report_profile_error.h"
#include "profile/rewrite/profile_rewrite.h"
#include "profile/scan/profile_scan.h"

namespace profile {
namespace {

// One line of the text, its LF included when it has one (only the text's
// last line may lack it): bytes of the image's block, or composed ones kept
// in the outline's store.
struct OutlineLine {
    std::size_t begin = 0;
    std::size_t length = 0;
    bool composed = false;
    bool removed = false;
};

// Lines a section's key search walks before its key lines get an index.
constexpr std::size_t kWalkedLines = 32;

// One section: its bytes [begin, end) in the block until an edit reaches it,
// then its lines, its header's line first. Section 0 holds the text before
// the first header, and no header.
struct OutlineSection {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool apart = false;
    bool removed = false;
    // The next section of the same name, or 0.
    std::uint32_t nextOfName = 0;
    std::vector<OutlineLine> lines;
    // Once it has more than kWalkedLines lines: its key lines by folded
    // name, in text order.
    std::unique_ptr<std::unordered_map<std::string, std::vector<std::uint32_t>>> keyLines;
};

// Where the parts of a line a read looks at lie in it: its first byte other
// than whitespace (the line's length when there is none), and the end of the
// name that runs from there: its first "=", CR or LF, or the line's end.
struct LineParts {
    std::size_t lead = 0;
    std::size_t nameEnd = 0;
};

LineParts PartsOf(std::string_view text) {
    LineParts parts;
    while (parts.lead < text.size() && IsProfileWhitespace(static_cast<unsigned char>(text[parts.lead]))) {
        ++parts.lead;
    }
    parts.nameEnd = parts.lead;
    while (parts.nameEnd < text.size() && text[parts.nameEnd] != '=' && text[parts.nameEnd] != '\r' &&
           text[parts.nameEnd] != '\n') {
        ++parts.nameEnd;
    }
    return parts;
}

// True when the line is the key line of `key`: its name is the key, a-z
// folded, followed by nothing but blanks (space, TAB), as the key search
// compares a line.
bool IsKeyLineOf(std::string_view text, const LineParts& parts, std::string_view key) {
    if (key.size() > parts.nameEnd - parts.lead) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (FoldProfileByte(static_cast<unsigned char>(text[parts.lead + i])) !=
            FoldProfileByte(static_cast<unsigned char>(key[i]))) {
            return false;
        }
    }
    for (std::size_t i = parts.lead + key.size(); i < parts.nameEnd; ++i) {
        if (text[i] != ' ' && text[i] != '\t') {
            return false;
        }
    }
    return true;
}

// The first CR or LF at or after `from`, or the line's end: where a value,
// or the name of a key line without "=", ends.
std::size_t ValueEndIn(std::string_view text, std::size_t from) {
    while (from < text.size() && text[from] != '\r' && text[from] != '\n') {
        ++from;
    }
    return from;
}

// A name as an index holds it, a-z folded, in `folded`.
const std::string& FoldedName(std::string_view name, std::string& folded) {
    folded.assign(name);
    for (char& byte : folded) {
        byte = static_cast<char>(FoldProfileByte(static_cast<unsigned char>(byte)));
    }
    return folded;
}

// A key line's name as the index holds it: folded, without the blanks at its
// end, which IsKeyLineOf tells apart.
const std::string& FoldedKeyName(std::string_view name, std::string& folded) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.remove_suffix(1);
    }
    return FoldedName(name, folded);
}

class Outline {
public:
    Outline(const ProfileImage& image, const ComposedStyle& style) : image_(image), style_(style) {}

    // Reads the image's text into the outline: false when the text is one
    // the outline does not read as the locator does.
    bool Read();

    // Each makes one accepted edit as its plan would; false when it changes
    // nothing (a removal of what is not there).
    bool RemoveSection(const char* section);
    bool RemoveKey(const char* section, const char* key);
    void Set(const char* section, const char* key, const char* value);

    // The new text, with the file's end-of-file mark and what follows it, as
    // state.image: 0, or 1 after reporting that memory was refused.
    int TakeAsImage(ProfileState& state) const;

private:
    std::string_view Text(const OutlineLine& line) const {
        return {(line.composed ? store_.data() : image_.block) + line.begin, line.length};
    }
    OutlineLine Composed(std::size_t begin) const { return OutlineLine{begin, store_.size() - begin, true, false}; }
    // Takes the section apart into its lines, once.
    OutlineSection& Apart(std::size_t number);
    // Adds a line to the end of the section, which is apart, and to its index.
    void AddLine(OutlineSection& section, const OutlineLine& line);
    void IndexLine(OutlineSection& section, std::size_t at);
    // The first section of the name still there, or 0 (never a named one).
    std::size_t FindSection(const char* section);
    // The key's line in the section, which is apart: true with its place in
    // `lines`, or false.
    bool FindKey(OutlineSection& section, const char* key, std::size_t& at);
    const char* LineEnd();
    std::size_t LastSection();
    // Gives the text's unended last line the line end `lineEnd`.
    void EndLastLine(const char* lineEnd);
    // Adds a section to the outline, its number for the name's index.
    void AddNamed(std::string_view name, std::size_t number);

    const ProfileImage& image_;
    const ComposedStyle& style_;
    std::string store_;
    std::size_t markLength_ = 0;
    std::vector<OutlineSection> sections_;
    // Folded section name: the first section of that name (the others
    // follow through nextOfName), and the last.
    std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>> sectionsNamed_;
    // Room for the folded names looked up, reused.
    std::string folded_;
    bool unended_ = false;
    std::size_t firstSection_ = 0;
    std::size_t lastSection_ = 0;
};

void Outline::AddNamed(std::string_view name, std::size_t number) {
    const auto inserted = sectionsNamed_.try_emplace(
        FoldedName(name, folded_), static_cast<std::uint32_t>(number), static_cast<std::uint32_t>(number));
    if (!inserted.second) {
        sections_[inserted.first->second.second].nextOfName = static_cast<std::uint32_t>(number);
        inserted.first->second.second = static_cast<std::uint32_t>(number);
    }
}

bool Outline::Read() {
    const char* const block = image_.block;
    const std::size_t length = image_.textLength;
    sections_.emplace_back();
    if (block == nullptr) {
        return true;
    }
    // About the sections of an everyday file, so that few grow the tables.
    sections_.reserve(length / 128 + 1);
    sectionsNamed_.reserve(length / 128 + 1);
    if (std::memchr(block, kEndOfFileMark, length) != nullptr) {
        return false;
    }
    markLength_ = ByteOrderMarkLength(block, length);
    unended_ = LastLineUnended(image_);
    sections_[0].begin = markLength_;
    const char* const finalLf = image_.FinalLf();
    for (const char* from = block + markLength_; from < finalLf;) {
        const char* const header = FindProfileLine(image_, from, "[", finalLf - from);
        if (header == nullptr || header >= finalLf) {
            break;
        }
        const char* lineStart = header;
        while (lineStart > block + markLength_ && lineStart[-1] != '\n') {
            --lineStart;
        }
        const char* const lineFeed = LineFeedAfter(header, finalLf);
        const std::string_view line(header, static_cast<std::size_t>(lineFeed - header));
        const std::size_t close = line.find(']');
        sections_.back().end = static_cast<std::size_t>(lineStart - block);
        sections_.emplace_back();
        sections_.back().begin = static_cast<std::size_t>(lineStart - block);
        if (close != std::string_view::npos) {
            const std::size_t rest = PartsOf(line.substr(close + 1)).lead + close + 1;
            if (rest < line.size() && !StartsProfileComment(static_cast<unsigned char>(line[rest]))) {
                return false;
            }
            AddNamed(line.substr(1, close - 1), sections_.size() - 1);
        }
        from = lineFeed + 1;
    }
    sections_.back().end = length;
    lastSection_ = sections_.size() - 1;
    return true;
}

OutlineSection& Outline::Apart(std::size_t number) {
    OutlineSection& section = sections_[number];
    if (section.apart) {
        return section;
    }
    section.apart = true;
    // An everyday section's lines, with room for a few more.
    section.lines.reserve(16);
    const char* const block = image_.block;
    for (std::size_t begin = section.begin; begin < section.end;) {
        const auto* lineFeed = static_cast<const char*>(std::memchr(block + begin, '\n', section.end - begin));
        const std::size_t end = lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - block) + 1 : section.end;
        AddLine(section, OutlineLine{begin, end - begin, false, false});
        begin = end;
    }
    return section;
}

void Outline::IndexLine(OutlineSection& section, std::size_t at) {
    const OutlineLine& line = section.lines[at];
    const std::string_view text = Text(line);
    const LineParts parts = PartsOf(text);
    // The header's line and lines without a name hold no key.
    if (at == 0 || line.removed || parts.lead == text.size()) {
        return;
    }
    (*section.keyLines)[FoldedKeyName(text.substr(parts.lead, parts.nameEnd - parts.lead), folded_)].push_back(
        static_cast<std::uint32_t>(at));
}

void Outline::AddLine(OutlineSection& section, const OutlineLine& line) {
    section.lines.push_back(line);
    if (section.keyLines) {
        IndexLine(section, section.lines.size() - 1);
    } else if (section.lines.size() > kWalkedLines) {
        section.keyLines = std::make_unique<std::unordered_map<std::string, std::vector<std::uint32_t>>>();
        for (std::size_t at = 0; at < section.lines.size(); ++at) {
            IndexLine(section, at);
        }
    }
}

std::size_t Outline::FindSection(const char* section) {
    const auto found = sectionsNamed_.find(FoldedName(section, folded_));
    if (found == sectionsNamed_.end()) {
        return 0;
    }
    for (std::uint32_t number = found->second.first; number != 0; number = sections_[number].nextOfName) {
        if (!sections_[number].removed) {
            return number;
        }
    }
    return 0;
}

bool Outline::FindKey(OutlineSection& section, const char* key, std::size_t& at) {
    const std::string_view wanted = key;
    const auto matches = [&](std::size_t place) {
        const OutlineLine& line = section.lines[place];
        const std::string_view text = Text(line);
        return !line.removed && IsKeyLineOf(text, PartsOf(text), wanted);
    };
    if (!section.keyLines) {
        for (std::size_t place = 1; place < section.lines.size(); ++place) {
            if (matches(place)) {
                at = place;
                return true;
            }
        }
        return false;
    }
    const auto found = section.keyLines->find(FoldedKeyName(wanted, folded_));
    if (found != section.keyLines->end()) {
        for (const std::uint32_t place : found->second) {
            if (matches(place)) {
                at = place;
                return true;
            }
        }
    }
    return false;
}

// As ComposedLineEnd reads the text: by its first line end. Sections only
// go, or come after the last, so the first one with text only moves on.
const char* Outline::LineEnd() {
    const auto holdsText = [](const OutlineSection& section) {
        return !section.removed && (section.apart ? !section.lines.empty() : section.begin != section.end);
    };
    while (firstSection_ < sections_.size() && !holdsText(sections_[firstSection_])) {
        ++firstSection_;
    }
    if (firstSection_ == sections_.size()) {
        return style_.lineEnd;
    }
    // A section's first line never goes alone: only key lines do.
    const OutlineSection& section = sections_[firstSection_];
    std::string_view text;
    if (section.apart) {
        text = Text(section.lines.front());
    } else {
        const char* const start = image_.block + section.begin;
        const auto* lineFeed = static_cast<const char*>(std::memchr(start, '\n', section.end - section.begin));
        text = std::string_view(start, lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - start) + 1
                                                           : section.end - section.begin);
    }
    if (text.back() != '\n') {
        return style_.lineEnd;
    }
    return text.size() < 2 || text[text.size() - 2] != '\r' ? "\n" : "\r\n";
}

std::size_t Outline::LastSection() {
    while (lastSection_ > 0 && sections_[lastSection_].removed) {
        --lastSection_;
    }
    return lastSection_;
}

void Outline::EndLastLine(const char* lineEnd) {
    std::vector<OutlineLine>& lines = Apart(LastSection()).lines;
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (!lines[i].removed) {
            // Copied first: the line may be in the store, which may move.
            std::string ended(Text(lines[i]));
            ended.append(lineEnd);
            const std::size_t begin = store_.size();
            store_.append(ended);
            lines[i] = Composed(begin);
            break;
        }
    }
    unended_ = false;
}

bool Outline::RemoveSection(const char* section) {
    const std::size_t first = FindSection(section);
    if (first == 0) {
        return false;
    }
    // The removal goes on while a header of the name is left: every section
    // of the name goes, and with the last section the text's unended line.
    for (std::size_t number = first; number != 0; number = sections_[number].nextOfName) {
        sections_[number].removed = true;
    }
    if (sections_[lastSection_].removed) {
        unended_ = false;
    }
    return true;
}

bool Outline::RemoveKey(const char* section, const char* key) {
    const std::size_t number = FindSection(section);
    if (number == 0) {
        return false;
    }
    OutlineSection& within = Apart(number);
    std::size_t at = 0;
    if (!FindKey(within, key, at)) {
        return false;
    }
    OutlineLine& line = within.lines[at];
    if (Text(line).back() != '\n') {
        unended_ = false;
    }
    line.removed = true;
    return true;
}

void Outline::Set(const char* section, const char* key, const char* value) {
    const std::size_t number = FindSection(section);
    if (number == 0) {
        // A new section after the text's last line.
        const char* const lineEnd = LineEnd();
        if (unended_) {
            EndLastLine(lineEnd);
        }
        sections_.emplace_back();
        lastSection_ = sections_.size() - 1;
        AddNamed(section, lastSection_);
        OutlineSection& added = sections_.back();
        added.apart = true;
        std::size_t begin = store_.size();
        AppendHeaderLine(store_, section, lineEnd);
        AddLine(added, Composed(begin));
        begin = store_.size();
        AppendNewKeyLine(store_, key, value, lineEnd, style_);
        AddLine(added, Composed(begin));
        return;
    }
    OutlineSection& within = Apart(number);
    std::size_t at = 0;
    if (!FindKey(within, key, at)) {
        // A new last line of the section.
        const char* const lineEnd = LineEnd();
        if (unended_ && number == LastSection()) {
            EndLastLine(lineEnd);
        }
        const std::size_t begin = store_.size();
        AppendNewKeyLine(store_, key, value, lineEnd, style_);
        AddLine(within, Composed(begin));
        return;
    }
    // The value after the key's "=" and the blanks after it gives way; a
    // line without "=" gets one before its own end.
    OutlineLine& line = within.lines[at];
    // A composed line is copied first: the store may move as it grows.
    std::string copy;
    if (line.composed) {
        copy.assign(Text(line));
    }
    const std::string_view text = line.composed ? std::string_view(copy) : Text(line);
    const LineParts parts = PartsOf(text);
    std::size_t splice = parts.lead + std::strlen(key);
    while (splice < text.size() && (text[splice] == ' ' || text[splice] == '\t')) {
        ++splice;
    }
    std::string entry;
    std::size_t resume = 0;
    if (splice < text.size() && text[splice] == '=') {
        ++splice;
        while (splice < text.size() && SkippedBeforeValue(static_cast<unsigned char>(text[splice]))) {
            ++splice;
        }
        entry.assign(value);
        resume = ValueEndIn(text, splice);
    } else {
        ComposeAppendedValue(entry, value);
        splice = ValueEndIn(text, parts.lead);
        resume = splice;
    }
    const std::size_t begin = store_.size();
    store_.append(text.substr(0, splice)).append(entry).append(text.substr(resume));
    line = Composed(begin);
}

int Outline::TakeAsImage(ProfileState& state) const {
    std::vector<std::string_view> pieces;
    pieces.emplace_back(image_.block, markLength_);
    for (const OutlineSection& section : sections_) {
        if (section.removed) {
            continue;
        }
        if (!section.apart) {
            pieces.emplace_back(image_.block + section.begin, section.end - section.begin);
            continue;
        }
        for (const OutlineLine& line : section.lines) {
            if (!line.removed) {
                pieces.push_back(Text(line));
            }
        }
    }
    RewritePlan after;
    AddBytesAfterText(after, image_);
    for (int i = 0; i < after.stepCount; ++i) {
        pieces.emplace_back(after.steps[i].bytes, after.steps[i].length);
    }
    return TakeTextAsImage(state, pieces.data(), pieces.size());
}

bool HoldsEndOfFileMark(const char* text) { return text != nullptr && std::strchr(text, kEndOfFileMark) != nullptr; }

}  // namespace

int TakeTextAsImage(ProfileState& state, const std::string_view* pieces, std::size_t count) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        length += pieces[i].size();
    }
    ProfileImage next;
    next.block = AllocateImageBlock(length + kImageSpareBytes);
    if (next.block == nullptr) {
        return ReportProfileError("Unable to malloc file IO buffer!");
    }
    // The pieces may lie in the old image, which goes only once they are
    // copied.
    char* at = next.block;
    for (std::size_t i = 0; i < count; ++i) {
        if (!pieces[i].empty()) {
            std::memcpy(at, pieces[i].data(), pieces[i].size());
            at += pieces[i].size();
        }
    }
    next.fileLength = length;
    EndProfileImage(next);
    state.image = std::move(next);
    return 0;
}

RewriteResult PlanProfileEdits(ProfileState& state, const ProfileEdit* edits, std::size_t count, bool& changed,
                               const ComposedStyle& style) {
    for (std::size_t i = 0; i < count; ++i) {
        if (HoldsEndOfFileMark(edits[i].section) || HoldsEndOfFileMark(edits[i].key) ||
            HoldsEndOfFileMark(edits[i].value)) {
            return RewriteResult::kOneByOne;
        }
    }
    try {
        Outline outline(state.image, style);
        if (!outline.Read()) {
            return RewriteResult::kOneByOne;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const ProfileEdit& edit = edits[i];
            if (edit.key == nullptr) {
                changed = outline.RemoveSection(edit.section) || changed;
            } else if (edit.value == nullptr) {
                changed = outline.RemoveKey(edit.section, edit.key) || changed;
            } else {
                outline.Set(edit.section, edit.key, edit.value);
                changed = true;
            }
        }
        return !changed || outline.TakeAsImage(state) == 0 ? RewriteResult::kDone : RewriteResult::kFailed;
    } catch (const std::bad_alloc&) {
        ReportProfileError("Unable to malloc file IO buffer!");
        return RewriteResult::kFailed;
    }
}

}  // namespace profile
