// Whole sections and batches: a section removed by WritePrivateProfileString
// with a null key and value, and WritePrivateProfileEdits, which makes several
// edits in one rewrite and leaves the file as the same edits made one by one
// would, or as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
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


// The file's identity: a rewrite gives the name a new file.
ino_t InodeOf(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(SectionRemoval, TakesTheHeaderLineAndItsLinesAndNothingElse) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string three = "[a]\nk=1\n; about b\n\n[b]\nx=1\n[c]\ny=2\n";
    const struct {
        const char* label;
        std::string before;
        const char* section;
        std::string after;
    } rows[] = {
        {"first", three, "a", "[b]\nx=1\n[c]\ny=2\n"},
        {"middle", three, "b", "[a]\nk=1\n; about b\n\n[c]\ny=2\n"},
        {"last", three, "c", "[a]\nk=1\n; about b\n\n[b]\nx=1\n"},
        {"names folded", three, "B", "[a]\nk=1\n; about b\n\n[c]\ny=2\n"},
        {"the only one", "[a]\nk=1\n", "a", ""},
        {"a comment in front stays", "; about a\n[a]\nk=1\n[b]\nx=1\n", "a", "; about a\n[b]\nx=1\n"},
        {"a key on the header line", "[a] k=1\nj=2\n[b]\nx=1\n", "a", "[b]\nx=1\n"},
        {"a header after the header on its line", "[a] [b]\nk=1\n[c]\ny=2\n", "a", "[c]\ny=2\n"},
        {"every section of the name", "[a]\nk=1\n[b]\nx=1\n[A]\nk=2\n\n[c]\ny=2\n[a]\nk=3\n", "a", "[b]\nx=1\n[c]\ny=2\n"},
        {"a longer name is another section", "[ab]\nk=1\n[a]\nx=1\n", "a", "[ab]\nk=1\n"},
        {"indentation of both headers", "  [a]\nk=1\n\t[b]\nx=1\n", "a", "\t[b]\nx=1\n"},
        {"an unended last line", "[a]\nk=1\n[b]\nx=1", "b", "[a]\nk=1\n"},
        {"before an unended last line", "[a]\nk=1\n[b]\nx=1", "a", "[b]\nx=1"},
        {"a header line without a line end", "[a]\nk=1\n[b]", "b", "[a]\nk=1\n"},
        {"byte order mark", bom + "[a]\nk=1\n[b]\nx=1\n", "a", bom + "[b]\nx=1\n"},
        {"end-of-file mark", "[a]\nk=1\n[b]\nx=1\n\x1a", "b", "[a]\nk=1\n\x1a"},
    };
    // Each row as written, with LF lines, and with CR LF lines.
    for (const bool crlf : {false, true}) {
        const auto lines = [crlf](const std::string& text) { return crlf ? testing_support::WithCrLf(text) : text; };
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.label) + (crlf ? ", CR LF" : ", LF"));
            TempDir dir;
            const std::string path = dir / "p.ini";
            WriteFile(path, lines(row.before));
            ErrorMessages messages;
            EXPECT_EQ(WritePrivateProfileString(row.section, nullptr, nullptr, path.c_str()), 1);
            EXPECT_EQ(ReadFile(path), lines(row.after));
            EXPECT_EQ(messages.only(), "");
            EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
            char value[8];
            EXPECT_EQ(GetPrivateProfileString(row.section, "k", "gone", value, sizeof value, path.c_str()), 4);
        }
    }
}

TEST(SectionRemoval, WritesNothingWithoutTheSectionAndRefusesAValue) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, "; [a]\r\n[ab]\r\nk=1\r\n");
    const ino_t before = InodeOf(path);
    for (const char* section : {"a", "zz"}) {
        EXPECT_EQ(WritePrivateProfileString(section, nullptr, nullptr, path.c_str()), 1) << section;
    }
    EXPECT_EQ(InodeOf(path), before);
    EXPECT_EQ(WritePrivateProfileString("a", nullptr, nullptr, (dir / "none.ini").c_str()), 1);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
    // A null key with a value, and names a file cannot carry, are refused.
    EXPECT_EQ(WritePrivateProfileString("ab", nullptr, "1", path.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileString("ab]", nullptr, nullptr, path.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileString("", nullptr, nullptr, path.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileString(nullptr, nullptr, nullptr, path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), "; [a]\r\n[ab]\r\nk=1\r\n");
}

// Runs `edits` as one batch on one copy of `before` and one by one on
// another: the two files must end byte for byte alike. Returns the batch's
// file.
std::string BatchAgainstOneByOne(const std::optional<std::string>& before, const std::vector<ProfileEdit>& edits) {
    TempDir dir;
    const std::string batch = dir / "batch.ini";
    const std::string single = dir / "single.ini";
    if (before) {
        WriteFile(batch, *before);
        WriteFile(single, *before);
    }
    EXPECT_EQ(WritePrivateProfileEdits(edits.data(), static_cast<int32_t>(edits.size()), batch.c_str()), 0);
    EXPECT_EQ(ProfileLastError(), nullptr);
    for (const ProfileEdit& edit : edits) {
        EXPECT_EQ(WritePrivateProfileString(edit.section, edit.key, edit.value, single.c_str()), 1);
    }
    EXPECT_EQ(ReadFile(batch), ReadFile(single));
    EXPECT_EQ(std::filesystem::exists(batch), std::filesystem::exists(single));
    return ReadFile(batch);
}

TEST(WritePrivateProfileEdits, LeavesTheFileAsTheEditsOneByOneWould) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* label;
        std::optional<std::string> before;
        std::vector<ProfileEdit> edits;
        std::string after;
    } cases[] = {
        {"set, add, remove, new section", kSample,
         {{"a", "k", "w"}, {"a", "new", "n"}, {"b", "x", nullptr}, {"c", "z", "9"}},
         "[a]\r\nk=w\r\nk2 = old\r\n\r\n   new = n\r\n[b]\r\n[c]\r\n   z = 9\r\n"},
        {"a new file gets both keys in one section", std::nullopt, {{"n", "k", "1"}, {"N", "j", "2"}},
         "[n]\r\n   k = 1\r\n   j = 2\r\n"},
        {"the same key twice: the last value", kSample, {{"a", "k", "1"}, {"a", "K", "2"}},
         "[a]\r\nk=2\r\nk2 = old\r\n\r\n[b]\r\nx=1\r\n"},
        {"a section removed, then written anew", kSample, {{"a", nullptr, nullptr}, {"a", "k", "1"}},
         "[b]\r\nx=1\r\n[a]\r\n   k = 1\r\n"},
        {"a key set, then its section removed", kSample, {{"a", "k", "w"}, {"a", nullptr, nullptr}}, "[b]\r\nx=1\r\n"},
        {"the last edit changes nothing", kSample, {{"b", "x", "2"}, {"zz", "k", nullptr}},
         "[a]\r\nk=v\r\nk2 = old\r\n\r\n[b]\r\nx=2\r\n"},
        {"LF lines, a byte order mark and an end-of-file mark", bom + "[a]\nk=1\n[b]\nx=1\x1a tail",
         {{"b", "y", "2"}, {"a", "k", nullptr}, {"c", "z", "3"}}, bom + "[a]\n[b]\nx=1\n   y = 2\n[c]\n   z = 3\n\x1a tail"},
        {"a last line without a line end", "[a]\r\nk=1", {{"a", "k", "22"}, {"a", "j", "3"}},
         "[a]\r\nk=22\r\n   j = 3\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(BatchAgainstOneByOne(c.before, c.edits), c.after);
    }
}

int SkippedFlush(int) { return 0; }

// Sections of many lines, the drawn keys among others: lines whose names
// begin as a key does, a key in a comment, indented, after blank lines, twice,
// a "[" inside a value, the text's last line without a line end; so that a
// key is found in the middle of the lines around it, and looked for again.
std::string LongSections() {
    std::string text;
    for (const char* section : {"a", "b", "c", "d e", "big"}) {
        text.append("[").append(section).append("]\r\n");
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            text.append("kk=").append(n).append("\r\n; k=commented\r\n\r\n  k2x = long\r\nkey").append(n).append("=v\r\n");
        }
        text.append("\tk = 1\r\nK2 = 2\r\nNoEq\r\nx=[not a header]\r\nj=3\r\nk=dup\r\nin ner=4\r\n\r\n; tail\r\n");
    }
    return text.append("x=unended");
}

// Thousands of edits of every kind, drawn from a fixed seed over a few
// sections and keys (names in other cases, a key's blanks at its end, a key
// in a section so long that its keys are looked up by index, new sections),
// made as one batch and one by one on files of every shape the reads know:
// both files must end byte for byte alike. Some of the shapes (a key on its
// header's line, a byte 26 in the text) are batched edit by edit.
TEST(WritePrivateProfileEdits, AThousandsLongBatchEndsAsTheEditsOneByOne) {
    // Flushes cost the disk's time and prove nothing here.
    ScopedHostCall fsyncCall("fsync", &SkippedFlush);
    const std::string bom = "\xEF\xBB\xBF";
    const std::optional<std::string> files[] = {
        kSample,
        std::nullopt,
        "",
        "\n",
        bom,
        bom + "; head\n\n[a] ; note\nk=1\n  K2 \t= two\nNoEq\n\n[broken\nx=9\n[A]\nk=dup\n\t[b]\nin ner = 3\n; end",
        "\r\n[b]\r\nx =\t\r\n[c]\r\nk=a\rb\r\n[a]\r\nk\r\n\x1a tail",
        "[big]\n" + std::string("key=0\n"),
        "[a] k=1\nj=2\n[b]\nx=1",
        "[a]\nk=\x1a" "1\n[b]\nx=1\n",
        LongSections(),
    };
    const char* const sections[] = {"a", "A", "b", "c", "big", "BIG", "d e", " s"};
    const char* const keys[] = {"k", "K", "k2", "k2 ", "K2\t", "x", "NoEq", "j", "in ner", "new"};
    const char* const values[] = {"", "v", "1", "two words", "x;y=z", "v  "};
    for (const auto& before : files) {
        SCOPED_TRACE(before ? testing::PrintToString(*before) : "a missing file");
        std::mt19937 random(26);
        std::vector<std::string> names;  // the drawn names, alive for the edits
        names.reserve(6000);
        std::vector<ProfileEdit> edits;
        // Thousands on the shape with most in it, fewer on each other one:
        // the edits one by one cost a rewrite each.
        const int count = before && before->find("[broken") != std::string::npos ? 2000 : 200;
        for (int i = 0; i < count; ++i) {
            const unsigned draw = random() % 100;
            const char* section = sections[random() % std::size(sections)];
            const char* key = keys[random() % std::size(keys)];
            const char* value = values[random() % std::size(values)];
            if (draw < 30) {
                // Many keys of one section, some of them set again.
                section = "big";
                key = names.emplace_back(std::string("key").append(std::to_string(random() % 150))).c_str();
            } else if (draw < 40) {
                // Appended, not added: g++ 12 takes "s" + ... for an
                // overlapping copy at -O3.
                section = names.emplace_back(std::string("s").append(std::to_string(random() % 60))).c_str();
            }
            if (draw % 10 == 7) {
                value = nullptr;
            } else if (draw == 99 || draw == 42) {
                key = nullptr;
                value = nullptr;
            }
            edits.push_back({section, key, value});
        }
        BatchAgainstOneByOne(before, edits);
    }
}

// A key found in a stretch of a section's lines far longer than a few, by
// the line search, then changed: its value replaced (after blanks, or none),
// an "=" given to a line without one, in each case of its name, and the
// line removed; the files must end alike.
TEST(WritePrivateProfileEdits, AKeyFoundInALongStretchOfLinesIsChangedAsOneByOne) {
    ScopedHostCall fsyncCall("fsync", &SkippedFlush);
    std::string text = "[head]\r\nh=1\r\n[big]\r\n";
    for (int i = 0; i < 120; ++i) {
        const std::string n = std::to_string(i);
        text.append(i % 3 == 0 ? "  " : "").append("key").append(n).append(i % 4 == 1 ? " =\t v" : "=v").append(n);
        text.append(i % 5 == 2 ? "\r\n; note\r\n" : "\r\n");
        if (i % 7 == 3) {
            text.append("bare").append(n).append("\r\n");
        }
    }
    text.append("[tail]\r\nt=1");
    const std::vector<ProfileEdit> edits = {
        {"big", "key60", "new"}, {"BIG", "KEY61", ""},    {"big", "bare52", "given"}, {"big", "key113", nullptr},
        {"big", "Key1", "x"},    {"big", "bare10", "y"},  {"big", "key119", "z"},     {"big", "key0", "first"},
        {"big", "nokey", "added"},
    };
    BatchAgainstOneByOne(text, edits);
}

TEST(WritePrivateProfileEdits, ChangesNothingWhenNothingChangesOrAnEditIsRefused) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, kSample);
    const ino_t before = InodeOf(path);
    const std::vector<ProfileEdit> nothing = {{"a", "zz", nullptr}, {"zz", nullptr, nullptr}, {"zz", "k", nullptr}};
    EXPECT_EQ(WritePrivateProfileEdits(nothing.data(), 3, path.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileEdits(nullptr, 0, path.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileEdits(nothing.data(), 3, (dir / "none.ini").c_str()), 0);
    EXPECT_EQ(InodeOf(path), before);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});

    // The first refused edit is named, by its place and by the refusal's
    // message, and none of the others is made.
    const char* const section = "Invalid section name!";
    const char* const key = "Invalid key name!";
    const struct {
        ProfileEdit refused;
        const char* message;
    } refusals[] = {
        {{"a", ";k", "1"}, key},      {{"a", "#k", "1"}, key},          {{"a", " k", "1"}, key},
        {{"a", "k=", "1"}, key},      {{"a", "[k", "1"}, key},          {{"a", "", "1"}, key},
        {{"a]", "k", "1"}, section},  {{"", "k", "1"}, section},        {{nullptr, "k", "1"}, section},
        {{"a", nullptr, "1"}, key},   {{"a", "k", "1\n[x]"}, "Invalid value!"}, {{"a\r", nullptr, nullptr}, section},
        {{"a", "k", " 1"}, "Invalid value!"},
    };
    for (const auto& r : refusals) {
        const std::vector<ProfileEdit> edits = {{"a", "k", "w"}, r.refused, {"c", "z", "9"}, {"a", ";", "x"}};
        ErrorMessages messages;
        EXPECT_EQ(WritePrivateProfileEdits(edits.data(), 4, path.c_str()), 2);
        EXPECT_EQ(messages.only(), r.message);
        ASSERT_NE(ProfileLastError(), nullptr);
        EXPECT_STREQ(ProfileLastError(), r.message);
    }
    EXPECT_EQ(WritePrivateProfileEdits(nothing.data(), -1, path.c_str()), -1);
    EXPECT_EQ(WritePrivateProfileEdits(nullptr, 1, path.c_str()), -1);
    EXPECT_EQ(ReadFile(path), kSample);
    EXPECT_EQ(InodeOf(path), before);
}

ssize_t NoSpace(int, const struct iovec*, int) {
    errno = ENOSPC;
    return -1;
}

// Image blocks the host grants before it refuses one.
int gBlocksLeft = 0;
void* CountedMalloc(std::size_t size) { return gBlocksLeft-- > 0 ? std::malloc(size) : nullptr; }

TEST(WritePrivateProfileEdits, AFailureLeavesTheFileAsItWas) {
    const std::vector<ProfileEdit> edits = {{"a", "k", "w"}, {"b", nullptr, nullptr}, {"c", "z", "9"}};
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, kSample);
    // The file's block is granted, the first edit's text is not.
    {
        ScopedHostCall mallocCall("malloc", &CountedMalloc);
        gBlocksLeft = 1;
        ErrorMessages messages;
        EXPECT_EQ(WritePrivateProfileEdits(edits.data(), 3, path.c_str()), -1);
        EXPECT_EQ(messages.only(), "Unable to malloc file IO buffer!");
    }
    {
        ScopedHostCall writevCall("writev", &NoSpace);
        ErrorMessages messages;
        EXPECT_EQ(WritePrivateProfileEdits(edits.data(), 3, path.c_str()), -1);
        EXPECT_EQ(messages.only(), "Error writeing to output file!");
    }
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(WritePrivateProfileEdits(edits.data(), 3, path.c_str()), -1);
    EXPECT_STREQ(ProfileLastError(), "can't open output file");
    EXPECT_EQ(WritePrivateProfileEdits(edits.data(), 3, (dir / "").c_str()), -1);
    EXPECT_STREQ(ProfileLastError(), "Invalid INI filename!");
    EXPECT_EQ(ReadFile(path), kSample);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"p.ini"});
}

// Bytes the host writes before the disk is full; then it refuses.
std::size_t gBytesLeft = 0;

ssize_t WritevUpTo(int fd, const struct iovec* pieces, int count) {
    std::vector<struct iovec> taken;
    for (int i = 0; i < count && gBytesLeft > 0; ++i) {
        const std::size_t length = std::min(pieces[i].iov_len, gBytesLeft);
        taken.push_back({pieces[i].iov_base, length});
        gBytesLeft -= length;
    }
    if (taken.empty()) {
        errno = ENOSPC;
        return -1;
    }
    return ::writev(fd, taken.data(), static_cast<int>(taken.size()));
}

// A batch's text goes to the file in pieces of its own, not in its last
// edit's steps: wherever the disk fills, the batch fails with the message
// that edit would pass, made alone on the text the others leave (a batch
// whose last edit changes nothing writes the whole text with the second).
TEST(WritePrivateProfileEdits, AWriteStoppedAnywherePassesTheLastEditsMessage) {
    ScopedHostCall fsyncCall("fsync", &SkippedFlush);
    const std::string lf = "[a]\nk=1\nbare\n[b]\nx=1\n\n[c]\ny=2";
    const struct {
        const char* label;
        std::string before;
        std::vector<ProfileEdit> edits;
    } cases[] = {
        {"value replaced", kSample, {{"b", "x", "2"}, {"a", "k", "w"}}},
        {"value replaced by nothing", kSample, {{"b", "x", "2"}, {"a", "k2", ""}}},
        {"the same key set twice", kSample, {{"a", "k", "w"}, {"a", "K", "longer"}}},
        {"a value for a key without =", lf, {{"c", "y", "3"}, {"a", "bare", "v"}}},
        {"a key added before another section", kSample, {{"b", "x", "2"}, {"a", "n", "1"}}},
        {"a key added to the last section", kSample, {{"a", "k", "w"}, {"b", "n", "1"}}},
        {"a key added after an unended last line", lf, {{"a", "k", "2"}, {"c", "z", "3"}}},
        {"a key added where the last section went", lf, {{"c", nullptr, nullptr}, {"b", "n", "1"}}},
        {"a new section", kSample, {{"a", "k", "w"}, {"c", "z", "9"}}},
        {"a key removed", kSample, {{"a", "k", "w"}, {"b", "x", nullptr}}},
        {"a section removed", kSample, {{"a", "k", "w"}, {"b", nullptr, nullptr}}},
        {"the last edit changes nothing", kSample, {{"a", "k", "w"}, {"zz", "k", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string single = dir / "single.ini";
        const std::string batch = dir / "batch.ini";
        WriteFile(single, c.before);
        for (std::size_t i = 0; i + 1 < c.edits.size(); ++i) {
            const ProfileEdit& edit = c.edits[i];
            ASSERT_EQ(WritePrivateProfileString(edit.section, edit.key, edit.value, single.c_str()), 1);
        }
        const std::string middle = ReadFile(single);
        const ProfileEdit& last = c.edits.back();
        ASSERT_EQ(WritePrivateProfileString(last.section, last.key, last.value, single.c_str()), 1);
        const std::size_t total = ReadFile(single).size();
        ScopedHostCall writevCall("writev", &WritevUpTo);
        for (std::size_t written = 0; written < total; ++written) {
            SCOPED_TRACE("stopped after " + std::to_string(written) + " bytes");
            WriteFile(single, middle);
            gBytesLeft = written;
            std::vector<std::string> expected;
            {
                ErrorMessages messages;
                static_cast<void>(WritePrivateProfileString(last.section, last.key, last.value, single.c_str()));
                expected = messages.all();
            }
            if (expected.empty()) {
                expected.emplace_back("Error writeing to output file!");
            }
            WriteFile(batch, c.before);
            gBytesLeft = written;
            ErrorMessages messages;
            const auto count = static_cast<int32_t>(c.edits.size());
            EXPECT_EQ(WritePrivateProfileEdits(c.edits.data(), count, batch.c_str()), -1);
            EXPECT_EQ(messages.all(), expected);
            EXPECT_EQ(ReadFile(batch), c.before);
        }
    }
}

}  // namespace
