// CheckProfileImage: the lines of a profile a person likely meant otherwise
// than reads take them. See profile.hpp (Profile::Findings) and profile.h
// (CheckPrivateProfile).
//
// Every line is taken as reads take it (ForEachProfileLine, the classifier),
// and a name a write would refuse is judged by the writes' own rule
// (quarnel::JudgeEdit), so that the checker never tells another story than
// the reads and the writes do.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "profile/image/profile_state.h"
#include "profile/profile.hpp"
#include "profile/reads/profile_reads.h"

using quarnel::FindingKind;

namespace profile {
namespace {

// Names, a-z folded, each with the line it first stood on: the names in
// the order first seen, as views into the text, and an open table of
// 8-byte slots (a hash's low half and a name's place) over them, so that
// noting a name allocates nothing but their growth and the table stays
// small enough to be searched in cache.
class FirstLines {
public:
    // The line `name` first stood on, or 0 when it is new, now noted as
    // standing on `line` (from 1).
    std::size_t FirstLine(std::string_view name, std::size_t line) {
        if (2 * (names_.size() + 1) > slots_.size()) {
            Grow();
        }
        const auto hash = static_cast<std::uint32_t>(FoldedNameHash(name));
        Slot* const slot = Find(name, hash);
        if (slot->place != 0) {
            return names_[slot->place - 1].second;
        }
        if (names_.size() >= UINT32_MAX - 1) {
            throw std::bad_alloc();  // more names than a slot can place
        }
        names_.emplace_back(name, line);
        *slot = Slot{hash, static_cast<std::uint32_t>(names_.size())};
        return 0;
    }

    bool empty() const { return names_.empty(); }

    void Clear() {
        if (names_.empty()) {
            return;
        }
        // A large table is not kept for the small sections after it, whose
        // clearing would walk all its slots.
        if (slots_.size() > 1024) {
            slots_ = {};
            names_ = {};
        } else {
            std::fill(slots_.begin(), slots_.end(), Slot{});
            names_.clear();
        }
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t place = 0;  // the name's place in names_, from 1; 0: an empty slot
    };

    // The slot of `name`, or the empty one where it would go.
    Slot* Find(std::string_view name, std::uint32_t hash) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.place == 0 || (slot.hash == hash && SameFoldedName(names_[slot.place - 1].first, name))) {
                return &slot;
            }
        }
    }

    void Grow() {
        std::vector<Slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.place == 0) {
                continue;
            }
            std::size_t at = slot.hash & mask;
            while (slots_[at].place != 0) {
                at = (at + 1) & mask;
            }
            slots_[at] = slot;
        }
    }

    std::vector<std::pair<std::string_view, std::size_t>> names_;
    std::vector<Slot> slots_;
};

// The keys of one section with the lines they first stood on: a short list
// searched in turn, as most sections have a few keys, and a table once it
// grows past that, so that a section of many keys is no quadratic search.
class SectionKeys {
public:
    void Clear() {
        list_.clear();
        table_.Clear();
    }

    // The line `name` first stood on, or 0 when it is new, now known as
    // standing on `line`.
    std::size_t FirstLine(std::string_view name, std::size_t line) {
        if (table_.empty()) {
            for (const auto& [known, first] : list_) {
                if (SameFoldedName(known, name)) {
                    return first;
                }
            }
            if (list_.size() < kListed) {
                list_.emplace_back(name, line);
                return 0;
            }
            for (const auto& [known, first] : list_) {
                table_.FirstLine(known, first);
            }
        }
        return table_.FirstLine(name, line);
    }

private:
    static constexpr std::size_t kListed = 16;
    std::vector<std::pair<std::string_view, std::size_t>> list_;
    FirstLines table_;
};

// A name in a finding, between double quotes.
std::string Quoted(std::string_view name) {
    std::string text = "\"";
    text.append(name).append("\"");
    return text;
}

// True when a byte that is no line end stands after the line's first CR
// (a value's text ends there): more than the CR of a CR LF line end.
bool TextAfterCarriageReturn(const ProfileLine& line) {
    for (const char* at = line.textEnd; at < line.lineEnd; ++at) {
        if (*at != '\r') {
            return true;
        }
    }
    return false;
}

// True when the bytes a read passes over before a value hold one other than
// a blank: a control byte that the value as written begins with.
bool ControlBeforeValue(const ProfileLine& line) {
    for (const char* at = line.equals + 1; at < line.value; ++at) {
        if (*at != ' ' && *at != '\t') {
            return true;
        }
    }
    return false;
}

class Checker {
public:
    // `mayHoldNul`: false when the text holds no NUL, which no line then
    // need be searched for.
    explicit Checker(bool mayHoldNul) : mayHoldNul_(mayHoldNul) {}

    std::vector<quarnel::Finding> Take() { return std::move(findings_); }

    void Line(const ProfileLine& line, std::size_t number, bool afterHeader) {
        number_ = number;
        if (mayHoldNul_ && !afterHeader && std::memchr(line.lead, '\0', static_cast<std::size_t>(line.lineEnd - line.lead)) != nullptr) {
            Add(FindingKind::kNulByte, "NUL byte, at which a read stops");
        }
        if (afterHeader) {
            if (line.kind != ProfileLineKind::kBlank && line.kind != ProfileLineKind::kComment) {
                Add(FindingKind::kTextAfterHeader, "text after the section header's \"]\"");
            }
            if (line.kind == ProfileLineKind::kHeader) {
                inSection_ = false;
                return;
            }
        }
        switch (line.kind) {
            case ProfileLineKind::kBlank:
            case ProfileLineKind::kComment:
                return;
            case ProfileLineKind::kHeader:
                Header(line);
                return;
            case ProfileLineKind::kKey:
            case ProfileLineKind::kOther:
                Key(line, afterHeader);
                return;
        }
    }

private:
    void Add(FindingKind kind, std::string what) { findings_.push_back({number_, kind, std::move(what)}); }

    void Header(const ProfileLine& line) {
        seenHeader_ = true;
        keys_.Clear();
        inSection_ = false;
        if (line.nameEnd == nullptr) {
            Add(FindingKind::kUnclosedHeader, "section header without \"]\", which no read finds");
            return;
        }
        section_ = line.Name();
        const quarnel::EditRefusal refusal = quarnel::JudgeEdit(quarnel::Edit::RemoveSection(section_));
        sectionRefused_ = static_cast<bool>(refusal);
        if (refusal) {
            Add(FindingKind::kRefusedName, "section name " + Quoted(section_) + " " + refusal.why + ", which a write refuses");
        }
        if (!IsReadableSectionHeader(line)) {
            return;
        }
        inSection_ = true;
        if (const std::size_t first = sections_.FirstLine(section_, number_)) {
            Add(FindingKind::kDuplicateSection, "section " + Quoted(section_) + " again, first on line " +
                                                    std::to_string(first) + ", which reads take alone");
        }
    }

    void Key(const ProfileLine& line, bool afterHeader) {
        const std::string_view name = line.Name();
        if (!seenHeader_) {
            Add(FindingKind::kBeforeFirstSection, "key before the first section, which no read sees");
            return;
        }
        if (line.kind == ProfileLineKind::kOther) {
            if (name.empty()) {
                Add(FindingKind::kNoKeyName, "\"=\" without a key name before it, which no read can name");
            }
            return;  // a name holding a NUL: the NUL's finding says it
        }
        if (line.equals == nullptr) {
            // A header's trailing text has had its finding.
            if (!afterHeader) {
                Add(FindingKind::kNoEquals, "no \"=\" after key " + Quoted(name) + ", so a read finds no value");
            }
        } else {
            Value(line, name);
        }
        if (!inSection_) {
            return;
        }
        if (const std::size_t first = keys_.FirstLine(name, number_)) {
            Add(FindingKind::kDuplicateKey, "key " + Quoted(name) + " again in section " + Quoted(section_) +
                                                ", first on line " + std::to_string(first) + ", which reads take alone");
        }
    }

    void Value(const ProfileLine& line, std::string_view name) {
        const std::string_view value = ReadProfileValue(line, mayHoldNul_);
        // A section a write refuses has had its finding at its header, and
        // hides the key's and the value's; one it takes was judged there
        // once, and a name it takes stands in for it here.
        const quarnel::EditRefusal refusal =
            sectionRefused_ ? quarnel::EditRefusal{} : quarnel::JudgeEdit(quarnel::Edit::Set(kJudgedSection, name, value));
        if (refusal) {
            const std::string what = refusal.argument == quarnel::EditArgument::kKey ? "key name " + Quoted(name)
                                                                                     : "value of " + Quoted(name);
            Add(FindingKind::kRefusedName, what + " " + refusal.why + ", which a write refuses");
        }
        if (ControlBeforeValue(line)) {
            Add(FindingKind::kValueNotAsWritten, "value of " + Quoted(name) + " begins with a control byte, which a read drops");
        }
        if (TextAfterCarriageReturn(line)) {
            Add(FindingKind::kValueNotAsWritten, "value of " + Quoted(name) + " holds a CR, after which a read drops the text");
        }
    }

    std::vector<quarnel::Finding> findings_;
    bool mayHoldNul_;
    std::size_t number_ = 0;
    bool seenHeader_ = false;
    bool inSection_ = false;
    std::string_view section_;
    // Whether a write refuses section_: before any header's name, the empty
    // name, which it does.
    bool sectionRefused_ = true;
    static constexpr std::string_view kJudgedSection = "S";
    FirstLines sections_;
    SectionKeys keys_;
};

}  // namespace

std::vector<quarnel::Finding> CheckProfileImage(const ProfileImage& image) {
    if (image.block == nullptr) {
        return {};
    }
    // UTF-16 puts a NUL beside every ASCII byte: one finding says it all.
    if (image.imageLength >= 2 && (std::memcmp(image.block, "\xFF\xFE", 2) == 0 || std::memcmp(image.block, "\xFE\xFF", 2) == 0)) {
        return {{1, FindingKind::kUtf16ByteOrderMark, "UTF-16 byte order mark: reads take the file as bytes of ASCII or UTF-8 text"}};
    }
    Checker checker(std::memchr(image.block, '\0', image.imageLength) != nullptr);
    ForEachProfileLine(image, [&](const ProfileLine& line, std::size_t number, bool afterHeader) {
        checker.Line(line, number, afterHeader);
    });
    return checker.Take();
}

}  // namespace profile
