#include "checker/version_test.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char* requested;
    const char* recorded;
    int exitCode;
};

TEST(VersionTest, ComparesPositionByPosition) {
    const VersionCase cases[] = {
        {"2.1.0.0", "2.1.0.0", 0},   // equal texts pass without any position tested
        {"2.2.0.0", "2.1.0.0", 1},   // position 2: 2 against 1
        {"2.0.0.0", "2.1.0.0", 0},
        {"2.1.0.0", "3.0.0.0", 1},   // position 2 compares 1 with 0 after 2 < 3
        {"2.1.0.0", "2.10.0.0", 1},  // lengths differ
        {"2.1.1", "2.1.0.0", 1},
        {"2.1.0.1", "2.1.0.0", 1},
        {"1.9.9.9", "2.1.0.0", 1},   // position 2: 9 against 1
        {"2.10.0", "2.09.0", 1},     // position 2: 10 against 9
        {"2.19", "2.20", 1},         // position 3: 9 against 0
        {"40000", "30000", 0},       // 40000 wraps to -25536
        {"", "2.1.0.0", 1},          // an empty request differs in length
        {"", "", 0},
        {"2.1.0.0", "2.1.0.0 ", 1},  // blanks are not trimmed
        {"abc", "xyz", 0},           // no position has a greater value
        {"1.0", "0.9", 1},
        {"0.9", "1.0", 1},           // position 2 compares 9 with 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VersionTest(c.requested, c.recorded), c.exitCode)
            << '"' << c.requested << "\" against \"" << c.recorded << '"';
    }
}

}  // namespace
