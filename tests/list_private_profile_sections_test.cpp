// ListPrivateProfileSections: the section names of a file, and the room the
// caller grants for them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "profile/profile.h"
#include "test_support.h"

namespace {

using testing_support::ErrorMessages;
using testing_support::GuardedBuffer;
using testing_support::TempDir;
using testing_support::WriteFile;

using testing_support::WithCrLf;

using namespace std::string_literals;

struct SectionsCase {
    const char* label;
    std::string file;  // lines end in LF here; each case runs with CR LF too
    std::string list;  // the names, each with its NUL, and the closing NUL
};

TEST(ListPrivateProfileSections, ListsTheHeadersInFileOrder) {
    const SectionsCase cases[] = {
        {"empty file", "", "\0"s},
        {"blank lines only: the sentinel is no header", "\n  \n\t\n", "\0"s},
        {"keys and comments, no header", "a=1\n; [x]\nk=[y]\n", "\0"s},
        {"one", "[App]\nName=demo\n", "App\0\0"s},
        {"several, keys between", "[A]\n[B]\nx=1\n\n[C]\ny=2\n", "A\0B\0C\0\0"s},
        {"indented header", "  \t[In]\nk=v\n", "In\0\0"s},
        {"blanks after the last header", "[A]\n\n  \n", "A\0\0"s},
        {"comment lines are not headers", "; [NotMe]\n  ;[Nor]\n[Yes]\n", "Yes\0\0"s},
        {"the name ends at the first ]", "[App] ; remark\n[A]B]\n", "App\0A\0\0"s},
        {"written as it stands: blanks and case", "[ My App ]\n[APP]\n", " My App \0APP\0\0"s},
        {"a name twice is listed twice", "[A]\nk=1\n[a]\n[A]\n", "A\0a\0A\0\0"s},
        {"no ], empty name, a NUL: left out", "[Open\n[]\n[N\0ul]\n[Ok]\n"s, "Ok\0\0"s},
        {"a last line without a line end counts", "[A]\n[B]", "A\0B\0\0"s},
        {"a byte order mark before the first header", "\xEF\xBB\xBF[A]\n[B]\n", "A\0B\0\0"s},
    };
    TempDir dir;
    for (const auto& c : cases) {
        for (const bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (crlf ? ", CR LF" : ", LF"));
            WriteFile(dir / "s.ini", crlf ? WithCrLf(c.file) : c.file);
            GuardedBuffer buffer(100);
            ErrorMessages messages;
            EXPECT_EQ(ListPrivateProfileSections(buffer.data(), buffer.size(), (dir / "s.ini").c_str()),
                      static_cast<int>(c.list.size()) - 1);
            EXPECT_EQ(buffer.bytes(c.list.size()), c.list);
            EXPECT_TRUE(buffer.guardsIntact());
            EXPECT_EQ(messages.only(), "");
        }
    }
}

// Each listed name, handed back to the keyed read, finds its section.
TEST(ListPrivateProfileSections, ListedNamesReadBack) {
    TempDir dir;
    WriteFile(dir / "s.ini", "; top\r\n[ My App ]\r\nk=1\r\n  [Two]\r\nk=2\r\n[x]y]\r\nk=3\r\n");
    char list[100];
    ASSERT_EQ(ListPrivateProfileSections(list, sizeof list, (dir / "s.ini").c_str()), 15);
    std::string values;
    for (const char* name = list; *name != '\0'; name += std::strlen(name) + 1) {
        char value[8];
        GetPrivateProfileString(name, "k", "-", value, sizeof value, (dir / "s.ini").c_str());
        values += value;
    }
    EXPECT_EQ(values, "123");
}

// The result is the whole list's size whatever the room; the buffer holds
// the names that fit, in order, and never more than it was granted.
TEST(ListPrivateProfileSections, ListsWhatFitsAndTellsWhatItNeeds) {
    TempDir dir;
    WriteFile(dir / "s.ini", "[One]\r\n[Two]\r\n[Three]\r\n");
    const struct {
        int size;
        std::string list;
    } cases[] = {
        {100, "One\0Two\0Three\0\0"s},
        {15, "One\0Two\0Three\0\0"s},  // exactly the room it needs
        {14, "One\0Two\0\0"s},
        {9, "One\0Two\0\0"s},
        {8, "One\0\0"s},
        {5, "One\0\0"s},
        {4, "\0"s},
        {1, "\0"s},
        {0, ""s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        GuardedBuffer buffer(c.size);
        EXPECT_EQ(ListPrivateProfileSections(buffer.data(), buffer.size(), (dir / "s.ini").c_str()), 14);
        EXPECT_EQ(buffer.bytes(c.list.size()), c.list);
        EXPECT_TRUE(buffer.guardsIntact());
    }
    EXPECT_EQ(ListPrivateProfileSections(nullptr, 100, (dir / "s.ini").c_str()), 14);

    // More names than any buffer holds: the result stops at 32767, which no
    // granted size exceeds, so the list never reads as whole.
    std::string many;
    for (int i = 0; i < 4000; ++i) many += "[Section" + std::to_string(1000 + i) + "]\r\n";
    WriteFile(dir / "many.ini", many);
    GuardedBuffer buffer(INT16_MAX);
    EXPECT_EQ(ListPrivateProfileSections(buffer.data(), buffer.size(), (dir / "many.ini").c_str()), INT16_MAX);
    EXPECT_EQ(buffer.text(), "Section1000");
    EXPECT_TRUE(buffer.guardsIntact());
}

TEST(ListPrivateProfileSections, MissingFileHasNoSectionsAndFailuresGiveMinusOne) {
    TempDir dir;
    {
        GuardedBuffer buffer(10);
        ErrorMessages messages;
        EXPECT_EQ(ListPrivateProfileSections(buffer.data(), buffer.size(), (dir / "none.ini").c_str()), 0);
        EXPECT_EQ(buffer.bytes(1), "\0"s);
        EXPECT_EQ(messages.only(), "");
    }
    {
        GuardedBuffer buffer(10);
        ErrorMessages messages;
        EXPECT_EQ(ListPrivateProfileSections(buffer.data(), buffer.size(), "conf/"), -1);
        EXPECT_EQ(buffer.bytes(1), "\0"s);
        EXPECT_EQ(messages.only(), "Invalid INI filename!");
    }
    WriteFile(dir / "s.ini", "[A]\r\n");
    testing_support::ScopedHostCall readCall("read", &testing_support::FailRead);
    GuardedBuffer buffer(10);
    ErrorMessages messages;
    EXPECT_EQ(ListPrivateProfileSections(buffer.data(), buffer.size(), (dir / "s.ini").c_str()), -1);
    EXPECT_EQ(buffer.bytes(1), "\0"s);
    EXPECT_EQ(messages.only(), "read error");
}

}  // namespace
