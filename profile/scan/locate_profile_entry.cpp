// LocateProfileEntry: finds the section, the key's line and the value in a
// loaded image and returns them as positions into it.
//
// Results by situation (every position not named is null):
//   image holds no text        all null
//   section missing            regionEnd = the final LF
//   key null                   sectionStart, keyLine = regionEnd = the
//                              section's end
//   key not in the section     sectionStart, regionEnd = the section's end
//   key line without "="       sectionStart, keyLine, regionEnd = the
//                              section's end
//   key line with "="          sectionStart, keyLine, valueStart = value,
//                              textEnd = the line's first CR or LF after
//                              it, regionEnd = the start of the line after
//                              the key's line
//
// A key's line is the first line of the section whose name is the key: the
// key, then nothing but blanks up to its "=" or the line's end. Its "=" is
// that one, and its value runs from after the blanks that follow the "=" to
// the line's first CR or LF, of which a read takes the bytes before a NUL
// (LocatedValue, by the classifier's rule).
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "profile/scan/profile_scan.h"

namespace profile {
namespace {

// The "[" that ends the section whose header starts at `sectionStart`: the
// next line beginning with "[", or the sentinel after the last section. The
// limit is counted from the header's "[", so it reaches past the sentinel:
// only a header that takes in the sentinel itself leaves nothing to find.
std::ptrdiff_t SectionEndLimit(const ProfileImage& image, const char* sectionStart) {
    return static_cast<std::ptrdiff_t>(image.imageLength) - (sectionStart - image.block);
}

// The header line's pattern, "[" section "]": composed on the stack for the
// names of everyday files, so that a lookup allocates nothing, and on the
// heap for longer ones.
class HeaderPattern {
public:
    explicit HeaderPattern(std::string_view section) : length_(section.size() + 2) {
        if (length_ > sizeof local_) {
            heap_.resize(length_);
            text_ = heap_.data();
        }
        text_[0] = '[';
        std::memcpy(text_ + 1, section.data(), section.size());
        text_[length_ - 1] = ']';
    }
    HeaderPattern(const HeaderPattern&) = delete;
    HeaderPattern& operator=(const HeaderPattern&) = delete;

    std::string_view view() const { return {text_, length_}; }
    std::size_t size() const { return length_; }

private:
    std::size_t length_;
    char local_[128];
    std::string heap_;
    char* text_ = local_;
};

}  // namespace

ProfilePositions LocateProfileEntry(const ProfileImage& image, const char* section, const char* key) {
    // A null section is a missing one.
    if (section == nullptr) {
        ProfilePositions found;
        found.regionEnd = image.imageLength != 0 ? image.FinalLf() : nullptr;
        return found;
    }
    return LocateProfileEntry(image, std::string_view(section),
                              key != nullptr ? std::optional<std::string_view>(key) : std::nullopt);
}

ProfilePositions LocateProfileEntry(const ProfileImage& image, std::string_view section,
                                    std::optional<std::string_view> key) {
    ProfilePositions found;
    if (image.imageLength == 0) {
        return found;
    }
    const char* const textEnd = image.FinalLf();
    const char* const sentinel = textEnd + 1;

    // The sentinel is never a header.
    const HeaderPattern header(section);
    const std::size_t mark = ByteOrderMarkLength(image.block, image.imageLength);
    const char* const sectionStart =
        FindProfileLine(image, image.block + mark, header.view(), static_cast<std::ptrdiff_t>(image.imageLength - mark));
    if (sectionStart == nullptr || sectionStart == sentinel) {
        found.regionEnd = textEnd;
        return found;
    }
    found.sectionStart = sectionStart;
    const char* const headerEnd = sectionStart + header.size();
    const std::ptrdiff_t sectionLimit = SectionEndLimit(image, sectionStart);
    if (!key) {
        const char* const end = FindProfileLine(image, headerEnd, "[", sectionLimit);
        found.regionEnd = end != nullptr ? end : textEnd;
        found.keyLine = found.regionEnd;
        return found;
    }

    // One pass over the section finds the key's line or the section's end,
    // whichever comes first. The key is searched only up to the section's
    // end, whose own line may be compared but never found: a key beginning
    // with "[" finds nothing. Every line before that end is within the key
    // search's limit, so stopping at the first of the two gives the same
    // line as searching for the end first and then for the key before it.
    ProfileLine classified;
    const char* const line = FindProfileLineOrHeader(image, headerEnd, *key, sectionLimit, &classified);
    const bool atHeader = line != nullptr && classified.kind == ProfileLineKind::kHeader;
    if (line == nullptr || atHeader || line >= textEnd) {
        found.regionEnd = atHeader ? line : textEnd;
        return found;
    }
    found.keyLine = line;
    // The key's name is followed by blanks and then its "=", or the text's
    // end: the search made sure of it.
    const char* keyEquals = nullptr;
    MatchesProfileKey(classified, key->data(), key->size(), keyEquals);
    if (keyEquals == nullptr) {
        // No value: the region is the whole section, whose end the same pass
        // goes on to find from the key line's end.
        const char* const lineEnd = classified.lineEnd;
        const char* const end = FindProfileLine(image, lineEnd, "[", sectionLimit - (lineEnd - headerEnd));
        found.regionEnd = end != nullptr ? end : textEnd;
        return found;
    }
    const char* const value = ValueAfterEquals(keyEquals, classified.textEnd);
    found.valueStart = value;
    found.textEnd = classified.textEnd;
    found.regionEnd = classified.next;
    return found;
}

}  // namespace profile

