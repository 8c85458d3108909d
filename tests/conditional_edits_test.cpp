// Writes that change nothing write nothing; edits under a condition on their
// key (WritePrivateProfileEditsIf, quarnel::Edit::IfValue and IfAbsent),
// judged on the text the write read under its lock; Profile::Check, the dry
// run; Profile::Values, every value of a repeated key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "profile/profile.h"
#include "profile/profile.hpp"
#include "test_support.h"

namespace {

using quarnel::Edit;
using quarnel::Profile;
using testing_support::ChildProcess;
using testing_support::FileStamp;
using testing_support::StampOf;
using testing_support::WriteAged;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Each row gives the file's bytes before, the edits, and the bytes after. When after equals
// before, the file must keep its stamp, so rewriting the same bytes still fails the row. In
// "blanks kept around it" the edit names the key as K and the line is k, and the line stays as
// written.
TEST(NoChangeNoWrite, EditsThatLeaveTheBytesWriteNothingAndOthersWrite) {
    const struct {
        const char* label;
        std::string before;
        std::vector<Edit> edits;
        std::string after;  // the file's bytes after; written when not `before`
    } rows[] = {
        {"the value it has", "[a]\nk=1\n", {Edit::Set("a", "k", "1")}, "[a]\nk=1\n"},
        {"blanks kept around it", "[a]\n k = 1 \r\n", {Edit::Set("a", "K", "1 ")}, "[a]\n k = 1 \r\n"},
        {"a batch of values it has", "[a]\nk=1\nj=2\n", {Edit::Set("a", "j", "2"), Edit::Set("a", "k", "1")},
         "[a]\nk=1\nj=2\n"},
        {"changed and changed back", "[a]\nk=1\n", {Edit::Set("a", "k", "2"), Edit::Set("a", "k", "1")}, "[a]\nk=1\n"},
        {"added and removed", "[a]\nk=1\n", {Edit::Set("b", "j", "2"), Edit::RemoveSection("b")}, "[a]\nk=1\n"},
        {"removals of nothing", "[a]\nk=1\n", {Edit::RemoveKey("a", "j"), Edit::RemoveSection("b")}, "[a]\nk=1\n"},
        // Bytes decide, not what a read gives: these are written.
        {"text after a NUL", std::string("[a]\nk=1\0x\n", 10), {Edit::Set("a", "k", "1")}, "[a]\nk=1\n"},
        {"a key line without =", "[a]\nk\n", {Edit::Set("a", "k", "")}, "[a]\nk=\n"},
        {"a line end the added section gave", "[a]\nk=1", {Edit::Set("b", "j", "2"), Edit::RemoveSection("b")},
         "[a]\nk=1\n"},
        {"another value", "[a]\nk=1\n", {Edit::Set("a", "k", "2")}, "[a]\nk=2\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir dir;
        const std::string path = dir / "p.ini";
        // The stamp is taken before the apply; an unchanged stamp is how the loop tells that
        // nothing was written.
        const FileStamp before = WriteAged(path, row.before);
        const quarnel::Applied applied = Profile(path).Apply(row.edits);
        EXPECT_EQ(ReadFile(path), row.after);
        // changed follows the bytes, not the values read. In "text after a NUL" the 10 bytes
        // before become the 8 bytes "[a]\nk=1\n", so changed is true although k already reads 1.
        EXPECT_EQ(applied.changed, row.after != row.before);
        EXPECT_EQ(StampOf(path) == before, row.after == row.before);
        // No edit in these rows has a condition, so none can be unmet.
        EXPECT_FALSE(applied.unmet);
    }
    // The C interface's single write too.
    TempDir dir;
    const std::string path = dir / "p.ini";
    // Section A matches [a] without regard to case, and k already has the value 1 despite the
    // blanks and CRLF. The call still returns 1, and the stamp shows no write.
    const FileStamp before = WriteAged(path, "[a]\r\nk = 1\r\n");
    EXPECT_EQ(WritePrivateProfileString("A", "k", "1", path.c_str()), 1);
    EXPECT_EQ(StampOf(path), before);
}

// An empty before means no file is made, and the write creates it with CRLF line ends. unmet
// counts from one, so the row whose second edit fails gives 2. In "judged before the batch's
// edits", the IF_VALUE "1" is met although the first edit sets k to 2, because it is judged on the
// text read.
TEST(ConditionalEdits, AreMadeOnlyWhenEveryConditionHoldsOnTheTextRead) {
    const struct {
        const char* label;
        std::string before;  // empty: no file
        std::vector<ProfileConditionalEdit> edits;
        int32_t result;
        int32_t unmet;
        std::string after;
    } rows[] = {
        {"value is", "[a]\nk=1\n", {{{"a", "k", "2"}, PROFILE_IF_VALUE, "1"}}, 0, 0, "[a]\nk=2\n"},
        {"value is not", "[a]\nk=1\n", {{{"a", "k", "2"}, PROFILE_IF_VALUE, "3"}}, PROFILE_EDITS_UNMET, 1, "[a]\nk=1\n"},
        {"value as read", "[a]\nk =  v  \n", {{{"a", "K", "w"}, PROFILE_IF_VALUE, "v  "}}, 0, 0, "[a]\nk =  w\n"},
        {"an empty value is one", "[a]\nk=\n", {{{"a", "k", "2"}, PROFILE_IF_VALUE, ""}}, 0, 0, "[a]\nk=2\n"},
        {"a missing key has none", "[a]\n", {{{"a", "k", "2"}, PROFILE_IF_VALUE, ""}}, PROFILE_EDITS_UNMET, 1, "[a]\n"},
        {"a removal if the value is", "[a]\nk=1\nj=2\n", {{{"a", "k", nullptr}, PROFILE_IF_VALUE, "1"}}, 0, 0,
         "[a]\nj=2\n"},
        {"absent", "[a]\n", {{{"a", "k", "2"}, PROFILE_IF_ABSENT, nullptr}}, 0, 0, "[a]\n   k = 2\n"},
        {"absent without =", "[a]\nk\n", {{{"a", "k", "2"}, PROFILE_IF_ABSENT, nullptr}}, 0, 0, "[a]\nk=2\n"},
        {"absent, no file", "", {{{"a", "k", "2"}, PROFILE_IF_ABSENT, nullptr}}, 0, 0, "[a]\r\n   k = 2\r\n"},
        {"not absent", "[a]\nk=1\n", {{{"a", "k", "2"}, PROFILE_IF_ABSENT, nullptr}}, PROFILE_EDITS_UNMET, 1,
         "[a]\nk=1\n"},
        {"the second fails: nothing is made", "[a]\nk=1\n",
         {{{"a", "k", "2"}, PROFILE_IF_VALUE, "1"}, {{"a", "j", "3"}, PROFILE_IF_VALUE, "0"}}, PROFILE_EDITS_UNMET, 2,
         "[a]\nk=1\n"},
        {"judged before the batch's edits", "[a]\nk=1\n",
         {{{"a", "k", "2"}, PROFILE_IF_ALWAYS, nullptr}, {{"a", "k", "3"}, PROFILE_IF_VALUE, "1"}}, 0, 0,
         "[a]\nk=3\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir dir;
        const std::string path = dir / "p.ini";
        if (!row.before.empty()) {
            WriteFile(path, row.before);
        }
        // Starting at -1 shows the call stores 0 in unmet even when every condition holds.
        int32_t unmet = -1;
        // The edit count goes to the C interface as an int32_t.
        const auto count = static_cast<int32_t>(row.edits.size());
        EXPECT_EQ(WritePrivateProfileEditsIf(row.edits.data(), count, path.c_str(), &unmet), row.result);
        EXPECT_EQ(unmet, row.unmet);
        // An unmet condition is not an error: it shows only in the result and in unmet.
        EXPECT_EQ(ProfileLastError(), nullptr);
        EXPECT_EQ(ReadFile(path), row.after);
    }
}

// Refused here are an unknown kind (7), IF_VALUE with no value to compare, and IF_ABSENT on a
// whole-section removal (null key). The file must end unchanged after all of them.
TEST(ConditionalEdits, RefuseAConditionTheyCannotJudge) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, "[a]\nk=1\n");
    const ProfileConditionalEdit refused[] = {
        {{"a", "k", "2"}, 7, "1"},
        {{"a", "k", "2"}, PROFILE_IF_VALUE, nullptr},
        {{"a", nullptr, nullptr}, PROFILE_IF_ABSENT, nullptr},
    };
    for (const ProfileConditionalEdit& edit : refused) {
        // A valid edit comes first, so the return of 2 shows the refusal gives the refused edit's
        // position and drops the whole batch.
        const ProfileConditionalEdit batch[] = {{{"a", "j", "1"}, PROFILE_IF_ALWAYS, nullptr}, edit};
        int32_t unmet = -1;
        EXPECT_EQ(WritePrivateProfileEditsIf(batch, 2, path.c_str(), &unmet), 2);
        // A refused condition is not counted as unmet, so unmet is 0.
        EXPECT_EQ(unmet, 0);
        ASSERT_NE(ProfileLastError(), nullptr);
        EXPECT_STREQ(ProfileLastError(), "Invalid condition!");
    }
    // The edit's own rules come first, as for WritePrivateProfileEdits.
    const ProfileConditionalEdit badKey[] = {{{"a", ";k", "2"}, PROFILE_IF_VALUE, "1"}};
    // A null unmet pointer is accepted, and the key's own rule is reported before the condition is
    // looked at.
    EXPECT_EQ(WritePrivateProfileEditsIf(badKey, 1, path.c_str(), nullptr), 1);
    EXPECT_STREQ(ProfileLastError(), "Invalid key name!");
    // A null edit array gives -1 rather than an edit's position.
    EXPECT_EQ(WritePrivateProfileEditsIf(nullptr, 1, path.c_str(), nullptr), -1);
    // The C++ interface refuses the same kind of condition by throwing.
    EXPECT_THROW(Profile(path).Apply({Edit::RemoveSection("a").IfAbsent()}), quarnel::ProfileEditRefused);
    // The IF_ALWAYS edit of j in every refused batch was never written.
    EXPECT_EQ(ReadFile(path), "[a]\nk=1\n");
}

TEST(ConditionalEdits, TheCppInterfaceNamesTheUnmetEditAndChecksWithoutWriting) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    const FileStamp stamp = WriteAged(path, "[a]\nk=1\n");
    const Profile profile(path);

    // The first edit is met and the second is not, so nothing is made. The second edit is named as
    // 1 here, where the C interface would report 2.
    quarnel::Applied unmet = profile.Apply({Edit::Set("a", "j", "1").IfAbsent(), Edit::Set("a", "k", "2").IfValue("0")});
    EXPECT_EQ(unmet.unmet, 1U);
    EXPECT_FALSE(unmet.changed);

    // Check runs the batch without writing and returns the text before and the text it would
    // write.
    const quarnel::Applied checked = profile.Check({Edit::Set("a", "k", "2").IfValue("1")});
    EXPECT_TRUE(checked.changed);
    EXPECT_FALSE(checked.unmet);
    EXPECT_EQ(checked.before, "[a]\nk=1\n");
    EXPECT_EQ(checked.after, "[a]\nk=2\n");
    const quarnel::Applied same = profile.Check({Edit::Set("a", "k", "1")});
    EXPECT_FALSE(same.changed);
    EXPECT_EQ(same.after, same.before);
    // Neither check touched the file: the stamp and the bytes are as written.
    EXPECT_EQ(StampOf(path), stamp);
    EXPECT_EQ(ReadFile(path), "[a]\nk=1\n");

    // A check of a missing file creates none.
    EXPECT_TRUE(Profile(dir / "new.ini").Check({Edit::Set("a", "k", "1")}).changed);
    // A default FileStamp is what StampOf gives when there is no file. Check reported a change but
    // did not create new.ini.
    EXPECT_EQ(StampOf(dir / "new.ini"), FileStamp{});

    // The same Profile writes once the condition is met through Apply.
    const quarnel::Applied made = profile.Apply({Edit::Set("a", "k", "2").IfValue("1")});
    EXPECT_TRUE(made.changed);
    EXPECT_FALSE(made.unmet);
    EXPECT_EQ(ReadFile(path), "[a]\nk=2\n");
}

// Writers in several processes at once, each changing a counter only from
// the value it read: every increment lands once, and of writers that all
// start from one value exactly one wins.
TEST(ConditionalEdits, CompareAndSetFromManyProcessesLosesNothing) {
    TempDir dir;
    const std::string path = dir / "count.ini";
    WriteFile(path, "[c]\nn=0\n");
    constexpr int kWriters = 4;
    constexpr int kIncrements = 25;
    std::vector<ChildProcess> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&](const ChildProcess::Link&) {
            for (int done = 0; done < kIncrements;) {
                char seen[32];
                // The condition below is the exact text read here. If another process writes
                // between this read and the edit, the edit is unmet and the loop reads again.
                GetPrivateProfileString("c", "n", "", seen, sizeof seen, path.c_str());
                const std::string next = std::to_string(std::stoi(seen) + 1);
                const ProfileConditionalEdit edit{{"c", "n", next.c_str()}, PROFILE_IF_VALUE, seen};
                const int32_t result = WritePrivateProfileEditsIf(&edit, 1, path.c_str(), nullptr);
                // Only a made edit counts toward kIncrements. Any result other than success or
                // unmet ends the child with 1.
                if (result == 0) {
                    ++done;
                } else if (result != PROFILE_EDITS_UNMET) {
                    return 1;
                }
            }
            return 0;
        });
    }
    for (ChildProcess& writer : writers) {
        EXPECT_EQ(writer.ExitCode(), 0);
    }
    // 4 writers of 25 increments must leave n=100. A lost increment or a doubled one would change
    // the count.
    EXPECT_EQ(ReadFile(path), "[c]\nn=" + std::to_string(kWriters * kIncrements) + "\n");

    WriteFile(path, "[c]\nwinner=none\n");
    std::vector<ChildProcess> racers;
    for (int w = 0; w < kWriters; ++w) {
        racers.emplace_back([&, w](const ChildProcess::Link& link) {
            // Every racer waits here until all are made and released, so they all read winner=none
            // around the same time.
            link.AwaitRelease();
            const std::string name = std::to_string(w);
            const ProfileConditionalEdit edit{{"c", "winner", name.c_str()}, PROFILE_IF_VALUE, "none"};
            const int32_t result = WritePrivateProfileEditsIf(&edit, 1, path.c_str(), nullptr);
            // The exit code is 0 for a win, 1 for unmet, and 2 for any other result.
            return result == 0 ? 0 : result == PROFILE_EDITS_UNMET ? 1 : 2;
        });
    }
    for (ChildProcess& racer : racers) {
        racer.Release();
    }
    int winners = 0;
    int winner = -1;
    for (int w = 0; w < kWriters; ++w) {
        const int code = racers[static_cast<std::size_t>(w)].ExitCode();
        EXPECT_NE(code, 2);
        if (code == 0) {
            ++winners;
            winner = w;
        }
    }
    // Exactly one conditional edit on none can succeed, and the file must name that racer.
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(ReadFile(path), "[c]\nwinner=" + std::to_string(winner) + "\n");
}

TEST(HostProfileValues, GivesEveryValueOfARepeatedKeyInFileOrder) {
    // Only k=1, K = 2 and k= are values of a:k. The bare k line, the commented ;k=c, key=x, and
    // the k lines under [b] and the later [A] header are not.
    const std::string text = "[a]\nk=1\nK = 2 \nk\nkey=x\n;k=c\nk=\n[b]\nk=4\n[A]\nk=5\n";
    const Profile profile = Profile::FromText(text);
    const quarnel::Lookup<std::vector<std::string>> values = profile.Values("A", "k");
    ASSERT_TRUE(values);
    // The leading blanks of " 2 " are dropped and the trailing one is kept.
    EXPECT_EQ(*values, (std::vector<std::string>{"1", "2 ", ""}));
    EXPECT_EQ(profile.Values("a", "j").missing(), quarnel::Missing::kKey);
    EXPECT_EQ(profile.Values("c", "k").missing(), quarnel::Missing::kSection);
    // A key line without = gives no value, so the key counts as missing.
    EXPECT_EQ(Profile::FromText("[a]\nk\n").Values("a", "k").missing(), quarnel::Missing::kKey);
    TempDir dir;
    // A file that does not exist is reported as kFile, not as a missing section.
    EXPECT_EQ(Profile(dir / "none.ini").Values("a", "k").missing(), quarnel::Missing::kFile);
}

}  // namespace
