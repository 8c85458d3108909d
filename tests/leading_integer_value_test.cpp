#include <gtest/gtest.h>

#include "profile/profile.h"

namespace {

struct LeadingCase {
    const char* text;
    int expected;
};

TEST(LeadingIntegerValue, ConvertsAsTheTableSays) {
    const LeadingCase cases[] = {
        {"12", 12},
        {"-3", -3},
        {"+7", 7},
        {"  \t12", 12},          // spaces and tabs skipped
        {"\t42", 42},
        {"12abc", 12},           // stops at the first non-digit
        {"2.1.0.0", 2},
        {".1", 0},               // a dot reads as 0
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"- 5", 0},              // the digits must follow the sign directly
        {"+-5", 0},              // one sign only
        {"\n5", 0},              // only spaces and tabs are skipped
        {"\r5", 0},
        {"32767", 32767},
        {"32768", -32768},       // wraps modulo 65536
        {"40000", -25536},
        {"65535", -1},
        {"70000", 4464},
        {"-32768", -32768},
        {"-65536", 0},
        {"99999999999999999999", -1},  // 10^20 - 1 is 65535 modulo 65536
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LeadingIntegerValue(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(LeadingIntegerValue, StopsAtTheLineEndOfTextThatIsNotTerminated) {
    // The integer read converts text inside the image, which has no NUL.
    const char image[] = {'1', '7', '\r', '\n', '9'};
    EXPECT_EQ(LeadingIntegerValue(image), 17);
}

}  // namespace
