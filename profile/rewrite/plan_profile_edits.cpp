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
// same composed lines, and the new text is listed once, at the end, as the
// spans of one write: a section no edit reached is one span of the image,
// and the text is never put together in memory. So a batch costs the file
// plus its edits.
//
// Taken apart, a section is at first its first line (its header's) and a run:
// the rest of its lines in the block, not yet split. A key is looked for in
// a run by the line search reads use, which visits only the lines that
// begin as the key does, and the line found is split out of its run. A
// section searched more than kRunSearches times, or grown past
// kWalkedLines lines, has its runs split into lines, once.
//
// The outline finds what LocateProfileEntry finds as long as every section a
// read can find ends where its header line does: a header line that goes on,
// after its "]", with anything but blanks or a comment (a key, or another
// "[" on the same line) starts its section's search inside the line, and is
// left to the plans one by one. So are a text holding a byte 26 and an edit
// holding one, whose end-of-file mark handling those plans own.
#include <algorithm>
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

// Where no line, or no further line of a section, is.
constexpr std::uint32_t kNoLine = UINT32_MAX;

// Where in a key's line, found by a key search, its text ends and its "="
// stands (kNoEquals without one), from the line's first byte: what the
// search's classification of the line told, for the edit that follows it.
constexpr std::size_t kNoEquals = SIZE_MAX;
struct KeyPlace {
    std::size_t textEnd = 0;
    std::size_t equals = kNoEquals;
};

// The key place of the line classified from `start` on, its key's "="
// `keyEquals` (MatchesProfileKey).
KeyPlace PlaceIn(const ProfileLine& line, const char* start, const char* keyEquals) {
    return KeyPlace{static_cast<std::size_t>(line.textEnd - start),
                    keyEquals != nullptr ? static_cast<std::size_t>(keyEquals - start) : kNoEquals};
}

// One line of the text, its LF included when it has one (only the text's
// last line may lack it): bytes of the image's block, or composed ones kept
// in the outline's store. The lines of a section are a list through `next`
// in the outline's one array of lines, so that taking a section apart costs
// no memory of its own.
// Every field is given where a line is made, and none where the arena makes
// room for lines: a chunk is not written before its lines are. A line is
// classified once, where it is made: a key search then compares its name's
// hash, and classifies again only the line whose hash is the key's.
struct OutlineLine {
    std::size_t begin;
    std::size_t length;
    std::uint32_t next;
    // A key (or other) line's name, folded (FoldedHash); 0 on other lines.
    std::uint32_t keyHash;
    bool composed;
    bool removed;
    bool holdsKey;
    // Lines of the block not yet split: keyHash, holdsKey and spelling
    // say nothing of them.
    bool run;
    KeySpelling spelling;
};

// The outline's lines, in chunks that never move: more lines cost neither
// a copy of those before nor more memory than the lines in use.
class LineArena {
public:
    OutlineLine& operator[](std::uint32_t at) { return chunks_[at >> kShift][at & kMask]; }
    const OutlineLine& operator[](std::uint32_t at) const { return chunks_[at >> kShift][at & kMask]; }
    std::size_t Size() const { return size_; }
    // Adds a line; its place.
    std::uint32_t Add(const OutlineLine& line) {
        if ((size_ >> kShift) == chunks_.size()) {
            chunks_.push_back(std::make_unique_for_overwrite<OutlineLine[]>(std::size_t{1} << kShift));
        }
        (*this)[size_] = line;
        return size_++;
    }

private:
    static constexpr unsigned kShift = 10;
    static constexpr std::uint32_t kMask = (1U << kShift) - 1;
    std::vector<std::unique_ptr<OutlineLine[]>> chunks_;
    std::uint32_t size_ = 0;
};

// Lines a section's key search walks before its key lines get an index.
constexpr std::size_t kWalkedLines = 32;

// Key searches a section's runs take before they are split into lines.
constexpr std::uint32_t kRunSearches = 4;

// A run up to this long is searched line by line; a longer one by the line
// search, which passes over most lines without looking at each.
constexpr std::size_t kWalkedRunBytes = 1024;

// One section: its bytes [begin, end) in the block until an edit reaches it,
// then its lines, its header's line first. Section 0 holds the text before
// the first header, and no header. A named one's name lies in the block, or,
// for a section an edit added, in the edit's own section name, which lives
// as long as the outline.
struct OutlineSection {
    std::size_t begin = 0;
    std::size_t end = 0;
    const char* name = nullptr;
    std::size_t nameLength = 0;
    // The next section of the same name, or 0; on the first of a name, the
    // last of it.
    std::uint32_t nextOfName = 0;
    std::uint32_t lastOfName = 0;
    std::uint32_t firstLine = kNoLine;
    std::uint32_t lastLine = kNoLine;
    std::uint32_t lineCount = 0;
    std::uint32_t runs = 0;
    std::uint32_t runSearches = 0;
    bool apart = false;
    bool removed = false;
    // Once it has more than kWalkedLines lines: its key lines by their
    // name's hash, in text order.
    std::unique_ptr<std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>> keyLines;

    std::string_view Name() const { return {name, nameLength}; }
};

// A name's hash as the section index and the key lines take it.
std::uint32_t FoldedHash(std::string_view name) { return static_cast<std::uint32_t>(FoldedNameHash(name)); }

// The line `text` classified: its positions lie in `text`.
ProfileLine Classified(std::string_view text) { return ClassifyProfileLine(text.data(), text.data() + text.size()); }

// The hash of the name a key's line has: the key's, folded, without the
// blanks at its end, which MatchesProfileKey tells apart.
std::uint32_t KeyHash(std::string_view key) {
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) {
        key.remove_suffix(1);
    }
    return FoldedHash(key);
}

// The line of `length` bytes at `begin`, `classified` from its first byte.
OutlineLine MadeLine(std::size_t begin, std::size_t length, bool composed, const ProfileLine& classified,
                     const char* start) {
    const bool holdsKey = classified.kind == ProfileLineKind::kKey || classified.kind == ProfileLineKind::kOther;
    return OutlineLine{begin,    length, kNoLine, holdsKey ? FoldedHash(classified.Name()) : 0U, composed, false,
                       holdsKey, false,  ClassifiedKeySpelling(classified, start)};
}

// The lines of the block [begin, begin + length), not yet split.
OutlineLine Run(std::size_t begin, std::size_t length) {
    return OutlineLine{begin, length, kNoLine, 0U, false, false, false, true, KeySpelling::kNone};
}

class Outline {
public:
    Outline(const ProfileImage& image, const ComposedStyle& style, std::string& store)
        : image_(image), style_(style), store_(store) {}

    // Reads the image's text into the outline: false when the text is one
    // the outline does not read as the locator does.
    bool Read();

    // Each makes one accepted edit as its plan would; false when it changes
    // nothing (a removal of what is not there).
    bool RemoveSection(const char* section);
    bool RemoveKey(const char* section, const char* key);
    void Set(const char* section, const char* key, const char* value);

    // The new text, with the file's end-of-file mark and what follows it, as
    // the plan's spans, and where the last edit's message changes (see
    // BatchPlan): false when the host refuses the memory for them.
    bool Spans(BatchPlan& plan) const;

private:
    std::string_view Text(const OutlineLine& line) const {
        return {(line.composed ? store_.data() : image_.block) + line.begin, line.length};
    }
    // The line composed in the store from `begin` to its end.
    OutlineLine Composed(std::size_t begin) const {
        const std::string_view text(store_.data() + begin, store_.size() - begin);
        return MadeLine(begin, text.size(), true, Classified(text), text.data());
    }
    // Takes the section apart, once: its first line, and a run of the rest.
    OutlineSection& Apart(std::size_t number);
    // Splits the section's runs into their lines.
    void SplitRuns(OutlineSection& section);
    // The block's line `line`, which the run at `run` holds, split out of
    // it: its place.
    std::uint32_t SplitOut(OutlineSection& section, std::uint32_t run, const OutlineLine& line);
    // The block's line at `begin`, up to `end` at the latest, classified.
    OutlineLine BlockLine(std::size_t begin, std::size_t end) const;
    // Puts the line at `at` after the section's last.
    void Link(OutlineSection& section, std::uint32_t at);
    // The spelling of the first key line the section, which is apart, holds.
    KeySpelling KeySpellingOf(const OutlineSection& section) const;
    // Adds a line to the end of the section, which is apart, and to its index.
    void AddLine(OutlineSection& section, const OutlineLine& line);
    void IndexLine(OutlineSection& section, std::uint32_t at);
    // Gives the section, once it has more than kWalkedLines lines and no
    // run, the index of its key lines.
    void IndexOnceLong(OutlineSection& section);
    // The first section of the name still there, or 0 (never a named one).
    std::size_t FindSection(const char* section);
    // The key's line in the section, which is apart: true with its place in
    // lines_ and the key's place in it, or false.
    bool FindKey(OutlineSection& section, const char* key, std::uint32_t& at, KeyPlace& place);
    // The key's line in the run: true with the line, classified, and the
    // key's place in it, or false.
    bool FindInRun(const OutlineLine& run, std::string_view key, OutlineLine& found, KeyPlace& place) const;
    const char* LineEnd();
    std::size_t LastSection();
    // Gives the text's unended last line the line end `lineEnd`.
    void EndLastLine(const char* lineEnd);
    // Adds the section, its name given, to the index of names.
    void AddNamed(std::uint32_t number);
    // Room in the index for `count` names, so that adding them moves none.
    void ReserveNames(std::size_t count);
    // The index's slot of the name: the one that holds its first section, or
    // the empty one where it would go.
    std::uint64_t& SlotOf(std::string_view name, std::uint32_t hash);
    // Calls take(piece, split) with each piece of the new text, in order,
    // `split` true for the line SplitAt named.
    template <typename Take>
    void EachPiece(const Take& take) const;
    // Where a write of the text the edits so far make passes from
    // kWritingFailed to kWriteingFailed, as the last edit's plan would have
    // it: this many bytes from the start of the line splitLine_; at the
    // text's start when there is no such line.
    void SplitAt(std::uint32_t line, std::ptrdiff_t offset) {
        splitLine_ = line;
        splitOffset_ = offset;
    }

    const ProfileImage& image_;
    const ComposedStyle& style_;
    std::string& store_;
    std::size_t markLength_ = 0;
    std::vector<OutlineSection> sections_;
    LineArena lines_;
    // The index of sections by folded name: open addressing over a power of
    // two of slots, each the name's hash (high half) and the number of the
    // first section of the name (low half; 0: empty; the others follow
    // through nextOfName), so that a probe reads no section of another
    // name. Half full at most.
    std::vector<std::uint64_t> slots_;
    std::size_t names_ = 0;
    // The section FindSection found last, while no section goes, and the
    // name it was asked for (an edit's, which lives as long as the outline).
    std::size_t lastFound_ = 0;
    const char* lastFoundName_ = nullptr;
    bool unended_ = false;
    std::size_t firstSection_ = 0;
    std::size_t lastSection_ = 0;
    std::uint32_t splitLine_ = kNoLine;
    std::ptrdiff_t splitOffset_ = 0;
};

// The section a slot names.
std::uint32_t SlotSection(std::uint64_t slot) { return static_cast<std::uint32_t>(slot); }

std::uint64_t& Outline::SlotOf(std::string_view name, std::uint32_t hash) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        std::uint64_t& slot = slots_[at];
        if (slot == 0 || (slot >> 32 == hash && SameFoldedName(sections_[SlotSection(slot)].Name(), name))) {
            return slot;
        }
    }
}

void Outline::ReserveNames(std::size_t count) {
    std::size_t size = std::max<std::size_t>(slots_.size(), 64);
    while (count * 2 > size) {
        size *= 2;
    }
    if (size != slots_.size()) {
        std::vector<std::uint64_t> old(size, 0);
        old.swap(slots_);
        // The names are all different: each goes to the first empty slot
        // from its hash's, no name read.
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint64_t slot : old) {
            if (slot != 0) {
                std::size_t at = (slot >> 32) & mask;
                while (slots_[at] != 0) {
                    at = (at + 1) & mask;
                }
                slots_[at] = slot;
            }
        }
    }
}

void Outline::AddNamed(std::uint32_t number) {
    ReserveNames(names_ + 1);
    OutlineSection& added = sections_[number];
    const std::string_view name = added.Name();
    const std::uint32_t hash = FoldedHash(name);
    std::uint64_t& slot = SlotOf(name, hash);
    if (slot == 0) {
        slot = std::uint64_t{hash} << 32 | number;
        added.lastOfName = number;
        ++names_;
        return;
    }
    OutlineSection& first = sections_[SlotSection(slot)];
    sections_[first.lastOfName].nextOfName = number;
    first.lastOfName = number;
}

bool Outline::Read() {
    const char* const block = image_.block;
    const std::size_t length = image_.textLength;
    sections_.emplace_back();
    if (block == nullptr) {
        return true;
    }
    // Room for the sections of an everyday file, so that few grow the table;
    // only the room used is touched.
    sections_.reserve(length / 64 + 1);
    if (std::memchr(block, kEndOfFileMark, length) != nullptr) {
        return false;
    }
    markLength_ = ByteOrderMarkLength(block, length);
    unended_ = LastLineUnended(image_);
    sections_[0].begin = markLength_;
    const char* const finalLf = image_.FinalLf();
    // The names go to the index once all are known, which then never grows.
    std::size_t named = 0;
    for (const char* from = block + markLength_; from < finalLf;) {
        const char* const header = FindProfileLine(image_, from, "[", finalLf - from);
        if (header == nullptr || header >= finalLf) {
            break;
        }
        const char* lineStart = header;
        while (lineStart > block + markLength_ && lineStart[-1] != '\n') {
            --lineStart;
        }
        const ProfileLine line = ClassifyProfileLine(header, finalLf + 1);
        sections_.back().end = static_cast<std::size_t>(lineStart - block);
        sections_.emplace_back();
        sections_.back().begin = static_cast<std::size_t>(lineStart - block);
        if (line.nameEnd != nullptr) {
            if (line.rest < line.lineEnd && !StartsProfileComment(static_cast<unsigned char>(*line.rest))) {
                return false;
            }
            sections_.back().name = line.Name().data();
            sections_.back().nameLength = line.Name().size();
            ++named;
        }
        from = line.next;
    }
    sections_.back().end = length;
    lastSection_ = sections_.size() - 1;
    if (named != 0) {
        ReserveNames(named);
    }
    for (std::size_t number = 1; number < sections_.size(); ++number) {
        if (sections_[number].name != nullptr) {
            AddNamed(static_cast<std::uint32_t>(number));
        }
    }
    return true;
}

OutlineLine Outline::BlockLine(std::size_t begin, std::size_t end) const {
    // Classified up to `end`, a line ends where it does up to its own.
    const char* const block = image_.block;
    const ProfileLine classified = ClassifyProfileLine(block + begin, block + end);
    return MadeLine(begin, static_cast<std::size_t>(classified.next - block) - begin, false, classified, block + begin);
}

OutlineSection& Outline::Apart(std::size_t number) {
    OutlineSection& section = sections_[number];
    if (section.apart) {
        return section;
    }
    section.apart = true;
    if (section.begin == section.end) {
        return section;
    }
    const OutlineLine first = BlockLine(section.begin, section.end);
    AddLine(section, first);
    const std::size_t rest = first.begin + first.length;
    if (rest < section.end) {
        ++section.runs;
        AddLine(section, Run(rest, section.end - rest));
    }
    return section;
}

void Outline::Link(OutlineSection& section, std::uint32_t at) {
    lines_[at].next = kNoLine;
    if (section.lastLine == kNoLine) {
        section.firstLine = at;
    } else {
        lines_[section.lastLine].next = at;
    }
    section.lastLine = at;
    ++section.lineCount;
}

void Outline::SplitRuns(OutlineSection& section) {
    if (section.runs == 0) {
        return;
    }
    std::uint32_t place = section.firstLine;
    section.firstLine = kNoLine;
    section.lastLine = kNoLine;
    section.lineCount = 0;
    section.runs = 0;
    while (place != kNoLine) {
        const std::uint32_t next = lines_[place].next;
        if (!lines_[place].run) {
            Link(section, place);
        } else {
            const std::size_t end = lines_[place].begin + lines_[place].length;
            for (std::size_t begin = lines_[place].begin; begin < end;) {
                const OutlineLine line = BlockLine(begin, end);
                Link(section, lines_.Add(line));
                begin += line.length;
            }
        }
        place = next;
    }
    IndexOnceLong(section);
}

std::uint32_t Outline::SplitOut(OutlineSection& section, std::uint32_t run, const OutlineLine& split) {
    const std::size_t begin = split.begin;
    const std::size_t end = split.begin + split.length;
    const std::size_t runBegin = lines_[run].begin;
    const std::size_t runEnd = runBegin + lines_[run].length;
    const std::uint32_t next = lines_[run].next;
    std::uint32_t line = run;
    if (begin > runBegin) {
        lines_[run].length = begin - runBegin;
        line = lines_.Add(split);
        lines_[run].next = line;
        ++section.lineCount;
    } else {
        lines_[run] = split;
        --section.runs;
    }
    std::uint32_t last = line;
    if (end < runEnd) {
        last = lines_.Add(Run(end, runEnd - end));
        lines_[line].next = last;
        ++section.lineCount;
        ++section.runs;
    }
    lines_[last].next = next;
    if (next == kNoLine) {
        section.lastLine = last;
    }
    return line;
}

void Outline::IndexLine(OutlineSection& section, std::uint32_t at) {
    const OutlineLine& line = lines_[at];
    // The header's line, blank lines and comments hold no key.
    if (at == section.firstLine || line.removed || !line.holdsKey) {
        return;
    }
    (*section.keyLines)[line.keyHash].push_back(at);
}

KeySpelling Outline::KeySpellingOf(const OutlineSection& section) const {
    // Its header's line is the first.
    for (std::uint32_t place = lines_[section.firstLine].next; place != kNoLine; place = lines_[place].next) {
        const OutlineLine& line = lines_[place];
        const KeySpelling spelling =
            line.run ? FirstKeySpelling(image_.block + line.begin, image_.block + line.begin + line.length)
                     : line.removed ? KeySpelling::kNone : line.spelling;
        if (spelling != KeySpelling::kNone) {
            return spelling;
        }
    }
    return KeySpelling::kNone;
}

void Outline::AddLine(OutlineSection& section, const OutlineLine& line) {
    const std::uint32_t at = lines_.Add(line);
    Link(section, at);
    if (section.keyLines) {
        IndexLine(section, at);
    } else {
        IndexOnceLong(section);
    }
}

void Outline::IndexOnceLong(OutlineSection& section) {
    if (section.lineCount <= kWalkedLines || section.runs != 0 || section.keyLines) {
        return;
    }
    section.keyLines = std::make_unique<std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>>();
    for (std::uint32_t place = section.firstLine; place != kNoLine; place = lines_[place].next) {
        IndexLine(section, place);
    }
}

std::size_t Outline::FindSection(const char* section) {
    if (slots_.empty()) {
        return 0;
    }
    // A merge names one section in many edits in a row.
    if (lastFound_ != 0 && std::strcmp(section, lastFoundName_) == 0) {
        return lastFound_;
    }
    const std::string_view name = section;
    for (std::uint32_t number = SlotSection(SlotOf(name, FoldedHash(name))); number != 0;
         number = sections_[number].nextOfName) {
        if (!sections_[number].removed) {
            lastFound_ = number;
            lastFoundName_ = section;
            return number;
        }
    }
    return 0;
}

bool Outline::FindKey(OutlineSection& section, const char* key, std::uint32_t& at, KeyPlace& keyPlace) {
    if (section.runs != 0 && (++section.runSearches > kRunSearches || section.lineCount > kWalkedLines)) {
        SplitRuns(section);
    }
    // The last run may have gone with the line split out of it.
    IndexOnceLong(section);
    const std::string_view wanted = key;
    const std::uint32_t hash = KeyHash(wanted);
    // Only a line whose name has the key's hash may be its line.
    const auto matches = [&](std::uint32_t place) {
        const OutlineLine& line = lines_[place];
        if (line.removed || !line.holdsKey || line.keyHash != hash) {
            return false;
        }
        const std::string_view text = Text(line);
        const ProfileLine classified = Classified(text);
        const char* keyEquals = nullptr;
        if (!MatchesProfileKey(classified, wanted.data(), wanted.size(), keyEquals)) {
            return false;
        }
        keyPlace = PlaceIn(classified, text.data(), keyEquals);
        return true;
    };
    if (!section.keyLines) {
        for (std::uint32_t place = lines_[section.firstLine].next; place != kNoLine; place = lines_[place].next) {
            if (lines_[place].run) {
                OutlineLine found;
                if (FindInRun(lines_[place], wanted, found, keyPlace)) {
                    at = SplitOut(section, place, found);
                    return true;
                }
            } else if (matches(place)) {
                at = place;
                return true;
            }
        }
        return false;
    }
    const auto found = section.keyLines->find(hash);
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
bool Outline::FindInRun(const OutlineLine& run, std::string_view key, OutlineLine& found, KeyPlace& place) const {
    const char* const block = image_.block;
    const char* const start = block + run.begin;
    const char* const bound = start + run.length;
    if (run.length > kWalkedRunBytes) {
        // The search stops before the LF that ends the run: no line after it
        // is compared. A run holds no header.
        ProfileLine line;
        const char* const lead =
            FindProfileLineOrHeader(image_, start, key.data(), static_cast<std::ptrdiff_t>(run.length) - 1, &line);
        if (lead == nullptr || line.kind == ProfileLineKind::kHeader) {
            return false;
        }
        const char* lineStart = lead;
        while (lineStart > start && lineStart[-1] != '\n') {
            --lineStart;
        }
        const auto begin = static_cast<std::size_t>(lineStart - block);
        found = BlockLine(begin, std::min(static_cast<std::size_t>(line.next - block), run.begin + run.length));
        const char* keyEquals = nullptr;
        MatchesProfileKey(line, key.data(), key.size(), keyEquals);
        place = PlaceIn(line, lineStart, keyEquals);
        return true;
    }
    // Line by line: only a line whose first byte other than whitespace is
    // the key's, a-z folded, may be its line, and is classified.
    const unsigned char first = FoldProfileByte(static_cast<unsigned char>(key[0]));
    for (const char* lineStart = start; lineStart < bound;) {
        const char* lead = lineStart;
        while (lead < bound && *lead != '\n' && IsProfileWhitespace(static_cast<unsigned char>(*lead))) {
            ++lead;
        }
        if (lead < bound && FoldProfileByte(static_cast<unsigned char>(*lead)) == first) {
            const ProfileLine line = ClassifyProfileLine(lineStart, bound);
            const char* keyEquals = nullptr;
            if (MatchesProfileKey(line, key.data(), key.size(), keyEquals)) {
                // Classified up to the run's end, the line ends where it
                // does up to its own, as BlockLine has it.
                found = MadeLine(static_cast<std::size_t>(lineStart - block),
                                 static_cast<std::size_t>(line.next - lineStart), false, line, lineStart);
                place = PlaceIn(line, lineStart, keyEquals);
                return true;
            }
            lineStart = line.next;
            continue;
        }
        const auto* const lineFeed = static_cast<const char*>(std::memchr(lead, '\n', static_cast<std::size_t>(bound - lead)));
        lineStart = lineFeed != nullptr ? lineFeed + 1 : bound;
    }
    return false;
}

const char* Outline::LineEnd() {
    const auto holdsText = [](const OutlineSection& section) {
        return !section.removed && (section.apart ? section.firstLine != kNoLine : section.begin != section.end);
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
        text = Text(lines_[section.firstLine]);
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
    OutlineSection& section = Apart(LastSection());
    SplitRuns(section);
    std::uint32_t last = kNoLine;
    for (std::uint32_t place = section.firstLine; place != kNoLine; place = lines_[place].next) {
        if (!lines_[place].removed) {
            last = place;
        }
    }
    if (last != kNoLine) {
        // Copied first: the line may be in the store, which may move.
        std::string ended(Text(lines_[last]));
        ended.append(lineEnd);
        const std::size_t begin = store_.size();
        store_.append(ended);
        const std::uint32_t next = lines_[last].next;
        lines_[last] = Composed(begin);
        lines_[last].next = next;
    }
    unended_ = false;
}

bool Outline::RemoveSection(const char* section) {
    SplitAt(kNoLine, 0);
    const std::size_t first = FindSection(section);
    if (first == 0) {
        return false;
    }
    // The section found last may be one that goes.
    lastFound_ = 0;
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
    SplitAt(kNoLine, 0);
    const std::size_t number = FindSection(section);
    if (number == 0) {
        return false;
    }
    OutlineSection& within = Apart(number);
    std::uint32_t at = 0;
    KeyPlace place;
    if (!FindKey(within, key, at, place)) {
        return false;
    }
    OutlineLine& line = lines_[at];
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
        sections_.back().name = section;
        sections_.back().nameLength = std::strlen(section);
        AddNamed(static_cast<std::uint32_t>(lastSection_));
        OutlineSection& added = sections_.back();
        added.apart = true;
        std::size_t begin = store_.size();
        AppendHeaderLine(store_, section, lineEnd);
        AddLine(added, Composed(begin));
        begin = store_.size();
        AppendNewKeyLine(store_, key, value, lineEnd, style_);
        AddLine(added, Composed(begin));
        SplitAt(kNoLine, 0);
        return;
    }
    OutlineSection& within = Apart(number);
    std::uint32_t at = 0;
    KeyPlace place;
    if (!FindKey(within, key, at, place)) {
        // A new last line of the section.
        // Its plan writes what comes before it, but the line end it gives
        // an unended last line, with the one message.
        const char* const lineEnd = LineEnd();
        std::ptrdiff_t offset = 0;
        if (unended_ && number == LastSection()) {
            EndLastLine(lineEnd);
            offset = -static_cast<std::ptrdiff_t>(std::strlen(lineEnd));
        }
        const std::size_t begin = store_.size();
        // Only a style that follows sections asks how the section spells its keys.
        const KeySpelling spelling = style_.followSection ? KeySpellingOf(within) : KeySpelling::kNone;
        AppendNewKeyLine(store_, key, value, lineEnd, SpelledAsSection(style_, spelling));
        AddLine(within, Composed(begin));
        SplitAt(within.lastLine, offset);
        return;
    }
    // The value after the key's "=" and the blanks after it gives way; a
    // line without "=" gets one before its own end.
    OutlineLine& line = lines_[at];
    // A composed line is copied first: the store may move as it grows.
    std::string copy;
    if (line.composed) {
        copy.assign(Text(line));
    }
    const std::string_view text = line.composed ? std::string_view(copy) : Text(line);
    // Where the search's classification of the line put its text's end and
    // the key's "=".
    const char* const textEnd = text.data() + place.textEnd;
    std::string entry;
    const std::size_t resume = place.textEnd;
    std::size_t splice = resume;
    if (place.equals != kNoEquals) {
        splice = static_cast<std::size_t>(ValueAfterEquals(text.data() + place.equals, textEnd) - text.data());
        entry.assign(value);
    } else {
        ComposeAppendedValue(entry, value);
    }
    const std::size_t begin = store_.size();
    store_.append(text.substr(0, splice)).append(entry).append(text.substr(resume));
    const std::uint32_t next = line.next;
    line = Composed(begin);
    line.next = next;
    // Its plan writes the line up to the new value's end with the one
    // message.
    SplitAt(at, static_cast<std::ptrdiff_t>(splice + entry.size()));
}

template <typename Take>
void Outline::EachPiece(const Take& take) const {
    take(std::string_view(image_.block, markLength_), false);
    for (const OutlineSection& section : sections_) {
        if (section.removed) {
            continue;
        }
        if (!section.apart) {
            take(std::string_view(image_.block + section.begin, section.end - section.begin), false);
            continue;
        }
        for (std::uint32_t place = section.firstLine; place != kNoLine; place = lines_[place].next) {
            if (!lines_[place].removed) {
                take(Text(lines_[place]), place == splitLine_);
            }
        }
    }
    RewritePlan after;
    AddBytesAfterText(after, image_);
    for (int i = 0; i < after.stepCount; ++i) {
        take(std::string_view(after.steps[i].bytes, after.steps[i].length), false);
    }
}

bool Outline::Spans(BatchPlan& plan) const {
    // Room for a span of every piece there may be: only the room used is
    // touched.
    const std::size_t most = 1 + sections_.size() + lines_.Size() + RewritePlan::kMaxSteps;
    plan.spans = static_cast<dos::DosSpan*>(
        dos::DosAllocateParagraphs(most * sizeof(dos::DosSpan) / dos::kParagraphBytes + 1));
    if (plan.spans == nullptr) {
        return false;
    }
    std::size_t length = 0;
    EachPiece([this, &plan, &length](std::string_view piece, bool split) {
        if (split) {
            plan.split = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(length) + splitOffset_);
        }
        if (piece.empty()) {
            return;
        }
        length += piece.size();
        // Pieces that follow each other in memory go as one span.
        if (plan.spanCount != 0) {
            dos::DosSpan& last = plan.spans[plan.spanCount - 1];
            if (static_cast<const char*>(last.bytes) + last.length == piece.data()) {
                last.length += piece.size();
                return;
            }
        }
        plan.spans[plan.spanCount++] = dos::DosSpan{piece.data(), piece.size()};
    });
    return true;
}

bool HoldsEndOfFileMark(const char* text) { return text != nullptr && std::strchr(text, kEndOfFileMark) != nullptr; }

}  // namespace

RewriteResult TakeTextAsImage(ProfileState& state, const std::string_view* pieces, std::size_t count) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        length += pieces[i].size();
    }
    ProfileImage next;
    next.block = AllocateImageBlock(length + kImageSpareBytes);
    if (next.block == nullptr) {
        ReportProfileError("Unable to malloc file IO buffer!");
        return RewriteResult::kFailed;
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
    return RewriteResult::kDone;
}

RewriteResult PlanProfileEdits(BatchPlan& plan, const ProfileState& state, const ProfileEdit* edits,
                               std::size_t count, const ComposedStyle& style) {
    for (std::size_t i = 0; i < count; ++i) {
        if (HoldsEndOfFileMark(edits[i].section) || HoldsEndOfFileMark(edits[i].key) ||
            HoldsEndOfFileMark(edits[i].value)) {
            return RewriteResult::kOneByOne;
        }
    }
    try {
        Outline outline(state.image, style, plan.composed);
        if (!outline.Read()) {
            return RewriteResult::kOneByOne;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const ProfileEdit& edit = edits[i];
            if (edit.key == nullptr) {
                plan.changed = outline.RemoveSection(edit.section) || plan.changed;
            } else if (edit.value == nullptr) {
                plan.changed = outline.RemoveKey(edit.section, edit.key) || plan.changed;
            } else {
                outline.Set(edit.section, edit.key, edit.value);
                plan.changed = true;
            }
        }
        if (plan.changed && !outline.Spans(plan)) {
            ReportProfileError("Unable to malloc file IO buffer!");
            return RewriteResult::kFailed;
        }
        return RewriteResult::kDone;
    } catch (const std::bad_alloc&) {
        ReportProfileError("Unable to malloc file IO buffer!");
        return RewriteResult::kFailed;
    }
}

}  // namespace profile
