// GetPrivateProfileString, keyed read: values, defaults, room, and the
// failure table with the message each row passes to the hook.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "profile/profile.hpp"
#include "profile/scan/classify_profile_line.h"
#include "test_support.h"

namespace {

using testing_support::CountedOpens;
using testing_support::ErrorMessages;
using testing_support::GuardedBuffer;
using testing_support::HostCallOverrides;
using testing_support::ScopedHostCall;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kReads = std::string(QUARNEL_FIXTURES) + "/reads.ini";

struct ReadCase {
    const char* section;
    const char* key;
    const char* defaultText;
    int size;
    const char* text;
    int result;
};

TEST(GetPrivateProfileString, ReadsValuesAndDefaults) {
    const ReadCase cases[] = {
        {"Version", "BASE", "x", 12, "2.1.0.0", 7},
        {"version", "base", "x", 12, "2.1.0.0", 7},       // names folded
        {"Version", "NFS", "x", 12, "3.0 ", 4},           // blanks after = skipped, trailing kept
        {"Version", "K", "dflt", 12, "", 0},              // empty value, next line untouched
        {"Version", "A", "x", 12, "1 ; note", 8},         // nothing in the value is interpreted
        {"Version", "XY", "x", 12, "x=y ", 4},
        {"Version", "N", "x", 12, "1", 1},                // a key is the whole name: NFS comes first
        {"Version", "NF", "x", 12, "x", 1},               // nor is NF a key of that line
        {"Version", "HIGH", "x", 12, "\x82\xe9t\xe9", 4}, // bytes 128-255 are text
        {"Other", "BASE", "x", 12, "9.9.9.9", 7},
        {"Version", "MISSING", "abc", 12, "abc", 3},
        {"Version", "MISSING", nullptr, 12, "", 0},
        {"Nowhere", "BASE", "abc", 12, "abc", 3},
        {"Version", "NOEQUALS", "abc", 12, "abc", 3},     // no "=": as a missing key
        {"Version", "LONG", "x", 12, "0123456789a", 11},  // cut to size - 1
        {"Version", "LONG", "x", 2, "0", 1},
        {"Version", "LONG", nullptr, 1, "", 0},
        {"Version", "BASE", "12345678901", 12, "2.1.0.0", 7},  // a default of size - 1 fits
        {nullptr, "BASE", "abc", 12, "abc", 3},           // null section: missing
        {"Version", "", "abc", 12, "abc", 3},             // the empty key matches no line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" + c.key + " size " + std::to_string(c.size));
        GuardedBuffer buffer(c.size);
        ErrorMessages messages;
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.defaultText, buffer.data(), buffer.size(), kReads.c_str()),
                  c.result);
        EXPECT_EQ(buffer.text(), c.text);
        EXPECT_TRUE(buffer.guardsIntact());
        EXPECT_EQ(messages.only(), "");
    }
}

TEST(GetPrivateProfileString, RefusesADefaultThatDoesNotFitBeforeTouchingTheFile) {
    struct {
        const char* defaultText;
        int size;
        bool refused;
    } cases[] = {
        {"123456789012", 12, true},  // size characters: no room for the NUL
        {"", 0, true},
        {"abc", -4, true},
        {nullptr, 0, false},         // a null default takes no room
        {nullptr, -4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const CountedOpens opens;
        GuardedBuffer buffer(c.size);
        if (c.size > 0) buffer.data()[0] = 'Q';
        ErrorMessages messages;
        EXPECT_EQ(GetPrivateProfileString("Version", "BASE", c.defaultText, buffer.data(), buffer.size(), kReads.c_str()), 0);
        EXPECT_TRUE(buffer.guardsIntact());
        if (c.size > 0) {
            EXPECT_EQ(buffer.text(), "");
        }
        EXPECT_EQ(messages.only(), c.refused ? "Too many items for current buffer!" : "");
        EXPECT_EQ(opens.count(), c.refused ? 0 : 1);
    }
    // A null buffer is a buffer of no bytes.
    EXPECT_EQ(GetPrivateProfileString("Version", "BASE", nullptr, nullptr, 12, kReads.c_str()), 0);
}

using testing_support::FailRead;
using testing_support::RefuseMemory;
using testing_support::RefuseOpen;
using testing_support::RefuseOpenat2;

ssize_t ShortRead(int fd, void* buffer, std::size_t count) {
    // Half the file arrives, then the end: as if it shrank under us.
    static bool first = true;
    first = !first;
    return first ? 0 : ::read(fd, buffer, count / 2);
}

TEST(GetPrivateProfileString, FailureTableKeepsTheDefaultAndTellsTheHook) {
    TempDir dir;
    WriteFile(dir / "p.ini", "[Version]\r\nNFS=2.5.0.0\r\n");
    const std::string good = dir / "p.ini";
    const std::string tooLong = "C:\\" + std::string(120, 'd') + "\\" + std::string(80, 'n');
    struct {
        const char* label;
        std::string fileName;
        void (*inject)(HostCallOverrides&);
        int result;
        const char* message;
    } cases[] = {
        {"invalid name", "C:\\NET\\", nullptr, 0, "Invalid INI filename!"},
        {"path too long", tooLong, nullptr, 0, "Path + filename must total less than 200 characters!"},
        {"no memory", good, [](HostCallOverrides& t) { t.Set("malloc", &RefuseMemory); }, 0, "Unable to malloc file IO buffer!"},
        {"cannot open", good,
         [](HostCallOverrides& t) {
             t.Set("open", &RefuseOpen);
             t.Set("openat2", &RefuseOpenat2);
         },
         0, "can't open input file"},
        {"read fails", good, [](HostCallOverrides& t) { t.Set("read", &FailRead); }, 0, "read error"},
        {"short read", good, [](HostCallOverrides& t) { t.Set("read", &ShortRead); }, 0, "read error"},
        {"missing file", dir / "absent.ini", nullptr, 7, ""},
        {"found", good, nullptr, 7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HostCallOverrides calls;
        if (c.inject != nullptr) c.inject(calls);
        char buffer[12];
        ErrorMessages messages;
        EXPECT_EQ(GetPrivateProfileString("Version", "NFS", "2.1.0.0", buffer, 12, c.fileName.c_str()), c.result);
        EXPECT_STREQ(buffer, std::string(c.label) == "found" ? "2.5.0.0" : "2.1.0.0");
        EXPECT_EQ(messages.only(), c.message);
    }
}

// One load tells a value from a missing key and gives the value's whole
// length, so that a cut value is known as one.
TEST(GetPrivateProfileValue, TellsFoundFromMissingAndGivesTheWholeLength) {
    const struct {
        const char* section;
        const char* key;
        int size;
        const char* text;
        int result;
    } cases[] = {
        {"Version", "BASE", 12, "2.1.0.0", 7},
        {"version", "NFS", 12, "3.0 ", 4},
        {"Version", "K", 12, "", 0},  // an empty value is found
        {"Version", "LONG", 21, "0123456789abcdefghij", 20},
        {"Version", "LONG", 20, "0123456789abcdefghi", 20},  // cut: the result is not below size
        {"Version", "LONG", 1, "", 20},
        {"Version", "LONG", 0, nullptr, 20},  // nothing written
        {"Version", "MISSING", 12, "", -1},
        {"Version", "NOEQUALS", 12, "", -1},
        {"Nowhere", "BASE", 12, "", -1},
        {nullptr, "BASE", 12, "", -1},
        {"Version", nullptr, 12, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" + (c.key ? c.key : "(null)") + " size " +
                     std::to_string(c.size));
        const CountedOpens opens;
        GuardedBuffer buffer(c.size);
        ErrorMessages messages;
        EXPECT_EQ(GetPrivateProfileValue(c.section, c.key, buffer.data(), c.size, kReads.c_str()), c.result);
        if (c.text != nullptr) {
            EXPECT_EQ(buffer.text(), c.text);
        }
        EXPECT_TRUE(buffer.guardsIntact());
        EXPECT_EQ(messages.only(), "");
        EXPECT_LE(opens.count(), 1);
    }
    char buffer[8];
    EXPECT_EQ(GetPrivateProfileValue("Version", "BASE", buffer, sizeof buffer, "/nonexistent/absent.ini"), -1);
    EXPECT_EQ(GetPrivateProfileValue("Version", "BASE", nullptr, 8, kReads.c_str()), 7);
}

// Refuses to open a name ending in "P.INI"; any other goes to the host.
int RefuseOpenat2OfUpperCaseName(int dir, const char* path, const struct open_how* how, std::size_t size) {
    const std::string_view name = path;
    if (name.size() >= 5 && name.substr(name.size() - 5) == "P.INI") {
        errno = EACCES;
        return -1;
    }
    return testing_support::HostOpenat2(dir, path, how, size);
}

// A failure is -2, named, with the host's reason and the host file it
// tried.
TEST(GetPrivateProfileValue, AFailureGivesTheHostsReasonAndFile) {
    TempDir dir;
    WriteFile(dir / "P.INI", "[S]\nk=v\n");
    // Only the file as it is spelled is refused: the name as written is
    // missing, and the case of the name is matched to the file's.
    ScopedHostCall openat2Call("openat2", &RefuseOpenat2OfUpperCaseName);
    char buffer[8] = "x";
    EXPECT_EQ(GetPrivateProfileValue("S", "k", buffer, sizeof buffer, (dir / "p.ini").c_str()), -2);
    EXPECT_STREQ(buffer, "");
    EXPECT_STREQ(ProfileLastError(), "can't open input file");
    EXPECT_EQ(ProfileLastHostError(), EACCES);
    EXPECT_STREQ(ProfileLastHostPath(), (dir / "P.INI").c_str());
    // The next call starts afresh.
    ASSERT_EQ(dos::DosSetHostCall("openat2", nullptr), 0);
    EXPECT_EQ(GetPrivateProfileValue("S", "k", buffer, sizeof buffer, (dir / "p.ini").c_str()), 1);
    EXPECT_EQ(ProfileLastError(), nullptr);
    EXPECT_EQ(ProfileLastHostError(), 0);
    EXPECT_EQ(ProfileLastHostPath(), nullptr);
}

TEST(GetPrivateProfileString, ALastLineWithoutALineEndIsRead) {
    const std::string unterminated = std::string(QUARNEL_FIXTURES) + "/last-line-unterminated.ini";
    const std::string eofMark = std::string(QUARNEL_FIXTURES) + "/eof-mark.ini";
    char buffer[12];
    EXPECT_EQ(GetPrivateProfileString("Version", "NFS", "none", buffer, 12, unterminated.c_str()), 7);
    EXPECT_STREQ(buffer, "2.5.0.0");
    EXPECT_EQ(GetPrivateProfileString("Version", "BASE", "none", buffer, 12, unterminated.c_str()), 7);
    EXPECT_EQ(GetPrivateProfileString("Version", "NFS", "none", buffer, 12, eofMark.c_str()), 7);
    EXPECT_STREQ(buffer, "2.5.0.0");
}

// Every read sees a key by its whole name, the first header after a byte
// order mark, and a last line without a line end; the key list lists the
// same lines. Each file is read with CR LF and with LF line ends ("$").
TEST(GetPrivateProfileString, ReadsWholeNamesPastAByteOrderMarkAndOnAnUnendedLastLine) {
    using namespace std::string_literals;
    const struct {
        const char* label;
        std::string text;
        const char* key;
        const char* value;  // null: not found
        std::string list;   // the key list of section S
    } cases[] = {
        {"longer name first", "[S]$NFSX=1$NFS=2$", "NFS", "2", "NFSX\0NFS\0\0"s},
        {"longer name only", "[S]$NFSX=1$", "NFS", nullptr, "NFSX\0\0"s},
        {"shorter name first", "[S]$NFS=2$NFSX=1$", "NFSX", "1", "NFS\0NFSX\0\0"s},
        {"blanks before =", "[S]$NFS \t = 2$", "NFS", "2", "NFS \t \0\0"s},
        {"other text after the name", "[S]$NFS 2$", "NFS", nullptr, "NFS 2\0\0"s},
        {"byte order mark", "\xEF\xBB\xBF[S]$NFS=2$", "NFS", "2", "NFS\0\0"s},
        {"byte order mark and blank line", "\xEF\xBB\xBF$ [S]$NFS=2$", "NFS", "2", "NFS\0\0"s},
        {"unended last line", "[S]$A=1$NFS=2", "NFS", "2", "A\0NFS\0\0"s},
        {"unended last line without =", "[S]$NFS", "NFS", nullptr, "NFS\0\0"s},
        {"unended last line before a mark", "[S]$NFS=2\x1aJ=3", "NFS", "2", "NFS\0\0"s},
    };
    TempDir dir;
    const std::string file = dir / "p.ini";
    for (const char* lineEnd : {"\r\n", "\n"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (lineEnd[0] == '\r' ? ", CR LF" : ", LF"));
            std::string text = c.text;
            for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at)) {
                text.replace(at, 1, lineEnd);
            }
            WriteFile(file, text);
            char value[12];
            GetPrivateProfileString("s", c.key, "none", value, sizeof value, file.c_str());
            EXPECT_STREQ(value, c.value != nullptr ? c.value : "none");
            EXPECT_EQ(GetPrivateProfileInt("S", c.key, -1, file.c_str()), c.value != nullptr ? c.value[0] - '0' : -1);
            GuardedBuffer list(100, 2);
            const int16_t count = GetPrivateProfileString("S", nullptr, nullptr, list.data(), list.size(), file.c_str());
            EXPECT_EQ(list.bytes(c.list.size()), c.list);
            EXPECT_EQ(count, static_cast<int16_t>(c.list.size() - 1));
        }
    }
}

// Where a value ends is the line classifier's rule alone: the keyed reads of
// both interfaces and a write's condition give the value the classifier
// reads from the key's line, at its first CR or LF, or before a NUL.
TEST(GetPrivateProfileValue, EveryReadEndsAValueWhereTheClassifierDoes) {
    using namespace std::string_literals;
    const struct {
        const char* label;
        std::string line;  // the key line of k, after "[S]\n"
        std::string value;
    } cases[] = {
        {"LF", "k=abc\n", "abc"},
        {"CR LF", "k=abc\r\n", "abc"},
        {"a CR inside", "k=ab\rcd\n", "ab"},
        {"a NUL inside", "k=ab\0cd\n"s, "ab"},
        {"a NUL before the value, skipped as a blank", "k=\0cd\n"s, "cd"},
        {"a NUL after a CR", "k=ab\r\0\n"s, "ab"},
        {"bytes a read skips first", "k= \t\x01\x1f" "ab c\t\n", "ab c\t"},
        {"blanks before =", "k \t=  x=y\n", "x=y"},
        {"empty", "k=\r\n", ""},
        {"last line unended", "k=end", "end"},
    };
    TempDir dir;
    const std::string path = dir / "p.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string text = std::string("[S]\n").append(c.line);
        WriteFile(path, text);
        const char* const line = text.data() + 4;
        const profile::ProfileLine classified = profile::ClassifyProfileLine(line, text.data() + text.size());
        EXPECT_EQ(classified.ReadValue(), c.value);

        char buffer[32];
        EXPECT_EQ(GetPrivateProfileString("S", "k", "-", buffer, sizeof buffer, path.c_str()),
                  static_cast<int>(c.value.size()));
        EXPECT_EQ(std::string(buffer), c.value);
        EXPECT_EQ(GetPrivateProfileValue("S", "k", buffer, sizeof buffer, path.c_str()),
                  static_cast<int>(c.value.size()));
        EXPECT_EQ(std::string(buffer, c.value.size()), c.value);
        EXPECT_EQ(quarnel::Profile(path).Value("S", "k").value_or("(missing)"), c.value);
        EXPECT_EQ(quarnel::Profile::FromText(text).Value("S", "k").value_or("(missing)"), c.value);

        // The condition holds for that value and for no longer one.
        ProfileConditionalEdit edits[] = {{{"S", "k", "new"}, PROFILE_IF_VALUE, nullptr}};
        const std::string longer = std::string(c.value).append("x");
        edits[0].expected = longer.c_str();
        EXPECT_EQ(WritePrivateProfileEditsIf(edits, 1, path.c_str(), nullptr), PROFILE_EDITS_UNMET);
        edits[0].expected = c.value.c_str();
        EXPECT_EQ(WritePrivateProfileEditsIf(edits, 1, path.c_str(), nullptr), 0);
        EXPECT_EQ(GetPrivateProfileValue("S", "k", buffer, sizeof buffer, path.c_str()), 3);
    }
}

}  // namespace
