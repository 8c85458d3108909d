// LocateProfileEntry and FindProfileLine: the positions they report for the
// situations of the results table, as byte offsets into the image.
#include <gtest/gtest.h>

#include <string>

#include "profile/image/profile_state.h"
#include "profile/scan/profile_scan.h"
#include "test_support.h"

namespace {

// Stands for a null position from the locator; a real byte offset into the image is never
// negative, so -1 cannot clash with a found position.
constexpr long kNull = -1;

// Byte offsets from the image's start for the four pointers the locator returns; the defaulted ==
// compares all four, so a case passes only when every position matches.
struct Positions {
    long sectionStart, keyLine, valueStart, regionEnd;
    bool operator==(const Positions&) const = default;
};

// Lets gtest print a Positions in a failed expectation instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Positions& p) {
    return out << "{section " << p.sectionStart << ", key " << p.keyLine << ", value " << p.valueStart
               << ", end " << p.regionEnd << "}";
}

// Loads `text` from a real file and locates `section`/`key` in it. Every
// position is the locator's own: it returns them all, null where it found
// nothing.
Positions Locate(const std::string& text, const char* section, const char* key) {
    // The file is written fresh for each call, so every case loads its own image and nothing
    // carries over between cases.
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "p.ini", text);
    profile::ProfileState state;
    // A failed load is recorded but does not stop the call; the locator still runs on whatever
    // image the state holds.
    EXPECT_EQ(profile::LoadProfileImage(state, (dir / "p.ini").c_str()), profile::ProfileResult::kDone);
    // Offsets must be taken here, while `state` still owns the block the returned pointers point
    // into.
    const profile::ProfilePositions found = profile::LocateProfileEntry(state.image, section, key);
    // Subtracts the block's start, so "key with value" reports the N of NFS as 11, not as an
    // address; a null pointer becomes kNull.
    auto offset = [&](const char* at) { return at == nullptr ? kNull : static_cast<long>(at - state.image.block); };
    return {offset(found.sectionStart), offset(found.keyLine), offset(found.valueStart), offset(found.regionEnd)};
}

// One row: the file's text, the names asked for, and the four offsets expected back; a null
// section or key is passed through as null.
struct LocateCase {
    const char* label;
    std::string text;
    const char* section;
    const char* key;
    Positions expected;
};

TEST(LocateProfileEntry, ReportsThePositionsOfEachSituation) {
    const std::string version = "[Version]\r\nNFS=2.1.0.1\r\n";  // 24 bytes, LF at 23
    const LocateCase cases[] = {
        {"key with value", version, "Version", "NFS", {0, 11, 15, 24}},
        {"names folded", version, "vErSiOn", "nfs", {0, 11, 15, 24}},
        {"empty file", "", "Version", "NFS", {kNull, kNull, kNull, kNull}},
        {"section missing", version, "Other", "NFS", {kNull, kNull, kNull, 23}},
        {"key null: the section's end", "[A]\r\nk=1\r\n[B]\r\n", "A", nullptr, {0, 10, kNull, 10}},
        {"key null in the last section", "[A]\r\nk=1\r\n", "A", nullptr, {0, 10, kNull, 10}},
        {"key missing", "[A]\r\nk=1\r\n[B]\r\nx=1\r\n", "A", "x", {0, kNull, kNull, 10}},
        {"key line without =", "[V]\r\nNFS\r\nBASE=3\r\n", "V", "NFS", {0, 5, kNull, 18}},
        {"indented key and blanks around =", "[V]\r\n   NFS = 2\r\n", "V", "NFS", {0, 8, 14, 17}},
        {"empty value stops on the CR", "[V]\r\nNFS=\r\nBASE=3\r\n", "V", "NFS", {0, 5, 9, 11}},
        {"the region ends at the key line's end", "[V]\r\nK=1\r\n\r\n\r\nL=2\r\n", "V", "K", {0, 5, 7, 10}},
        {"a line of a space stops the region", "[V]\r\nK=1\r\n \r\n", "V", "K", {0, 5, 7, 10}},
        {"key on the header line", "[Version] NFS=2\r\n", "Version", "NFS", {0, 10, 14, 17}},
        {"key in the next section is not found", "[Version]\r\nA=1\r\n[N]\r\nNFS=2\r\n", "Version", "NFS",
         {0, kNull, kNull, 16}},
        {"comment lines never match", "[V]\r\n;NFS=1\r\n  ;NFS=2\r\n", "V", "NFS", {0, kNull, kNull, 23}},
        {"a # line is a comment, for a key beginning with # too", "[V]\r\n#NFS=1\r\n", "V", "#NFS",
         {0, kNull, kNull, 13}},
        {"a [ line that is no header ends the section", "[V]\r\n[note\r\nK=1\r\n", "V", "K", {0, kNull, kNull, 5}},
        {"[A] [B] holds no keys", "[A] [B]\r\nK=1\r\n", "A", "K", {0, kNull, kNull, 4}},
        {"first header wins", "[V]\r\nK=1\r\n[V]\r\nK=2\r\n", "V", "K", {0, 5, 7, 10}},
        {"a longer name is another key", "[V]\r\nNFSX=1\r\nNFS=2\r\n", "V", "NFS", {0, 13, 17, 20}},
        {"indented header found", "   [VERSION] ; note\r\nNFS=1\r\n", "Version", "NFS", {3, 21, 25, 28}},
        {"byte 130 begins the value", "[V]\r\nK=\x82x\r\nL=1\r\n", "V", "K", {0, 5, 7, 11}},
        {"LF-only lines", "[V]\nK=1\nL=2\n", "V", "L", {0, 8, 10, 12}},
        {"a last line without line end is read", "[V]\r\nK=1", "V", "K", {0, 5, 7, 9}},
    };
    // The label is streamed only on failure, naming the row since all rows share one assertion.
    for (const auto& c : cases) {
        EXPECT_EQ(Locate(c.text, c.section, c.key), c.expected) << c.label;
    }
}

// Each case here must stop on the image's last LF or the sentinel after it, not on a header's
// bracket.
TEST(LocateProfileEntry, NeitherTheSentinelNorTheNextHeaderIsEverAMatch) {
    const std::string text = "[A]\r\nk=1\r\n[B]\r\nx=1\r\n";  // LF at 19, sentinel at 20
    const LocateCase cases[] = {
        {"empty section name", text, "", "k", {kNull, kNull, kNull, 19}},
        {"section beginning with ]", text, "]", "k", {kNull, kNull, kNull, 19}},
        {"section ]] reaching past the sentinel", text, "]]]]]]]]]]]]]]]]]]]]]]]]", "k", {kNull, kNull, kNull, 19}},
        {"null section", text, nullptr, "k", {kNull, kNull, kNull, 19}},
        {"key [ before the next header", text, "A", "[", {0, kNull, kNull, 10}},
        {"key [B] before the next header", text, "A", "[B]", {0, kNull, kNull, 10}},
        {"key [ in the last section", text, "B", "[", {10, kNull, kNull, 20}},
        {"key [] in the last section", text, "B", "[]", {10, kNull, kNull, 20}},
        {"empty key", text, "A", "", {0, kNull, kNull, 10}},
    };
    // Section misses end at 19, the last LF; key misses in section B end at 20, the sentinel, just
    // past that LF.
    for (const auto& c : cases) {
        EXPECT_EQ(Locate(c.text, c.section, c.key), c.expected) << c.label;
    }
    // A real "[]" header is a section like any other.
    EXPECT_EQ(Locate("[]\r\nk=1\r\n", "", "k"), (Positions{0, 4, 6, 9}));
    // Blank lines at the end carry the header search onto the sentinel.
    EXPECT_EQ(Locate("[A]\r\n\r\n", "", "k"), (Positions{kNull, kNull, kNull, 6}));
}

}  // namespace
