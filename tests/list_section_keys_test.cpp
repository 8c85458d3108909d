// GetPrivateProfileString with a null key: the section's key list.
#include <gtest/gtest.h>

#include <string>

#include "profile/profile.h"
#include "test_support.h"

namespace {

using testing_support::ErrorMessages;
using testing_support::GuardedBuffer;

std::string Fixture(const char* name) { return std::string(QUARNEL_FIXTURES) + "/" + name; }

struct ListCase {
    const char* section;
    int size;
    std::string list;  // the bytes left in the buffer, closing NULs included
    int count;
};

using namespace std::string_literals;

// The same sections hold the same names whether lines end in CR LF or LF.
const ListCase kCommonCases[] = {
    // Header line with a key on it is passed over; blanks kept; blank and
    // blank-only lines give names; comments are left out; a line without
    // "=" is listed whole; an empty value is listed.
    {"S", 100, "A\0   key \0\0   \0K\0E\0B\0\0\0"s, 21},
    {"s", 100, "A\0   key \0\0   \0K\0E\0B\0\0\0"s, 21},
    // The end search starts inside a long header line, passing its [X].
    {"ABCDEF", 100, "K\0\0\0"s, 2},
    // Room: names are listed while they and the two closing NULs fit in
    // size; one byte holds one NUL, none holds nothing.
    {"U", 5, "AB\0\0\0"s, 3},
    {"U", 7, "AB\0\0\0"s, 3},
    {"U", 8, "AB\0CD\0\0\0"s, 6},
    {"U", 2, "\0\0"s, 0},
    {"U", 1, "\0"s, 0},
    {"U", 0, ""s, 0},
    {"Empty", 100, "\0\0"s, 0},
    // The room test is made before the comment test, comments included.
    {"C", 5, "\0\0"s, 0},
    {"C", 15, "\0\0"s, 0},
    {"C", 16, "B\0\0\0"s, 2},
    {"C", 100, "B\0\0\0"s, 2},
    {"Last", 100, "Z\0\0\0"s, 2},
};

TEST(ListSectionKeys, ListsTheNamesOfASection) {
    for (const char* file : {"keys-crlf.ini", "keys-lf.ini"}) {
        for (const auto& c : kCommonCases) {
            SCOPED_TRACE(std::string(file) + " [" + c.section + "] size " + std::to_string(c.size));
            GuardedBuffer buffer(c.size);
            ErrorMessages messages;
            EXPECT_EQ(GetPrivateProfileString(c.section, nullptr, nullptr, buffer.data(), buffer.size(),
                                              Fixture(file).c_str()),
                      c.count);
            EXPECT_EQ(buffer.bytes(c.list.size()), c.list);
            EXPECT_TRUE(buffer.guardsIntact());
            EXPECT_EQ(messages.only(), "");
        }
    }
}

// Every size from none to the whole list's: nothing is written past it, and
// what is there is the whole list's first names, closed by two NULs.
TEST(ListSectionKeys, StaysWithinEverySize) {
    const std::string file = Fixture("keys-crlf.ini");
    const std::string whole = "A\0   key \0\0   \0K\0E\0B\0\0\0"s;
    for (int size = 0; size <= static_cast<int>(whole.size()); ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        GuardedBuffer buffer(size);
        const int count = GetPrivateProfileString("S", nullptr, nullptr, buffer.data(), buffer.size(), file.c_str());
        EXPECT_TRUE(buffer.guardsIntact());
        if (size < 2) {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(buffer.bytes(static_cast<std::size_t>(size)), std::string(static_cast<std::size_t>(size), '\0'));
            continue;
        }
        ASSERT_LE(count + 2, size);
        const auto listed = static_cast<std::size_t>(count);
        EXPECT_EQ(buffer.bytes(listed), whole.substr(0, listed));
        EXPECT_EQ(buffer.bytes(listed + 2).substr(listed), "\0\0"s);
        if (static_cast<std::size_t>(size) >= whole.size()) {
            EXPECT_EQ(listed + 2, whole.size());
        }
    }
}

TEST(ListSectionKeys, HandlesLineEndsOtherThanCrLf) {
    const ListCase cases[] = {
        // A header directly followed by the next one lists nothing, even
        // when it is shorter than five bytes with its LF.
        {"Short", 100, "\0\0"s, 0},
        {"Next", 100, "N\0\0\0"s, 2},
        // Only the CR directly before the LF is line end; a lone CR is text.
        {"Odd", 100, "K\r\0A\0Z\0\0\0"s, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        GuardedBuffer buffer(c.size);
        EXPECT_EQ(GetPrivateProfileString(c.section, nullptr, nullptr, buffer.data(), buffer.size(),
                                          Fixture("keys-lf.ini").c_str()),
                  c.count);
        EXPECT_EQ(buffer.bytes(c.list.size()), c.list);
        EXPECT_TRUE(buffer.guardsIntact());
    }
}

TEST(ListSectionKeys, GivesTheDefaultAsTextWhenThereIsNoSection) {
    const std::string file = Fixture("keys-crlf.ini");
    GuardedBuffer missing(100);
    EXPECT_EQ(GetPrivateProfileString("Nowhere", nullptr, "abc", missing.data(), missing.size(), file.c_str()), 3);
    EXPECT_EQ(missing.text(), "abc");
    GuardedBuffer noFile(100);
    EXPECT_EQ(GetPrivateProfileString("S", nullptr, "abc", noFile.data(), noFile.size(), Fixture("absent.ini").c_str()), 3);
    EXPECT_EQ(noFile.text(), "abc");
    // A buffer of no bytes receives nothing; a null one is never touched.
    GuardedBuffer negative(-4);
    EXPECT_EQ(GetPrivateProfileString("S", nullptr, nullptr, negative.data(), negative.size(), file.c_str()), 0);
    EXPECT_TRUE(negative.guardsIntact());
    EXPECT_EQ(GetPrivateProfileString("S", nullptr, nullptr, nullptr, 100, file.c_str()), 0);
}

TEST(ListSectionKeys, TwoCallsInARowGiveTheSameList) {
    const std::string file = Fixture("keys-crlf.ini");
    GuardedBuffer first(100), second(100);
    const int16_t a = GetPrivateProfileString("S", nullptr, nullptr, first.data(), first.size(), file.c_str());
    const int16_t b = GetPrivateProfileString("S", nullptr, nullptr, second.data(), second.size(), file.c_str());
    EXPECT_EQ(a, b);
    EXPECT_EQ(first.bytes(static_cast<std::size_t>(a) + 2), second.bytes(static_cast<std::size_t>(b) + 2));
}

}  // namespace
