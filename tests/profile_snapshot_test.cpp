// The whole file at once: Profile::Snapshot and WalkPrivateProfile against
// what keyed reads give, and the checker (Profile::Findings,
// CheckPrivateProfile), a small file for each of its findings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "profile/profile.h"
#include "profile/profile.hpp"
#include "test_support.h"

namespace {

using quarnel::Entry;
using quarnel::FindingKind;
using quarnel::Missing;
using quarnel::Profile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Every way a line can stand that changes what a read sees: duplicates,
// lines before the first header, a key on a header's line, a header no read
// finds, CR LF and a last line without one, an end-of-file mark, a NUL.
constexpr char kMixedText[] =
    "\xEF\xBB\xBF"
    "orphan=1\r\n"
    "[App]  Inline = first \r\n"
    "Name = demo \r\n"
    "; Name=comment\r\n"
    "NoEquals\r\n"
    "=nameless\r\n"
    "name=second\r\n"
    "Cut=a\rb\r\n"
    "Nul=x\0y\r\n"
    "[]\r\n"
    "hidden=1\r\n"
    "[open\r\n"
    "hidden=2\r\n"
    "[Other][junk]\r\n"
    "hidden=3\r\n"
    "[app]\r\n"
    "Name=again\r\n"
    "Extra=1\r\n"
    "[Last]\r\n"
    "k=v\r\n"
    "\x1A[Mark] after=1";
const std::string kMixed(kMixedText, sizeof kMixedText - 1);

// A section with texts of its own, for the expected sections and those the
// walk visits; Owned copies a snapshot's views into them.
struct OwnedSection {
    std::string name;
    std::vector<Entry> entries;

    friend bool operator==(const OwnedSection&, const OwnedSection&) = default;
};

std::vector<OwnedSection> Owned(const quarnel::ProfileSnapshot& snapshot) {
    std::vector<OwnedSection> sections;
    for (const quarnel::SectionSnapshot& section : snapshot) {
        sections.push_back({std::string(section.name), {}});
        for (const quarnel::EntryView& entry : section.entries) {
            sections.back().entries.push_back({std::string(entry.key), std::string(entry.value)});
        }
    }
    return sections;
}

const std::vector<OwnedSection> kMixedSnapshot = {
    {"App", {{"Inline", "first "}, {"Name", "demo "}, {"name", "second"}, {"Cut", "a"}, {"Nul", "x"}}},
    {"Other", {}},
    {"app", {{"Name", "again"}, {"Extra", "1"}}},
    {"Last", {{"k", "v"}}},
};

TEST(ProfileSnapshot, HoldsEverySectionAndKeyLineAsReadsTakeThem) {
    const Profile profile = Profile::FromText(kMixed, "mixed.ini");
    const quarnel::Lookup<quarnel::ProfileSnapshot> snapshot = profile.Snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(Owned(*snapshot), kMixedSnapshot);

    // Where a keyed read names a line, it gives that line's value: the first
    // section of a name, the first line of a key (a-z folded).
    const auto folded = [](std::string_view view) {
        std::string name(view);
        for (char& c : name) {
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        return name;
    };
    std::vector<std::string> sectionsSeen;
    int compared = 0;
    for (const quarnel::SectionSnapshot& section : *snapshot) {
        const bool firstSection = std::find(sectionsSeen.begin(), sectionsSeen.end(), folded(section.name)) == sectionsSeen.end();
        sectionsSeen.push_back(folded(section.name));
        std::vector<std::string> keysSeen;
        for (const quarnel::EntryView& entry : section.entries) {
            const bool firstKey = std::find(keysSeen.begin(), keysSeen.end(), folded(entry.key)) == keysSeen.end();
            keysSeen.push_back(folded(entry.key));
            if (firstSection && firstKey) {
                SCOPED_TRACE(std::string(section.name).append(" ").append(entry.key));
                EXPECT_EQ(profile.Value(section.name, entry.key).value_or("(missing)"), entry.value);
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 5);
    // Sections() and the snapshot name the same sections, duplicates kept.
    std::vector<std::string> names;
    for (const quarnel::SectionSnapshot& section : *snapshot) {
        names.emplace_back(section.name);
    }
    EXPECT_EQ(*profile.Sections(), names);
    // The first section of each name reads as Section() gives it.
    EXPECT_EQ(*profile.Section("App"), (std::vector<Entry>{{"Inline", "first "}, {"Name", "demo "}, {"Cut", "a"}, {"Nul", "x"}}));
    EXPECT_EQ(profile.Value("app", "Extra").missing(), Missing::kKey);
}

// The views point into the snapshot's own text, which a move hands on: a
// text short enough to stand inside a string object included.
TEST(ProfileSnapshot, ViewsOutliveTheProfileAndAMove) {
    quarnel::Lookup<quarnel::ProfileSnapshot> snapshot = Profile::FromText("[S]\nk=v\n").Snapshot();
    ASSERT_TRUE(snapshot);
    const quarnel::ProfileSnapshot moved = std::move(*snapshot);
    EXPECT_EQ(Owned(moved), (std::vector<OwnedSection>{{"S", {{"k", "v"}}}}));
}

TEST(ProfileSnapshot, EmptyFilesAndMissingOnes) {
    TempDir dir;
    EXPECT_EQ(Profile(dir / "none.ini").Snapshot().missing(), Missing::kFile);
    EXPECT_EQ(Profile(dir / "none.ini").Findings().missing(), Missing::kFile);
    for (const char* text : {"", "k=1\n; only a comment\n"}) {
        const auto snapshot = Profile::FromText(text).Snapshot();
        ASSERT_TRUE(snapshot);
        EXPECT_TRUE(snapshot->empty());
    }
}

// The C walk: the same sections and entries, from a file, in the same order;
// a visit that returns nonzero stops it.
struct Walked {
    std::vector<OwnedSection> sections;
    int stopAfter = -1;  // visits, or -1 for all
    int visits = 0;
};

int Visit(const char* section, const char* key, const char* value, void* context) {
    auto& walked = *static_cast<Walked*>(context);
    if (key == nullptr) {
        walked.sections.push_back({section, {}});
    } else {
        EXPECT_EQ(walked.sections.back().name, section);
        walked.sections.back().entries.push_back({key, value});
    }
    return ++walked.visits == walked.stopAfter ? 1 : 0;
}

TEST(WalkPrivateProfile, VisitsWhatTheSnapshotHolds) {
    TempDir dir;
    const std::string path = dir / "mixed.ini";
    WriteFile(path, kMixed);
    Walked all;
    EXPECT_EQ(WalkPrivateProfile(Visit, &all, path.c_str()), 4);
    EXPECT_EQ(all.sections, kMixedSnapshot);
    EXPECT_EQ(ProfileLastError(), nullptr);

    Walked stopped;
    stopped.stopAfter = 3;  // [App], Inline, Name
    EXPECT_EQ(WalkPrivateProfile(Visit, &stopped, path.c_str()), 1);
    EXPECT_EQ(stopped.visits, 3);

    Walked none;
    EXPECT_EQ(WalkPrivateProfile(Visit, &none, (dir / "none.ini").c_str()), 0);
    EXPECT_EQ(WalkPrivateProfile(nullptr, nullptr, path.c_str()), 0);
    // A name the library refuses: a failure, not an empty profile.
    EXPECT_EQ(WalkPrivateProfile(Visit, &none, "conf/"), -1);
    EXPECT_NE(ProfileLastError(), nullptr);
    EXPECT_EQ(none.visits, 0);
}

// Each finding on the smallest file that shows it, and files that have none.
TEST(ProfileCheck, FindsEachKindOnItsLine) {
    using Found = std::vector<std::pair<std::size_t, FindingKind>>;
    const struct {
        const char* label;
        std::string text;
        Found found;
    } cases[] = {
        {"clean: comments, blanks, spaced keys, empty values, CR LF, a mark",
         "\xEF\xBB\xBF; top\r\n[S] ; note\r\n  Key = v a l \r\nempty=\r\n\r\n[T]\r\nk=\t1\r\n\x1A", {}},
        {"a key before the first section", "k=1\n[S]\n", {{1, FindingKind::kBeforeFirstSection}}},
        {"no = on a key line", "[S]\nflag\n", {{2, FindingKind::kNoEquals}}},
        {"a line beginning with =", "[S]\n = 1\n", {{2, FindingKind::kNoKeyName}}},
        {"text after a header", "[S] k=1\n[T]x\n[U][V]\n",
         {{1, FindingKind::kTextAfterHeader}, {2, FindingKind::kTextAfterHeader}, {3, FindingKind::kTextAfterHeader}}},
        {"a header without ]", "[S\nk=1\n", {{1, FindingKind::kUnclosedHeader}}},
        {"a section again, a-z folded", "[S]\n[T]\n[s]\n", {{3, FindingKind::kDuplicateSection}}},
        {"a key again in one section, not across sections", "[S]\nk=1\nK=2\n[T]\nk=3\n",
         {{3, FindingKind::kDuplicateKey}}},
        {"a key without = hides its later line", "[S]\nk\nk=1\n", {{2, FindingKind::kNoEquals}, {3, FindingKind::kDuplicateKey}}},
        {"an empty section name", "[]\n", {{1, FindingKind::kRefusedName}}},
        {"a control byte before a value", "[S]\nk=\x01v\n", {{2, FindingKind::kValueNotAsWritten}}},
        {"text after a CR in a value", "[S]\nk=a\rb\r\n", {{2, FindingKind::kValueNotAsWritten}}},
        {"a NUL in a value", std::string("[S]\nk=a\0b\n", 10), {{2, FindingKind::kNulByte}}},
        {"a NUL in a key's name", std::string("[S]\nk\0=1\n", 9), {{2, FindingKind::kNulByte}}},
        {"UTF-16, little end first", std::string("\xFF\xFE[\0S\0]\0\n\0", 10), {{1, FindingKind::kUtf16ByteOrderMark}}},
        {"UTF-16, big end first", std::string("\xFE\xFF\0[\0S\0]\0\n", 10), {{1, FindingKind::kUtf16ByteOrderMark}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto findings = Profile::FromText(c.text).Findings();
        ASSERT_TRUE(findings);
        Found found;
        for (const quarnel::Finding& finding : *findings) {
            found.emplace_back(finding.line, finding.kind);
            EXPECT_FALSE(finding.what.empty());
        }
        EXPECT_EQ(found, c.found);
    }
}

TEST(ProfileCheck, TellsWhatAndWhereInWords) {
    const auto findings = Profile::FromText("[S]\nPort=1\nport=2\n[]\n").Findings();
    ASSERT_TRUE(findings);
    ASSERT_EQ(findings->size(), 2U);
    EXPECT_EQ((*findings)[0].what, "key \"port\" again in section \"S\", first on line 2, which reads take alone");
    EXPECT_EQ((*findings)[1].what, "section name \"\" is empty, which a write refuses");
}

// The C check gives the C++ one's findings, and stops when told.
struct Checked {
    std::vector<quarnel::Finding> findings;
    int stopAfter = -1;
};

int VisitFinding(int32_t line, int kind, const char* what, void* context) {
    auto& checked = *static_cast<Checked*>(context);
    checked.findings.push_back({static_cast<std::size_t>(line), static_cast<FindingKind>(kind), what});
    return static_cast<int>(checked.findings.size()) == checked.stopAfter ? 1 : 0;
}

TEST(CheckPrivateProfile, GivesTheFindingsOfProfileCheck) {
    TempDir dir;
    const std::string path = dir / "mixed.ini";
    WriteFile(path, kMixed);
    const auto expected = Profile(path).Findings();
    ASSERT_TRUE(expected);
    ASSERT_GT(expected->size(), 5U);
    Checked all;
    EXPECT_EQ(CheckPrivateProfile(VisitFinding, &all, path.c_str()), static_cast<int32_t>(expected->size()));
    EXPECT_EQ(all.findings, *expected);
    EXPECT_EQ(static_cast<int>(FindingKind::kValueNotAsWritten), PROFILE_FINDING_VALUE_NOT_AS_WRITTEN);

    Checked first;
    first.stopAfter = 1;
    EXPECT_EQ(CheckPrivateProfile(VisitFinding, &first, path.c_str()), 1);
    Checked none;
    EXPECT_EQ(CheckPrivateProfile(VisitFinding, &none, (dir / "none.ini").c_str()), 0);
    EXPECT_EQ(CheckPrivateProfile(VisitFinding, &none, "conf/"), -1);
    EXPECT_NE(ProfileLastError(), nullptr);
}

}  // namespace
