// Inputs the fuzz targets (fuzz/) found faults with, kept as ordinary tests:
// each states the property that broke and the smallest file that broke it.
#include <gtest/gtest.h>

#include <string>

#include "profile/profile.h"
#include "test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A last line without a line end once gained one when a key was added to
// the last section before it, and the new key went after it. A "[" line
// there then took the key into another section, and a line of the same key
// hid it: the value written did not read back. fuzz_rewrite found the
// first case; the second is the same fault seen through a key.
TEST(FuzzFound, AKeyAddedBeforeAnUnendedLastLineReadsBack) {
    const struct {
        const char* label;
        const char* before;
        const char* key;
        const char* after;
    } cases[] = {
        {"a header there", "[S]\r\nA=1\r\n[T] eve ", "NE@W", "[S]\r\nA=1\r\n   NE@W = n\r\n[T] eve "},
        {"the same key there", "[S]\r\nA=1\r\nNE@W=7", "NE@W", "[S]\r\nA=1\r\nNE@W=n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string file = dir / "p.ini";
        WriteFile(file, c.before);
        EXPECT_EQ(WritePrivateProfileString("S", c.key, "n", file.c_str()), 1);
        EXPECT_EQ(ReadFile(file), c.after);
        char value[12];
        EXPECT_EQ(GetPrivateProfileString("S", c.key, "(none)", value, sizeof value, file.c_str()), 1);
        EXPECT_STREQ(value, "n");
    }
}

}  // namespace
