// ReadPrivateProfileSection: a section's entries as keyed reads give them,
// the list's room and result, and a missing section or file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile/profile.h"
#include "test_support.h"

namespace {

using testing_support::GuardedBuffer;
using testing_support::TempDir;
using testing_support::WriteFile;

// The entries of a whole list, NULs shown as "|".
std::string Shown(const char* list, int length) {
    // The length is passed to the constructor so that embedded NULs are kept as bytes rather than
    // ending the string, then each one becomes "|" for comparison.
    std::string shown(list, static_cast<std::size_t>(length));
    for (char& byte : shown) {
        if (byte == '\0') byte = '|';
    }
    return shown;
}

TEST(ReadPrivateProfileSection, ListsEachKeyOnceAsAKeyedReadGivesIt) {
    // The literal holds embedded NULs, so the case below builds its string with sizeof minus one,
    // which keeps those NULs and drops only the literal's own terminator.
    static constexpr char kNuls[] = "[S]\r\nk=a\rb\r\nj=x\0y\r\nn=\t\0z\r\n";
    const struct {
        const char* label;
        std::string file;
        std::string entries;  // each entry ended by "|"
    } cases[] = {
        {"keys and values, blanks around the name dropped", "[S]\nA=1\n  B  = two words \nc=\n[T]\nX=9\n",
         "A=1|B=two words |c=|"},
        {"duplicates: the first, names folded", "[S]\nk=1\nK = 2\nj=3\nk=4\n", "k=1|j=3|"},
        {"comments, empty lines and lines without =", "[S]\n; k=1\n  ;j=2\n\nnoeq\n=orphan\nk=5\n", "k=5|"},
        {"a line without = hides its key's later line", "[S]\nk\nk=1\nj=2\n", "j=2|"},
        {"a longer name is another key", "[S]\nk x=1\nk=2\n", "k x=1|k=2|"},
        {"a key on the header line is the first line", "[S] k=1\nk=2\nj=3\n", "k=1|j=3|"},
        {"the value ends at the line's CR or a NUL", std::string(kNuls, sizeof kNuls - 1), "k=a|j=x|n=z|"},
        {"=, ; and [ inside a value", "[S]\nurl=a=b;c[d]\n", "url=a=b;c[d]|"},
        {"the section ends at the next [ line", "[S]\nk=1\n [junk\nj=2\n", "k=1|"},
        {"the first section of the name", "[S]\nk=1\n[s]\nk=2\nj=3\n", "k=1|"},
        {"an empty section", "[S]\n[T]\nk=1\n", ""},
        {"the last line without a line end", "[S]\r\nk=1\r\nj=2", "k=1|j=2|"},
        {"a byte order mark", "\xEF\xBB\xBF[S]\nk=1\n", "k=1|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir / "p.ini";
        WriteFile(path, c.file);
        GuardedBuffer buffer(256);
        // The section is asked for as "s" while the file says "[S]", so these cases also check
        // that section names match regardless of case.
        const int16_t result = ReadPrivateProfileSection("s", buffer.data(), buffer.size(), path.c_str());
        ASSERT_GE(result, 0);
        EXPECT_EQ(Shown(buffer.data(), result), c.entries);
        // The byte at the result index is the list's closing NUL, so after the last entry's own
        // NUL a second NUL ends the list, and an empty section gives just that one NUL.
        EXPECT_EQ(buffer.data()[result], '\0');
        EXPECT_TRUE(buffer.guardsIntact());
        // Every entry reads back with a keyed read.
        for (const char* entry = buffer.data(); *entry != '\0'; entry += std::string(entry).size() + 1) {
            const std::string text(entry);
            // Only the first '=' splits name from value, because a value may itself hold '=' as in
            // the url case.
            const std::string key = text.substr(0, text.find('='));
            char value[64];
            GetPrivateProfileString("S", key.c_str(), "(none)", value, sizeof value, path.c_str());
            // A key the keyed read cannot find would come back as "(none)" and fail this
            // comparison.
            EXPECT_EQ(key + "=" + value, text);
        }
    }
}

TEST(ReadPrivateProfileSection, TellsTheBytesTheWholeListNeeds) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, "[S]\r\nab=1\r\ncd=22\r\n");  // "ab=1|cd=22|": 11 bytes, then the closing NUL
    const struct {
        int size;
        std::string kept;
    } rooms[] = {{12, "ab=1|cd=22||"}, {11, "ab=1||"}, {6, "ab=1||"}, {5, "|"}, {1, "|"}};
    for (const auto& r : rooms) {
        SCOPED_TRACE(r.size);
        GuardedBuffer buffer(r.size);
        // The result is the full list's length in every room, not what was kept.
        EXPECT_EQ(ReadPrivateProfileSection("S", buffer.data(), buffer.size(), path.c_str()), 11);
        EXPECT_EQ(Shown(buffer.data(), static_cast<int>(r.kept.size())), r.kept);
        EXPECT_TRUE(buffer.guardsIntact());
    }
    GuardedBuffer none(0);
    EXPECT_EQ(ReadPrivateProfileSection("S", none.data(), 0, path.c_str()), 11);
    // A zero size or a null buffer still gets back the needed byte count.
    EXPECT_EQ(ReadPrivateProfileSection("S", nullptr, 100, path.c_str()), 11);
    EXPECT_TRUE(none.guardsIntact());

    // A list longer than a result can tell gives the largest.
    std::string big = "[S]\n";
    // Each line here gives an entry of at least 10 bytes, so 4000 entries pass 32767 and the
    // result is held at INT16_MAX.
    for (int i = 0; i < 4000; ++i) big += "key" + std::to_string(i) + "=value\n";
    WriteFile(path, big);
    EXPECT_EQ(ReadPrivateProfileSection("S", nullptr, 0, path.c_str()), INT16_MAX);
}

TEST(ReadPrivateProfileSection, AMissingSectionOrFileAndAFailureGiveAnEmptyList) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    // "; [T]" is a comment line, so section T does not exist in this file.
    WriteFile(path, "[S]\nk=1\n; [T]\n");
    const struct {
        const char* label;
        const char* section;
        std::string file;
        int result;
        const char* failure;
    } cases[] = {
        {"missing section", "T", path, -2, nullptr},
        {"null section", nullptr, path, -2, nullptr},
        {"missing file", "S", dir / "none.ini", -2, nullptr},
        {"a file name refused", "S", dir / "", -1, "Invalid INI filename!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        GuardedBuffer buffer(16);
        // Presetting 'x' lets the next check show that even a failed read writes an empty list.
        buffer.data()[0] = 'x';
        EXPECT_EQ(ReadPrivateProfileSection(c.section, buffer.data(), buffer.size(), c.file.c_str()), c.result);
        EXPECT_EQ(buffer.data()[0], '\0');
        // A null last error counts as empty text; among these cases only the refused file name
        // sets a message, and it returns -1 where the others return -2.
        EXPECT_EQ(ProfileLastError() == nullptr ? std::string() : std::string(ProfileLastError()),
                  c.failure == nullptr ? "" : c.failure);
    }
}

// Blanks and tabs before ';' still make a comment, while ';' inside a value, a blank line, an
// empty string and null do not.
TEST(ProfileLineIsComment, TellsCommentLinesAsReadsDo) {
    EXPECT_EQ(ProfileLineIsComment("; note"), 1);
    EXPECT_EQ(ProfileLineIsComment(" \t;note"), 1);
    EXPECT_EQ(ProfileLineIsComment("k=;"), 0);
    EXPECT_EQ(ProfileLineIsComment("   "), 0);
    EXPECT_EQ(ProfileLineIsComment(""), 0);
    EXPECT_EQ(ProfileLineIsComment(nullptr), 0);
}

}  // namespace
