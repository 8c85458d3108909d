// Files far larger than the original 16-bit limits, and files made of
// nothing but one odd byte: every read stays inside the caller's buffer and
// finds what is there, or gives the default.
#include <gtest/gtest.h>

#include <string>

#include "profile/profile.h"
#include "test_support.h"

namespace {

using testing_support::GuardedBuffer;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(LargeAndOddInput, FindsTheKeyOnTheLastLineOfAOneMebibyteFile) {
    TempDir dir;
    std::string text = "[Version]\r\n";
    for (int i = 0; text.size() < (1u << 20); ++i) {
        text += "KEY" + std::to_string(i) + "=" + std::string(40, 'v') + "\r\n";
    }
    text += "NFS=2.5.0.0\r\n";
    ASSERT_GT(text.size(), 1u << 20);
    const std::string file = dir / "big.ini";
    WriteFile(file, text);

    GuardedBuffer value(12);
    EXPECT_EQ(GetPrivateProfileString("Version", "NFS", "2.1.0.0", value.data(), value.size(), file.c_str()), 7);
    EXPECT_EQ(value.text(), "2.5.0.0");
    EXPECT_TRUE(value.guardsIntact());
    EXPECT_EQ(GetPrivateProfileInt("Version", "NFS", -1, file.c_str()), 2);

    // Far more names than any 16-bit count: the list stops where the room
    // ends and still closes with its two NULs inside size + 2 bytes.
    GuardedBuffer list(32767, 2);
    const int16_t count = GetPrivateProfileString("Version", nullptr, nullptr, list.data(), list.size(), file.c_str());
    EXPECT_GT(count, 32767 - 12);
    EXPECT_LE(count, 32767);
    EXPECT_EQ(list.bytes(static_cast<std::size_t>(count) + 2).substr(0, 6), std::string("KEY0\0K", 6));
    EXPECT_EQ(list.bytes(static_cast<std::size_t>(count) + 2).substr(static_cast<std::size_t>(count) - 1), std::string(3, '\0'));
    EXPECT_TRUE(list.guardsIntact());
}

TEST(LargeAndOddInput, AFileOfOneOddByteIsAnEmptyProfile) {
    const struct {
        const char* label;
        char byte;
    } cases[] = {{"only CRs", '\r'}, {"only byte 26", '\x1a'}, {"only NULs", '\0'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string file = dir / "odd.ini";
        WriteFile(file, std::string(4096, c.byte));
        for (const char* section : {"Version", ""}) {
            GuardedBuffer value(12);
            EXPECT_EQ(GetPrivateProfileString(section, "NFS", "dflt", value.data(), value.size(), file.c_str()), 4);
            EXPECT_EQ(value.text(), "dflt");
            EXPECT_TRUE(value.guardsIntact());
            // The empty key and a key made of the file's own byte find nothing either.
            const std::string ownByte(1, c.byte);
            GuardedBuffer own(12);
            EXPECT_EQ(GetPrivateProfileString(section, ownByte.c_str(), "dflt", own.data(), own.size(), file.c_str()), 4);
            EXPECT_TRUE(own.guardsIntact());
            GuardedBuffer list(12, 2);
            EXPECT_EQ(GetPrivateProfileString(section, nullptr, "dflt", list.data(), list.size(), file.c_str()), 4);
            EXPECT_EQ(list.text(), "dflt");
            EXPECT_TRUE(list.guardsIntact());
            EXPECT_EQ(GetPrivateProfileInt(section, "NFS", 5, file.c_str()), 5);
        }
    }
}

TEST(LargeAndOddInput, AFortyThousandByteValueIsCutToTheBuffer) {
    TempDir dir;
    const std::string file = dir / "long.ini";
    // 39,999 zeros and a 7: only the integer read sees the value's end.
    WriteFile(file, "[S]\r\nV=" + std::string(39999, '0') + "7\r\nW=1\r\n");
    for (int size : {12, 32767}) {
        SCOPED_TRACE(size);
        GuardedBuffer value(size);
        EXPECT_EQ(GetPrivateProfileString("S", "V", nullptr, value.data(), value.size(), file.c_str()), size - 1);
        EXPECT_EQ(value.text(), std::string(static_cast<std::size_t>(size - 1), '0'));
        EXPECT_TRUE(value.guardsIntact());
    }
    EXPECT_EQ(GetPrivateProfileInt("S", "V", -1, file.c_str()), 7);
    EXPECT_EQ(GetPrivateProfileInt("S", "W", -1, file.c_str()), 1);
}

}  // namespace
