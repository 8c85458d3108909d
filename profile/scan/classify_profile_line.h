// ClassifyProfileLine: what one line of a profile is, the one place every
// read, list, rewrite plan and command decides it. Private to profile/ (and
// its tests); callers outside take it through quarnel::ClassifyLine.
//
// The grammar, in bytes. Whitespace is bytes 9 to 13 and 32 (CR, VT and FF
// among them, never the LF that ends the line); blanks are space and TAB.
//
//   line     = *whitespace body [LF]     the bound ends a line without LF
//   body     = blank / comment / header / key / other
//   blank    = ""                        nothing but whitespace
//   comment  = (";" / "#") *byte
//   header   = "[" [name "]" *whitespace rest] *byte
//              name: every byte up to the line's first "]", a CR included;
//              a "[" without "]" is a header with no name, which still
//              ends the section before it; rest: what follows the "]" from
//              its first byte other than whitespace (empty, a comment, or
//              text a read never looks at)
//   key      = name *blank ["=" *skip value] [CR *byte]
//              name: from the first byte to the first "=", or to the
//              text's end (the first CR or LF), without the blanks before
//              that; skip: the bytes up to 32 but CR and LF, which a read
//              passes over; value: up to the text's end, of which a read
//              gives the bytes before a NUL; whatever follows the first CR
//              is no part of the line's text
//   other    = a key whose name is empty (the line begins with "=") or
//              holds a NUL: no read can name it
//
// Which text a key line answers is MatchesProfileKey's rule, below.
#ifndef QUARNEL_PROFILE_SCAN_CLASSIFY_PROFILE_LINE_H
#define QUARNEL_PROFILE_SCAN_CLASSIFY_PROFILE_LINE_H

#include <cstddef>
#include <cstring>
#include <string_view>

#include "profile/image/profile_state.h"

namespace profile {

// The value rule: the end of the value a read gives from `value`, the text's
// end `textEnd` or a NUL before it.
inline const char* ReadValueEnd(const char* value, const char* textEnd) {
    const auto* const nul = static_cast<const char*>(std::memchr(value, '\0', static_cast<std::size_t>(textEnd - value)));
    return nul != nullptr ? nul : textEnd;
}

enum class ProfileLineKind : unsigned char { kBlank, kComment, kHeader, kKey, kOther };

// One classified line: positions into the text it was read from.
struct ProfileLine {
    ProfileLineKind kind = ProfileLineKind::kBlank;
    const char* lead = nullptr;     // first byte other than whitespace; lineEnd for a blank line
    const char* textEnd = nullptr;  // first CR or LF from lead on; lineEnd without one
    const char* lineEnd = nullptr;  // the line's LF, or the bound
    const char* next = nullptr;     // where the next line starts: after the LF, or the bound
    // A header: its first "]", null without one. A key (or other): the end
    // of its name, without the blanks before its "=" or the text's end.
    const char* nameEnd = nullptr;
    // A key (or other): its first "=" before textEnd, null without one; and
    // the first byte of its value after it (textEnd for an empty value).
    const char* equals = nullptr;
    const char* value = nullptr;
    // A header with "]": the first byte after the "]" other than whitespace,
    // lineEnd when there is none.
    const char* rest = nullptr;

    // A header's name (between "[" and "]"), or a key's; empty otherwise.
    std::string_view Name() const {
        if (kind == ProfileLineKind::kHeader) {
            return nameEnd != nullptr ? std::string_view(lead + 1, static_cast<std::size_t>(nameEnd - lead - 1))
                                      : std::string_view();
        }
        if (kind == ProfileLineKind::kKey || kind == ProfileLineKind::kOther) {
            return {lead, static_cast<std::size_t>(nameEnd - lead)};
        }
        return {};
    }

    // A key's value as a read gives it: up to the text's end or a NUL; empty
    // without "=".
    std::string_view ReadValue() const {
        if (equals == nullptr) {
            return {};
        }
        return {value, static_cast<std::size_t>(ReadValueEnd(value, textEnd) - value)};
    }
};

// The first byte of a value after its "=" at `equals`: past the bytes a read
// skips there, never past `textEnd`.
inline const char* ValueAfterEquals(const char* equals, const char* textEnd) {
    const char* value = equals + 1;
    while (value < textEnd && SkippedBeforeValue(static_cast<unsigned char>(*value))) {
        ++value;
    }
    return value;
}

namespace line_parts {

// A header's "]" and what follows it, into `line`.
inline void ReadHeader(ProfileLine& line) {
    line.kind = ProfileLineKind::kHeader;
    const char* const lead = line.lead;
    line.nameEnd = static_cast<const char*>(std::memchr(lead + 1, ']', static_cast<std::size_t>(line.lineEnd - lead - 1)));
    if (line.nameEnd != nullptr) {
        const char* rest = line.nameEnd + 1;
        while (rest < line.lineEnd && IsProfileWhitespace(static_cast<unsigned char>(*rest))) {
            ++rest;
        }
        line.rest = rest;
    }
}

// A key's name, "=", value and text end, into `line`. The name runs to the
// first "=", CR or LF; a NUL in it is noted on the way.
inline void ReadKey(ProfileLine& line) {
    const char* const lead = line.lead;
    bool holdsNul = false;
    const char* at = lead;
    for (; at < line.lineEnd; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        // Letters, the most of a name, all lie past "=", as CR and NUL don't.
        if (byte > '=') {
            continue;
        }
        if (byte == '=' || byte == '\r') {
            break;
        }
        holdsNul = holdsNul || byte == '\0';
    }
    if (at < line.lineEnd && *at == '=') {
        line.equals = at;
        const auto* const carriageReturn =
            static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(line.lineEnd - at)));
        line.textEnd = carriageReturn != nullptr ? carriageReturn : line.lineEnd;
        line.value = ValueAfterEquals(at, line.textEnd);
    } else {
        line.textEnd = at;
    }
    const char* nameEnd = at;
    while (nameEnd > lead && (nameEnd[-1] == ' ' || nameEnd[-1] == '\t')) {
        --nameEnd;
    }
    line.nameEnd = nameEnd;
    line.kind = nameEnd == lead || holdsNul ? ProfileLineKind::kOther : ProfileLineKind::kKey;
}

}  // namespace line_parts

// Classifies the line starting at `start`: it ends at its first LF before
// `bound`, or at `bound`. Reads nothing at or past `bound`, allocates
// nothing.
inline ProfileLine ClassifyProfileLine(const char* start, const char* bound) {
    ProfileLine line;
    const auto* const lineFeed = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(bound - start)));
    line.lineEnd = lineFeed != nullptr ? lineFeed : bound;
    line.next = lineFeed != nullptr ? lineFeed + 1 : bound;
    const char* lead = start;
    while (lead < line.lineEnd && IsProfileWhitespace(static_cast<unsigned char>(*lead))) {
        ++lead;
    }
    line.lead = lead;
    line.textEnd = line.lineEnd;
    if (lead == line.lineEnd) {
        return line;  // blank
    }
    const auto first = static_cast<unsigned char>(*lead);
    if (StartsProfileComment(first)) {
        line.kind = ProfileLineKind::kComment;
    } else if (first == '[') {
        line_parts::ReadHeader(line);
    } else {
        line_parts::ReadKey(line);
    }
    return line;
}

// The key rule: true when the line is the line of `key`, the `length` bytes
// at `key` (no CR or LF among them): they stand at its lead, a-z folded on
// both sides, followed by nothing but blanks up to an "=" or the text's end.
// `keyEquals` gets that "=", or null at the text's end. For a key without
// "=" that is the line's own `equals`; a key holding one, which no write
// makes, reads on to a later "=".
inline bool MatchesProfileKey(const ProfileLine& line, const char* key, std::size_t length, const char*& keyEquals) {
    if (length > static_cast<std::size_t>(line.textEnd - line.lead)) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (!EqualFolded(line.lead[i], key[i])) {
            return false;
        }
    }
    const char* at = line.lead + length;
    while (at < line.textEnd && (*at == ' ' || *at == '\t')) {
        ++at;
    }
    if (at == line.textEnd) {
        keyEquals = nullptr;
        return true;
    }
    keyEquals = at;
    return *at == '=';
}

}  // namespace profile

#endif  // QUARNEL_PROFILE_SCAN_CLASSIFY_PROFILE_LINE_H
