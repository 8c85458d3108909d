// WritePrivateProfileString: the bytes each kind of change leaves in the
// file, the refusals, and what the replaced file keeps (mode, owner, links).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "test_support.h"

namespace {

using testing_support::DirectoryEntries;
using testing_support::ErrorMessages;
using testing_support::kSample;
using testing_support::ReadFile;
using testing_support::ScopedHostCall;
using testing_support::TempDir;
using testing_support::WriteFile;

// The six lines [a], k=v, k2 = old, an empty line, [b] and x=1.
const std::string kSampleLf = "[a]\nk=v\nk2 = old\n\n[b]\nx=1\n";

struct RewriteCase {
    const char* label;
    std::optional<std::string> before;  // nullopt: no such file
    const char* section;
    const char* key;
    const char* value;  // null: remove
    std::string after;
};

// Runs each case on a fresh p.ini and compares the file byte for byte; a
// value written must also read back, and nothing but the file may remain.
void ExpectRewrites(const RewriteCase* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const RewriteCase& c = cases[i];
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir / "p.ini";
        if (c.before) {
            WriteFile(path, *c.before);
        }
        ErrorMessages messages;
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, path.c_str()), 1);
        EXPECT_EQ(ReadFile(path), c.after);
        EXPECT_EQ(messages.only(), "");
        EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
        if (c.value != nullptr) {
            std::vector<char> buffer(8192);
            GetPrivateProfileString(c.section, c.key, "(none)", buffer.data(), static_cast<int16_t>(buffer.size()),
                                    path.c_str());
            EXPECT_STREQ(buffer.data(), c.value);
        }
    }
}

TEST(WritePrivateProfileString, RewritesTheSampleByteForByte) {
    const std::string eofMarked = "[a]\r\nk=v\r\n\x1a";
    const RewriteCase cases[] = {
        {"set", kSample, "a", "k", "w", "[a]\r\nk=w\r\nk2 = old\r\n\r\n[b]\r\nx=1\r\n"},
        {"set keeps blanks and the empty line", kSample, "a", "k2", "w", "[a]\r\nk=v\r\nk2 = w\r\n\r\n[b]\r\nx=1\r\n"},
        {"set in the last section", kSample, "b", "x", "2", "[a]\r\nk=v\r\nk2 = old\r\n\r\n[b]\r\nx=2\r\n"},
        {"set, key letters kept", kSample, "A", "K", "w", "[a]\r\nk=w\r\nk2 = old\r\n\r\n[b]\r\nx=1\r\n"},
        {"remove", kSample, "a", "k", nullptr, "[a]\r\nk2 = old\r\n\r\n[b]\r\nx=1\r\n"},
        {"remove leaves the empty line", kSample, "a", "k2", nullptr, "[a]\r\nk=v\r\n\r\n[b]\r\nx=1\r\n"},
        {"remove the last line", kSample, "b", "x", nullptr, "[a]\r\nk=v\r\nk2 = old\r\n\r\n[b]\r\n"},
        {"add", kSample, "a", "new", "n", "[a]\r\nk=v\r\nk2 = old\r\n\r\n   new = n\r\n[b]\r\nx=1\r\n"},
        {"add to the last section", kSample, "b", "new", "n", kSample + "   new = n\r\n"},
        {"new section", kSample, "c", "z", "9", kSample + "[c]\r\n   z = 9\r\n"},
        {"new file", std::nullopt, "c", "z", "9", "[c]\r\n   z = 9\r\n"},
        {"empty file", "", "c", "z", "9", "[c]\r\n   z = 9\r\n"},
        {"a longer key is another key", "[a]\r\nkk=1\r\nk=2\r\n", "a", "k", "w", "[a]\r\nkk=1\r\nk=w\r\n"},
        {"remark dropped", "[a]\r\nk=v ; c\r\nj=1\r\n", "a", "k", "w", "[a]\r\nk=w\r\nj=1\r\n"},
        {"old value empty", "[a]\r\nk=\r\nj=1\r\n", "a", "k", "w", "[a]\r\nk=w\r\nj=1\r\n"},
        {"new value empty", kSample, "a", "k", "", "[a]\r\nk=\r\nk2 = old\r\n\r\n[b]\r\nx=1\r\n"},
        {"TAB indentation goes with the line", "[a]\r\n\tk=v\r\nj=1\r\n", "a", "k", nullptr, "[a]\r\nj=1\r\n"},
        {"spaces go with the line", "[a]\r\n  k=v\r\nj=1\r\n", "a", "k", nullptr, "[a]\r\nj=1\r\n"},
        {"byte 26: new section", eofMarked, "c", "z", "9", "[a]\r\nk=v\r\n[c]\r\n   z = 9\r\n\x1a"},
        {"byte 26: add to the last section", eofMarked, "a", "n", "1", "[a]\r\nk=v\r\n   n = 1\r\n\x1a"},
        {"byte 26: kept at the end", "[a]\r\nk=v\r\n[b]\r\nx=1\r\n\x1a", "a", "k", "w",
         "[a]\r\nk=w\r\n[b]\r\nx=1\r\n\x1a"},
        {"LF only: set", kSampleLf, "a", "k", "w", "[a]\nk=w\nk2 = old\n\n[b]\nx=1\n"},
        {"LF only: remove", kSampleLf, "a", "k2", nullptr, "[a]\nk=v\n\n[b]\nx=1\n"},
        {"LF only: add", kSampleLf, "a", "n", "1", "[a]\nk=v\nk2 = old\n\n   n = 1\n[b]\nx=1\n"},
        {"LF only: new section", kSampleLf, "c", "z", "9", kSampleLf + "[c]\n   z = 9\n"},
    };
    ExpectRewrites(cases, std::size(cases));
}

TEST(WritePrivateProfileString, LosesNoLineAndTouchesNoOtherLine) {
    const std::string longName(300, 's');
    const std::string longValue(5000, 'v');
    const RewriteCase cases[] = {
        // A last line of one or two bytes after the changed line.
        {"tail of 1 byte", "[a]\nk=v\ny\n", "a", "k", "w", "[a]\nk=w\ny\n"},
        {"tail of 2 bytes", "[a]\r\nk=v\r\ny\r\n", "a", "k", "w", "[a]\r\nk=w\r\ny\r\n"},
        {"tail of 2 bytes after a removal", "[a]\r\nk=v\r\ny\r\n", "a", "k", nullptr, "[a]\r\ny\r\n"},
        // Text after the last line end, of 1 to 4 bytes (the loader writes
        // over up to three of them) and longer.
        {"after end, set", "[a]\r\nk=v\r\nt", "a", "k", "w", "[a]\r\nk=w\r\nt"},
        {"after end, set (2)", "[a]\r\nk=v\r\ntu", "a", "k", "w", "[a]\r\nk=w\r\ntu"},
        {"after end, set (3)", "[a]\r\nk=v\r\ntuv", "a", "k", "w", "[a]\r\nk=w\r\ntuv"},
        {"after end, set (4)", "[a]\r\nk=v\r\ntuvw", "a", "k", "w", "[a]\r\nk=w\r\ntuvw"},
        {"after end, in the tail", "[a]\r\nk=v\r\n[b]\r\nx=1\r\ny=2", "a", "k", "w", "[a]\r\nk=w\r\n[b]\r\nx=1\r\ny=2"},
        {"after end, remove", "[a]\r\nk=v\r\ny=2", "a", "k", nullptr, "[a]\r\ny=2"},
        {"after end, add", "[a]\r\nk=v\r\ny=2", "a", "n", "1", "[a]\r\nk=v\r\ny=2\r\n   n = 1\r\n"},
        {"after end, new section", "[a]\r\nk=v\r\ny=2", "c", "z", "9", "[a]\r\nk=v\r\ny=2\r\n[c]\r\n   z = 9\r\n"},
        // A section or key standing there is changed, not added again in
        // front of it, where it would hide what was written.
        {"after end: its key set", "[a]\r\nk=v", "a", "k", "w", "[a]\r\nk=w"},
        {"after end: its key without = set", "[a]\r\nk", "a", "k", "w", "[a]\r\nk=w"},
        {"after end: its key removed", "[a]\r\nj=1\r\nk=v", "a", "k", nullptr, "[a]\r\nj=1\r\n"},
        {"after end: its section gets the key", "[a]\r\nk=1\r\n[b]", "b", "x", "1", "[a]\r\nk=1\r\n[b]\r\n   x = 1\r\n"},
        {"after a byte 26", "[a]\r\nk=v\r\n\x1ay", "a", "k", "w", "[a]\r\nk=w\r\n\x1ay"},
        {"no line end at all", "y", "c", "z", "9", "y\r\n[c]\r\n   z = 9\r\n"},
        {"no line end at all (4)", "y=22", "c", "z", "9", "y=22\r\n[c]\r\n   z = 9\r\n"},
        {"only a line end", "\n", "c", "z", "9", "\n[c]\n   z = 9\n"},
        {"a line end, then text", "\ny", "c", "z", "9", "\ny\n[c]\n   z = 9\n"},
        // A key on its section's header line.
        {"header key removed", "[a] k=v\r\nj=1\r\n", "a", "k", nullptr, "[a]\r\nj=1\r\n"},
        {"header key removed, last line", "[a] k=v ; c\n", "a", "k", nullptr, "[a]\n"},
        {"header key TAB", "[a]\tk=v\r\nj=1\r\n", "a", "k", nullptr, "[a]\r\nj=1\r\n"},
        {"header key set", "[a] k=v\r\nj=1\r\n", "a", "k", "w", "[a] k=w\r\nj=1\r\n"},
        // A key line without "=": "=" value goes before its own line end.
        {"no = set", "[a]\r\nk\r\n\r\nj=1\r\n", "a", "k", "w", "[a]\r\nk=w\r\n\r\nj=1\r\n"},
        {"no = set, LF", "[a]\nk  \nj=1\n", "a", "k", "w", "[a]\nk  =w\nj=1\n"},
        {"text after the name: another key", "[a]\nk  ; note\nj=1\n", "a", "k", "w", "[a]\nk  ; note\nj=1\n   k = w\n"},
        {"no = set, last line", "[a]\r\nk\r\n", "a", "k", "w", "[a]\r\nk=w\r\n"},
        {"no = removed", "[a]\r\nk\r\n\r\nj=1\r\n", "a", "k", nullptr, "[a]\r\n\r\nj=1\r\n"},
        {"no = removed, last line", "[a]\r\nj=1\r\n k\r\n", "a", "k", nullptr, "[a]\r\nj=1\r\n"},
        {"no = on the header line", "[a] k\r\nj=1\r\n", "a", "k", nullptr, "[a]\r\nj=1\r\n"},
        {"no = on the header line, set", "[a] k\r\nj=1\r\n", "a", "k", "w", "[a] k=w\r\nj=1\r\n"},
        // No fixed line buffer.
        {"long names", std::nullopt, longName.c_str(), longName.c_str(), longValue.c_str(),
         "[" + longName + "]\r\n   " + longName + " = " + longValue + "\r\n"},
        {"long value", kSample, "a", "k", longValue.c_str(), "[a]\r\nk=" + longValue + "\r\nk2 = old\r\n\r\n[b]\r\nx=1\r\n"},
    };
    ExpectRewrites(cases, std::size(cases));
}

// The file's line end written as "$", so that each row runs on a file of CR
// LF lines and on one of LF lines.
std::string WithLineEnd(std::string text, const std::string& lineEnd) {
    for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + lineEnd.size())) {
        text.replace(at, 1, lineEnd);
    }
    return text;
}

// A key is its line's whole name, and a rewrite changes only the line it
// names: its neighbours keep every byte, composed lines end as the file's
// lines do, and the last line counts without a line end.
TEST(WritePrivateProfileString, ChangesOnlyWhatItNamesWhateverTheLineEnd) {
    const char* const bom = "\xEF\xBB\xBF";
    const struct {
        const char* label;
        std::string before;
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } rows[] = {
        // A key that begins another key's name is not that key, in either order.
        {"prefix first: set", "[a]$kk=1$k=2$", "a", "k", "w", "[a]$kk=1$k=w$"},
        {"prefix first: set the longer", "[a]$kk=1$k=2$", "a", "kk", "w", "[a]$kk=w$k=2$"},
        {"prefix first: remove", "[a]$kk=1$k=2$", "a", "k", nullptr, "[a]$kk=1$"},
        {"prefix last: set", "[a]$k=1$kk=2$", "a", "k", "w", "[a]$k=w$kk=2$"},
        {"prefix last: set the longer", "[a]$k=1$kk=2$", "a", "kk", "w", "[a]$k=1$kk=w$"},
        {"prefix last: remove the longer", "[a]$k=1$kk=2$", "a", "kk", nullptr, "[a]$k=1$"},
        {"only a longer name there", "[a]$NFSX=1$", "a", "NFS", "2", "[a]$NFSX=1$   NFS = 2$"},
        {"blanks between name and =", "[a]$k \t= 1$", "a", "k", "w", "[a]$k \t= w$"},
        {"other text after the name", "[a]$k x=1$", "a", "k", "w", "[a]$k x=1$   k = w$"},
        // Empty lines, comments and TABs next to the key's line stay.
        {"set keeps the empty line", "[a]$k=1$$; about j$j=2$", "a", "k", "w", "[a]$k=w$$; about j$j=2$"},
        {"remove keeps the empty line", "[a]$k=1$$; about j$j=2$", "a", "k", nullptr, "[a]$$; about j$j=2$"},
        {"set keeps the next line's TAB", "[a]$k=1$\tj=2$", "a", "k", "w", "[a]$k=w$\tj=2$"},
        {"remove keeps the next line's TAB", "[a]$k=1$\tj=2$", "a", "k", nullptr, "[a]$\tj=2$"},
        {"remove takes the line's own indentation", "[a]$ \tk=1$j=2$", "a", "k", nullptr, "[a]$j=2$"},
        {"no = set keeps the next empty line", "[a]$k$$j=1$", "a", "k", "w", "[a]$k=w$$j=1$"},
        // A new key goes in at the start of the next header's line.
        {"new key before an indented header", "[a]$k=1$$  [b]$x=1$", "a", "n", "1", "[a]$k=1$$   n = 1$  [b]$x=1$"},
        {"new key before an unended header line", "[a]$k=1$[b]", "a", "n", "1", "[a]$k=1$   n = 1$[b]"},
        {"new key after an unended last line", "[a]$k=1", "a", "n", "1", "[a]$k=1$   n = 1$"},
        // A new section follows the last line end.
        {"new section after an ended last line", "[a]$k=1$", "c", "z", "9", "[a]$k=1$[c]$   z = 9$"},
        {"new section after an unended last line", "[a]$k=1", "c", "z", "9", "[a]$k=1$[c]$   z = 9$"},
        // A key on the last line, without a line end: none is added.
        {"unended last line: set", "[a]$k=1", "a", "k", "w", "[a]$k=w"},
        {"unended last line: set without =", "[a]$k", "a", "k", "w", "[a]$k=w"},
        {"unended last line: remove", "[a]$j=2$k=1", "a", "k", nullptr, "[a]$j=2$"},
        // A byte order mark stays in front of the first header.
        {"byte order mark: set", bom + std::string("[a]$k=1$"), "a", "k", "w", bom + std::string("[a]$k=w$")},
        {"byte order mark: add", bom + std::string("[a]$k=1$"), "a", "n", "1", bom + std::string("[a]$k=1$   n = 1$")},
        {"byte order mark: remove", bom + std::string("[a]$k=1$"), "a", "k", nullptr, bom + std::string("[a]$")},
        {"byte order mark: new section", bom + std::string("[a]$k=1$"), "c", "z", "9",
         bom + std::string("[a]$k=1$[c]$   z = 9$")},
        // A value holding a byte 26 on the last line: the line gets a line
        // end, or that 26 would end the text there.
        {"byte 26 in a value on an unended last line", "[a]$k=1", "a", "k", "x\x1ay", "[a]$k=x\x1ay$"},
    };
    for (const char* lineEnd : {"\r\n", "\n"}) {
        SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF");
        std::vector<std::string> befores, afters;
        std::vector<RewriteCase> cases;
        for (const auto& row : rows) {
            befores.push_back(WithLineEnd(row.before, lineEnd));
            afters.push_back(WithLineEnd(row.after, lineEnd));
        }
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            cases.push_back({rows[i].label, befores[i], rows[i].section, rows[i].key, rows[i].value, afters[i]});
        }
        ExpectRewrites(cases.data(), cases.size());
    }
}

TEST(WritePrivateProfileString, ComposesLinesAsTheFileEndsItsFirstLine) {
    const RewriteCase cases[] = {
        {"CR LF first, LF later", "[a]\r\nk=1\nj=2\n", "a", "n", "1", "[a]\r\nk=1\nj=2\n   n = 1\r\n"},
        {"LF first, CR LF later", "[a]\nk=1\r\n", "a", "n", "1", "[a]\nk=1\r\n   n = 1\n"},
        {"LF first: new section", "[a]\nk=1\r\n", "c", "z", "9", "[a]\nk=1\r\n[c]\n   z = 9\n"},
        {"no line end: CR LF", "[a] k=1", "c", "z", "9", "[a] k=1\r\n[c]\r\n   z = 9\r\n"},
        {"only a byte order mark", "\xEF\xBB\xBF", "c", "z", "9", "\xEF\xBB\xBF[c]\r\n   z = 9\r\n"},
        {"a lone CR stays after the value", "[a]\r\nk=v\rjunk\r\n", "a", "k", "w", "[a]\r\nk=w\rjunk\r\n"},
        {"byte 26 in a value before the file's own mark", "[a]\r\nk=1\x1a", "a", "k", "x\x1ay",
         "[a]\r\nk=x\x1ay\x1a"},
        {"the mark and what follows it stay", "[a]\r\nk=1\r\n\x1a[b] x", "a", "k", nullptr, "[a]\r\n\x1a[b] x"},
    };
    ExpectRewrites(cases, std::size(cases));
}

TEST(WritePrivateProfileString, RefusesWhatItCannotWriteAsGiven) {
    struct {
        const char* label;
        const char* section;
        const char* key;
        const char* value;
        int result;
        const char* message;
    } cases[] = {
        {"null section", nullptr, "k", "w", 0, "Invalid section name!"},
        {"null key", "a", nullptr, "w", 0, "Invalid key name!"},
        {"CR in section", "a\r", "k", "w", 0, "Invalid section name!"},
        {"LF in section", "c\n[d", "k", "w", 0, "Invalid section name!"},
        {"LF in key", "a", "k\nj", "w", 0, "Invalid key name!"},
        {"CR LF in value", "a", "k", "w\r\n[c]", 0, "Invalid value!"},
        {"CR in a removal's key", "a", "k\r", nullptr, 0, "Invalid key name!"},
        // Names a file cannot carry: they would not read back as written.
        {"empty key", "a", "", "w", 0, "Invalid key name!"},
        {"key beginning with a space", "a", " lead", "w", 0, "Invalid key name!"},
        {"key beginning with a TAB", "a", "\tk", "w", 0, "Invalid key name!"},
        {"key beginning with a VT", "a", "\vk", "w", 0, "Invalid key name!"},
        {"key beginning with ;", "a", ";c", "w", 0, "Invalid key name!"},
        {"key beginning with #", "a", "#c", "w", 0, "Invalid key name!"},
        {"key beginning with [", "a", "[k", "w", 0, "Invalid key name!"},
        {"key holding =", "a", "a=b", "w", 0, "Invalid key name!"},
        {"key holding = first", "a", "=b", "w", 0, "Invalid key name!"},
        {"empty section", "", "k", "w", 0, "Invalid section name!"},
        {"section holding ]", "A]B", "k", "w", 0, "Invalid section name!"},
        {"section ending with ]", "a]", "k", "w", 0, "Invalid section name!"},
        {"value beginning with a space", "a", "k", " w", 0, "Invalid value!"},
        {"value beginning with a TAB", "a", "k", "\tw", 0, "Invalid value!"},
        {"value beginning with byte 1", "a", "k", "\x01w", 0, "Invalid value!"},
        {"removal of a key beginning with ;", "a", ";k", nullptr, 0, "Invalid key name!"},
        {"removal from a section holding ]", "a]", "k", nullptr, 0, "Invalid section name!"},
        {"nothing to remove: key", "a", "zz", nullptr, 1, ""},
        {"nothing to remove: section", "zz", "k", nullptr, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir / "p.ini";
        WriteFile(path, kSample);
        ErrorMessages messages;
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, path.c_str()), c.result);
        EXPECT_EQ(ReadFile(path), kSample);
        EXPECT_EQ(messages.only(), c.message);
        // A refusal is told from success and from a failure of the file.
        EXPECT_STREQ(ProfileLastError() != nullptr ? ProfileLastError() : "", c.message);
        EXPECT_EQ(ProfileLastHostError(), 0);
        EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
    }
    TempDir dir;
    ErrorMessages messages;
    // A removal from a missing file creates nothing.
    EXPECT_EQ(WritePrivateProfileString("a", "k", nullptr, (dir / "p.ini").c_str()), 1);
    EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
    // Names the loader refuses.
    EXPECT_EQ(WritePrivateProfileString("a", "k", "w", (dir / "").c_str()), 0);
    EXPECT_EQ(messages.only(), "Invalid INI filename!");
    EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
}

int RefuseWriteAccess(int dir, const char* name, int mode, int flags) {
    if (mode & W_OK) {
        errno = EACCES;
        return -1;
    }
    return ::faccessat(dir, name, mode, flags);
}

// A write to a file of `mode` is refused for the host's reason EACCES, and
// the file stays as it was, its bits too, with nothing left beside it.
void ExpectRefusedAndLeftAlone(mode_t mode) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, kSample);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ErrorMessages messages;
    EXPECT_EQ(WritePrivateProfileString("a", "k", "w", path.c_str()), 0);
    EXPECT_EQ(messages.only(), "can't open output file");
    EXPECT_EQ(ProfileLastHostError(), EACCES);
    EXPECT_EQ(ReadFile(path), kSample);
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
}

TEST(WritePrivateProfileString, LeavesReadOnlyFilesAlone) {
    {
        SCOPED_TRACE("read-only for all");
        ExpectRefusedAndLeftAlone(0444);
    }
    {
        SCOPED_TRACE("caller may not write");
        ScopedHostCall faccessatCall("faccessat", &RefuseWriteAccess);
        ExpectRefusedAndLeftAlone(0644);
    }
    // Something that is not a file cannot be replaced by one.
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "p.ini").c_str(), 0755), 0);
    ErrorMessages messages;
    EXPECT_EQ(WritePrivateProfileString("a", "k", "w", (dir / "p.ini").c_str()), 0);
    EXPECT_EQ(messages.only(), "can't open output file");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "p.ini"));
}

// A file without any permission bit is read-only even for the superuser,
// who could open it. Only the superuser can show that: anyone else cannot
// open the file at all, nor read it back.
TEST(WritePrivateProfileString, LeavesAFileWithoutPermissionBitsAloneEvenForTheSuperuser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser, who alone may open a file of mode 0000";
    }
    ExpectRefusedAndLeftAlone(0000);
}

// As the superuser every file is writable; an ordinary user, in a writable
// directory, must still not replace someone else's file it may not write.
TEST(WritePrivateProfileString, AnotherUsersFileIsRefusedWhereARenameWouldSucceed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser to act as another user";
    }
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, kSample);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(WritePrivateProfileString("a", "k", "w", path.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(path), kSample);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
}

// The process's umask for one scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

mode_t ModeOf(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

// Rewrites `path` and returns its permission bits afterwards, or 07777 when
// the rewrite failed.
mode_t ModeAfterRewrite(const std::string& path, mode_t mode) {
    WriteFile(path, kSample);
    if (::chmod(path.c_str(), mode) != 0) return 07777;
    ScopedUmask umask(077);
    return WritePrivateProfileString("a", "k", "w", path.c_str()) == 1 ? ModeOf(path) : 07777;
}

TEST(WritePrivateProfileString, KeepsPermissionsAndGivesANewFileTheUmasksBits) {
    for (const mode_t mode : {0600, 0640, 0664}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        EXPECT_EQ(ModeAfterRewrite(dir / "p.ini", mode), mode);
    }
    for (const mode_t mask : {022, 027, 077}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        ScopedUmask umask(mask);
        EXPECT_EQ(WritePrivateProfileString("a", "k", "w", (dir / "p.ini").c_str()), 1);
        EXPECT_EQ(ModeOf(dir / "p.ini"), 0666 & ~mask);
    }
}

// Bits that leave the owner no read permission: the writer reads the file
// through its lock, which only the superuser may then open.
TEST(WritePrivateProfileString, KeepsPermissionsTheOwnerCannotReadByWhenRunAsRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser to read a file whose owner may not (mode 0246)";
    }
    TempDir dir;
    EXPECT_EQ(ModeAfterRewrite(dir / "p.ini", 0246), 0246u);
}

// The value of the extended attribute `name` of `path`, or "<none>".
std::string AttributeOf(const std::string& path, const char* name) {
    char value[256];
    const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(length));
}

// An access control list giving user 4321 read access, in the host's
// stored form: version 2, then (tag, permissions, id) entries by tag.
std::string AccessControlList() {
    const struct {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    } entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 4, 4321}, {0x04, 4, 0xFFFFFFFF}, {0x10, 4, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}};
    std::string list("\x02\x00\x00\x00", 4);
    list.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return list;
}

int gSetError = 0;
int RefusedSet(int, const char*, const void*, std::size_t, int) {
    errno = gSetError;
    return -1;
}

// The replacement is the same file to its users: its access control list and
// other extended attributes come along where the process may set them.
TEST(WritePrivateProfileString, KeepsExtendedAttributes) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    const std::string acl = AccessControlList();
    const auto prepare = [&] {
        WriteFile(path, kSample);
        return ::setxattr(path.c_str(), "user.quarnel", "kept", 4, 0) == 0 &&
               ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    };
    if (!prepare()) {
        GTEST_SKIP() << "the file system keeps no extended attributes here";
    }
    const std::string aclBefore = AttributeOf(path, "system.posix_acl_access");
    ASSERT_EQ(WritePrivateProfileString("a", "k", "w", path.c_str()), 1);
    EXPECT_EQ(AttributeOf(path, "user.quarnel"), "kept");
    EXPECT_EQ(AttributeOf(path, "system.posix_acl_access"), aclBefore);
    EXPECT_EQ(ModeOf(path), 0644);

    // Where the process may not set one, it is passed over; any other
    // failure to set it fails the rewrite, leaving the file as it was.
    for (const int error : {EPERM, ENOTSUP, ENOSPC}) {
        SCOPED_TRACE(error);
        ASSERT_TRUE(prepare());
        ScopedHostCall fsetxattrCall("fsetxattr", &RefusedSet);
        gSetError = error;
        const bool passedOver = error != ENOSPC;
        EXPECT_EQ(WritePrivateProfileString("a", "k", "w", path.c_str()), passedOver ? 1 : 0);
        EXPECT_EQ(ReadFile(path) == kSample, !passedOver);
        EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
    }
}

// The owner and the group are each carried over, also where only one of
// them differs from what a file the process creates gets.
TEST(WritePrivateProfileString, KeepsAnotherUsersOwnershipWhenRunAsRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser may give a file to another user";
    }
    const struct {
        uid_t owner;
        gid_t group;
    } cases[] = {{4321, 4322}, {::geteuid(), 4322}, {4321, ::getegid()}};
    for (const auto& c : cases) {
        SCOPED_TRACE("owner " + std::to_string(c.owner) + ", group " + std::to_string(c.group));
        TempDir dir;
        const std::string path = dir / "p.ini";
        WriteFile(path, kSample);
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        EXPECT_EQ(WritePrivateProfileString("a", "k", "w", path.c_str()), 1);
        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_gid, c.group);
        EXPECT_EQ(ReadFile(path), "[a]\r\nk=w\r\nk2 = old\r\n\r\n[b]\r\nx=1\r\n");
    }
}

TEST(WritePrivateProfileString, ASymbolicLinkStaysALink) {
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directory(dir / "real");
    fs::create_directory(dir / "links");
    WriteFile(dir / "real/p.ini", kSample);
    fs::create_symlink("../real/p.ini", dir / "links/first.ini");
    fs::create_symlink(dir / "links/first.ini", dir / "second.ini");  // a chain
    fs::create_symlink("real/new.ini", dir / "dangling.ini");

    EXPECT_EQ(WritePrivateProfileString("a", "k", "w", (dir / "second.ini").c_str()), 1);
    EXPECT_TRUE(fs::is_symlink(dir / "second.ini"));
    EXPECT_TRUE(fs::is_symlink(dir / "links/first.ini"));
    EXPECT_EQ(ReadFile(dir / "real/p.ini"), "[a]\r\nk=w\r\nk2 = old\r\n\r\n[b]\r\nx=1\r\n");

    // A link to a file not there yet: the file is created where it points.
    EXPECT_EQ(WritePrivateProfileString("c", "z", "9", (dir / "dangling.ini").c_str()), 1);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.ini"));
    EXPECT_EQ(ReadFile(dir / "real/new.ini"), "[c]\r\n   z = 9\r\n");

    EXPECT_EQ(DirectoryEntries(dir / "real"), (std::set<std::string>{"p.ini", "new.ini"}));
    EXPECT_EQ(DirectoryEntries(dir / "links"), std::set<std::string>{"first.ini"});

    // A loop of links names no file that could be written.
    fs::create_symlink("loop.ini", dir / "loop.ini");
    ErrorMessages messages;
    EXPECT_EQ(WritePrivateProfileString("c", "z", "9", (dir / "loop.ini").c_str()), 0);
    EXPECT_EQ(messages.only(), "can't open output file");
}

TEST(WritePrivateProfileString, WritesThroughDosPaths) {
    TempDir dir;
    testing_support::ScopedEnv drive("QUARNEL_DRIVE_D", dir.path());
    testing_support::ScopedEnv etc("ETC", "D:\\NET");
    std::filesystem::create_directory(dir / "Net");
    WriteFile(dir / "Net/ORVANE.INI", kSample);
    // Found by case, written in place: no second file beside it.
    EXPECT_EQ(WritePrivateProfileString("Version", "NFS", "2.1.0.1", "orvane.ini"), 1);
    EXPECT_EQ(ReadFile(dir / "Net/ORVANE.INI"),
              "[a]\r\nk=v\r\nk2 = old\r\n\r\n[b]\r\nx=1\r\n[Version]\r\n   NFS = 2.1.0.1\r\n");
    EXPECT_EQ(DirectoryEntries(dir / "Net"), std::set<std::string>{"ORVANE.INI"});
}

}  // namespace
