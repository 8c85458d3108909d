// FindProfileLine: the line matcher every search of the image stands on.
#include <cstring>

#include "profile/scan/profile_scan.h"

namespace profile {
namespace {

// True when the `length` bytes at `at` equal `pattern` with a-z folded on both
// sides, all of them before `end`.
bool MatchesFolded(const char* at, const char* pattern, std::size_t length, const char* end) {
    if (length > static_cast<std::size_t>(end - at)) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (!EqualFolded(at[i], pattern[i])) {
            return false;
        }
    }
    return true;
}

enum class Reach { kCompared, kInsideLine, kCut };

// Whether the scan from `start` under `limit` compares the byte at `at`,
// which is not whitespace, as the first byte of a line.
//
// The scan compares the first byte other than whitespace from `start` on,
// whatever the limit. After that, it compares the first byte other than
// whitespace after each LF that ends a compared line, if the count at that
// LF is still below `limit`; once it is not, the scan ends. So a byte is
// compared exactly when the whitespace before it reaches back to `start`, or
// holds an LF whose count (the earliest one's, which ended the line before)
// is below `limit`. Whitespace without an LF before it means the byte is
// inside a line; an LF at or past the limit means the scan ended earlier.
Reach ReachOf(const char* start, const char* at, std::ptrdiff_t limit) {
    const char* earliestLf = nullptr;
    while (at > start && IsProfileWhitespace(static_cast<unsigned char>(at[-1]))) {
        --at;
        if (*at == '\n') {
            earliestLf = at;
        }
    }
    if (at == start) {
        return Reach::kCompared;
    }
    if (earliestLf == nullptr) {
        return Reach::kInsideLine;
    }
    return earliestLf - start < limit ? Reach::kCompared : Reach::kCut;
}

// Whether the compared line whose first byte is at `at` ends the key search
// for `pattern` (`length` bytes; `canMatch` when any line could be its): a
// header, or the key's line (MatchesProfileKey). Only a line whose first
// bytes are the pattern's, or a "[" line, is classified; `found`, when not
// null, gets it.
bool EndsKeySearch(const char* at, const char* end, const char* pattern, std::size_t length, bool canMatch,
                   ProfileLine* found) {
    if (*at != '[' && !(canMatch && MatchesFolded(at, pattern, length, end))) {
        return false;
    }
    // Every line of the text ends at an LF: one that runs to the bound is in
    // the sentinel "[]", never a key's line.
    const ProfileLine line = ClassifyProfileLine(at, end);
    const char* keyEquals = nullptr;
    if (line.kind != ProfileLineKind::kHeader &&
        !(canMatch && line.lineEnd != end && MatchesProfileKey(line, pattern, length, keyEquals))) {
        return false;
    }
    if (found != nullptr) {
        *found = line;
    }
    return true;
}

// FindProfileLine, and with `asKey` the key search: the pattern must be the
// line's whole name (MatchesProfileKey), and the first compared header line
// stops the search too; `found`, when not null, gets the classified line the
// key search stops at. Rather than walking every line, it visits only the
// positions whose first bytes could begin a match (FindLineLead), in order,
// and keeps those the line-by-line scan would compare.
const char* ScanProfileLines(const ProfileImage& image, const char* start, std::string_view pattern, bool asKey,
                             std::ptrdiff_t limit, ProfileLine* found) {
    if (image.block == nullptr) {
        return nullptr;
    }
    const char* const end = image.End();
    const std::size_t patternLength = pattern.size();
    // A compared byte is never whitespace, and a line beginning with ";" or
    // "#" is a comment: a pattern beginning with any of these (or empty)
    // matches nothing. Nor does one holding a NUL, which no name a read can
    // take holds, or a key holding a line end, which no line's name can hold.
    // (A byte at a time: names are short, and the library's searches would
    // each cost a call for every byte.)
    const auto first = static_cast<unsigned char>(patternLength > 0 ? pattern[0] : '\0');
    bool canMatch = patternLength > 0 && !IsProfileWhitespace(first) && !StartsProfileComment(first);
    for (std::size_t i = 0; canMatch && i < patternLength; ++i) {
        const char byte = pattern[i];
        canMatch = byte != '\0' && !(asKey && (byte == '\r' || byte == '\n'));
    }
    if (!canMatch && !asKey) {
        return nullptr;
    }
    // The lead the search looks for: the pattern's first two bytes, or its
    // one, ended by a NUL; "[" alone when no line can match.
    const char lead[3] = {canMatch ? pattern[0] : '[', canMatch && patternLength > 1 ? pattern[1] : '\0', '\0'};
    for (const char* from = start; from < end;) {
        const char* const at = FindLineLead(from, end, lead, asKey);
        if (at == nullptr) {
            return nullptr;
        }
        switch (ReachOf(start, at, limit)) {
            case Reach::kCut:
                return nullptr;
            case Reach::kCompared:
                if (asKey ? EndsKeySearch(at, end, pattern.data(), patternLength, canMatch, found)
                          : canMatch && MatchesFolded(at, pattern.data(), patternLength, end)) {
                    return at;
                }
                break;
            case Reach::kInsideLine:
                break;
        }
        from = at + 1;
    }
    return nullptr;
}

}  // namespace

// The count is the number of bytes the position has advanced from `start`.
// Whitespace skipping ignores `limit` and may cross blank lines; scanning a
// line's rest stops at its LF or where the count reaches `limit`. Nothing at
// or past the end of the sentinel is ever read.
const char* FindProfileLine(const ProfileImage& image, const char* start, std::string_view pattern,
                            std::ptrdiff_t limit) {
    return ScanProfileLines(image, start, pattern, false, limit, nullptr);
}

const char* FindProfileLineOrHeader(const ProfileImage& image, const char* start, std::string_view pattern,
                                    std::ptrdiff_t limit, ProfileLine* found) {
    return ScanProfileLines(image, start, pattern, true, limit, found);
}

}  // namespace profile
