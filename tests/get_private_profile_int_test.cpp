// GetPrivateProfileInt: values, defaults and wrapping.
#include <gtest/gtest.h>

#include <string>

#include "profile/profile.h"
#include "test_support.h"

namespace {

// Path to the integer fixture, built from the directory the build passes in QUARNEL_FIXTURES.
const std::string kInts = std::string(QUARNEL_FIXTURES) + "/ints.ini";

// One row of the table: either name may be null, and `expected` is the result when the default is
// 55.
struct IntCase {
    const char* section;
    const char* key;
    int expected;
};

TEST(GetPrivateProfileInt, ReadsTheLeadingIntegerOrTheDefault) {
    // Every row passes the default 55, so only rows expecting 55 took the default. Rows that give
    // 0 read a value without digits. The BIG row shows the 16-bit wrap: 70000 - 65536 = 4464.
    const IntCase cases[] = {
        {"Numbers", "A", 12},
        {"numbers", "a", 12},       // names folded
        {"Numbers", "NEG", -3},
        {"Numbers", "POS", 7},
        {"Numbers", "BL", 12},
        {"Numbers", "MIX", 12},
        {"Numbers", "ABC", 0},      // no digits: 0, not the default
        {"Numbers", "MINUS", 0},
        {"Numbers", "BIG", 4464},   // 70000 wraps
        {"Numbers", "WRAP", -32768},
        {"Numbers", "ALL", -1},
        {"Numbers", "EMPTY", 0},    // the next line's 5 is not converted
        {"Numbers", "NOEQ", 55},    // no "=": the default, as for a missing key
        {"Numbers", "MISSING", 55},
        {"Nowhere", "A", 55},
        {nullptr, "A", 55},
        {"Numbers", nullptr, 55},
    };
    for (const auto& c : cases) {
        // Null names print as "(null)", so a failing row can still be identified.
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" + (c.key ? c.key : "(null)"));
        EXPECT_EQ(GetPrivateProfileInt(c.section, c.key, 55, kInts.c_str()), c.expected);
    }
}

TEST(GetPrivateProfileInt, GivesTheDefaultForAMissingOrRefusedFile) {
    // Captures what the library passes to the error hook during this test.
    testing_support::ErrorMessages messages;
    EXPECT_EQ(GetPrivateProfileInt("Numbers", "A", 5, (std::string(QUARNEL_FIXTURES) + "/absent.ini").c_str()), 5);
    // A missing file is not reported: the default comes back silently.
    EXPECT_EQ(messages.only(), "");
    // A name ending in a separator is refused and reported, yet still gives the default.
    EXPECT_EQ(GetPrivateProfileInt("Numbers", "A", 5, "C:\\NET\\"), 5);
    EXPECT_EQ(messages.only(), "Invalid INI filename!");
}

// A second identical read must not be changed by anything the first call left behind.
TEST(GetPrivateProfileInt, TwoCallsInARowGiveTheSameValue) {
    EXPECT_EQ(GetPrivateProfileInt("Numbers", "NEG", 0, kInts.c_str()), -3);
    EXPECT_EQ(GetPrivateProfileInt("Numbers", "NEG", 0, kInts.c_str()), -3);
}

}  // namespace
