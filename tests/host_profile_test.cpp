// The C++ interface (profile/profile.hpp): host paths as given, reads that
// tell what is missing, failures that carry the message, the reason and the
// path, and writes that leave the very bytes the C interface leaves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "profile/profile.h"
#include "profile/profile.hpp"
#include "tests/test_support.h"

namespace {

using quarnel::Edit;
using quarnel::Entry;
using quarnel::Missing;
using quarnel::Profile;
using quarnel::ProfileEditRefused;
using quarnel::ProfileError;
using testing_support::DirectoryEntries;
using testing_support::FastClock;
using testing_support::gPausesTaken;
using testing_support::NoPause;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScopedHostCall;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs the scope in `dir` as the current directory, for names without one.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const std::string& dir) : old_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (old_ < 0 || ::chdir(dir.c_str()) != 0) {
            throw std::system_error(errno, std::generic_category(), "chdir " + dir);
        }
    }
    ~ScopedCurrentDirectory() {
        static_cast<void>(::fchdir(old_));
        ::close(old_);
    }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    int old_;
};

// What the C interface reads from `path`, in the C++ interface's terms.
std::optional<std::string> CValue(const std::string& path, const char* section, const char* key) {
    const int32_t length = GetPrivateProfileValue(section, key, nullptr, 0, path.c_str());
    if (length < 0) {
        return std::nullopt;
    }
    std::string value(static_cast<std::size_t>(length) + 1, '\0');
    GetPrivateProfileValue(section, key, value.data(), length + 1, path.c_str());
    value.resize(static_cast<std::size_t>(length));
    return value;
}

// A NUL-separated list the C interface fills, as strings.
std::vector<std::string> Split(const char* list) {
    std::vector<std::string> items;
    for (const char* at = list; *at != '\0'; at += std::strlen(at) + 1) {
        items.emplace_back(at);
    }
    return items;
}

std::vector<std::string> CSections(const std::string& path) {
    char list[4096];
    EXPECT_LT(ListPrivateProfileSections(list, sizeof list, path.c_str()), int16_t{sizeof list});
    return Split(list);
}

std::optional<std::vector<Entry>> CSection(const std::string& path, const char* section) {
    char list[4096];
    const int16_t result = ReadPrivateProfileSection(section, list, sizeof list, path.c_str());
    if (result < 0) {
        return std::nullopt;
    }
    std::vector<Entry> entries;
    for (const std::string& item : Split(list)) {
        const std::size_t equals = item.find('=');
        entries.push_back(Entry{item.substr(0, equals), item.substr(equals + 1)});
    }
    return entries;
}

// Files of every shape the rewrite keeps: CR LF, LF, a byte order mark, a
// last line without a line end, an end-of-file mark with bytes after it,
// indentation and comments, a key without "=", a section twice. (A file
// without any line end is where the two differ on purpose; so are the key
// lines the write adds to a file whose key lines are "KEY=VALUE", which the
// C++ interface spells so: `bare`.)
const struct {
    std::string text;
    bool bare;
} kStartingFiles[] = {
    {testing_support::kSample, true},
    {"; top\n[a]\n  k = v ; remark\nnoeq\n\n[b]\nx=1\n[a]\nk=second\n", false},
    {"\xEF\xBB\xBF[a]\r\nk=v\r\n[b]\r\nx=1", true},
    {"[a]\nk=v\n\x1A junk after the mark", true},
};

// The C interface's bytes with the key lines it adds for the table's edits
// ("   KEY = VALUE") spelled as the C++ interface adds them to a file of
// "KEY=VALUE" lines.
std::string Respelled(std::string text) {
    for (const std::string key : {"NOEQ", "added", "key", "x"}) {
        const std::string spaced = "\n   " + key + " = ";
        for (std::size_t at = text.find(spaced); at != std::string::npos; at = text.find(spaced, at + 1)) {
            text.replace(at, spaced.size(), "\n" + key + "=");
        }
    }
    return text;
}

// Each edit of the table, made one at a time, and as one batch.
const std::vector<Edit> kEdits = {
    Edit::Set("a", "k", "new value"),
    Edit::Set("A", "NOEQ", "5"),
    Edit::Set("a", "added", ""),
    Edit::Set("new", "key", "v=w; x"),
    Edit::Set("b", "x", "\xC3\xA9t\xC3\xA9"),
    Edit::RemoveKey("a", "k2"),
    Edit::RemoveKey("missing", "k"),
    Edit::RemoveSection("b"),
    Edit::RemoveSection("absent"),
    Edit::Set("b", "x", "back"),
};

// Every edit of the table leaves the same bytes through both interfaces, on
// every starting file, and both then read the same: values, sections and
// entries.
TEST(HostProfile, WritesLeaveTheBytesOfTheCInterfaceAndReadsAgree) {
    TempDir dir;
    const std::string cPath = dir / "c.ini";
    const std::string cppPath = dir / "cpp.ini";
    const Profile cpp(cppPath);
    for (const auto& [start, bare] : kStartingFiles) {
        SCOPED_TRACE(start);
        const auto expected = [bare = bare](const std::string& cBytes) { return bare ? Respelled(cBytes) : cBytes; };
        WriteFile(cPath, start);
        WriteFile(cppPath, start);
        for (const Edit& edit : kEdits) {
            const std::string section(edit.section);
            const std::optional<std::string> key = edit.key ? std::optional<std::string>(*edit.key) : std::nullopt;
            const std::optional<std::string> value =
                edit.value ? std::optional<std::string>(*edit.value) : std::nullopt;
            SCOPED_TRACE(section + "/" + key.value_or("(null)") + "/" + value.value_or("(null)"));
            ASSERT_EQ(WritePrivateProfileString(section.c_str(), key ? key->c_str() : nullptr,
                                                value ? value->c_str() : nullptr, cPath.c_str()),
                      1);
            cpp.Apply({edit});
            ASSERT_EQ(ReadFile(cppPath), expected(ReadFile(cPath)));
            for (const char* name : {"a", "b", "new"}) {
                for (const char* keyName : {"k", "noeq", "added", "key", "x"}) {
                    EXPECT_EQ(static_cast<std::optional<std::string>>(cpp.Value(name, keyName)),
                              CValue(cPath, name, keyName))
                        << name << "/" << keyName;
                }
                EXPECT_EQ(static_cast<std::optional<std::vector<Entry>>>(cpp.Section(name)), CSection(cPath, name));
            }
            EXPECT_EQ(*cpp.Sections(), CSections(cPath));
        }
        // The whole table as one batch, against WritePrivateProfileEdits.
        WriteFile(cPath, start);
        WriteFile(cppPath, start);
        std::vector<std::string> strings;
        strings.reserve(kEdits.size() * 3);
        std::vector<ProfileEdit> cEdits;
        for (const Edit& edit : kEdits) {
            const auto text = [&](const std::optional<std::string_view>& part) -> const char* {
                return part ? strings.emplace_back(*part).c_str() : nullptr;
            };
            cEdits.push_back(ProfileEdit{strings.emplace_back(edit.section).c_str(), text(edit.key), text(edit.value)});
        }
        ASSERT_EQ(WritePrivateProfileEdits(cEdits.data(), static_cast<int32_t>(cEdits.size()), cPath.c_str()), 0);
        cpp.Apply(kEdits);
        EXPECT_EQ(ReadFile(cppPath), expected(ReadFile(cPath)));
    }
}

// A file the write creates gets LF and KEY=VALUE lines, each line a batch
// adds to it too; so does an empty file and one without key lines, and a
// file without a line end gets LF. A file with line ends of its own keeps
// them.
TEST(HostProfile, NewFilesGetLfAndKeyEqualsValueLinesExistingFilesKeepTheirOwn) {
    TempDir dir;
    const struct {
        std::optional<std::string> start;  // none: no file
        std::vector<Edit> edits;
        std::string expected;
    } cases[] = {
        {std::nullopt, {Edit::Set("App", "Name", "demo")}, "[App]\nName=demo\n"},
        {std::nullopt,
         {Edit::Set("App", "Name", "demo"), Edit::Set("App", "Port", "8080"), Edit::Set("Db", "Host", "h")},
         "[App]\nName=demo\nPort=8080\n[Db]\nHost=h\n"},
        {"", {Edit::Set("App", "Name", "demo")}, "[App]\nName=demo\n"},
        {"[App]", {Edit::Set("App", "Port", "1")}, "[App]\nPort=1\n"},
        {"[App]\r\nName=x\r\n", {Edit::Set("App", "Port", "1"), Edit::Set("Db", "Host", "h")},
         "[App]\r\nName=x\r\nPort=1\r\n[Db]\r\nHost=h\r\n"},
        {"[App]\nName = x\n", {Edit::Set("App", "Port", "1")}, "[App]\nName = x\n   Port = 1\n"},
        // A removal of nothing creates nothing.
        {std::nullopt, {Edit::RemoveKey("App", "Name"), Edit::RemoveSection("App")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string path = dir / "p.ini";
        ::unlink(path.c_str());
        if (c.start) {
            WriteFile(path, *c.start);
        }
        Profile(path).Apply(c.edits);
        EXPECT_EQ(ReadFile(path), c.expected);
        if (!c.start && c.expected.empty()) {
            EXPECT_TRUE(DirectoryEntries(dir.path()).empty());
        }
    }
}

// A key line the write adds is spelled as the first key line of its section,
// else as the file's first key line: "KEY=VALUE" when that is so spelled (or
// there is none), "   KEY = VALUE" otherwise; the same made one write at a
// time and as one batch, in either order.
TEST(HostProfile, NewKeyLinesFollowTheFilesSpelling) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    for (const testing_support::SpellingCase& c : testing_support::kSpellingCases) {
        SCOPED_TRACE(c.start);
        const Profile profile(path);
        WriteFile(path, c.start);
        profile.Set("a", "new", "1");
        profile.Set("c", "new", "1");
        EXPECT_EQ(ReadFile(path), c.expected);
        // As one batch, in either order: the first edit is made in the pass
        // over the whole text, the last on its own. The order moves no line
        // when the section "a" is there already.
        const Edit into = Edit::Set("a", "new", "1");
        const Edit added = Edit::Set("c", "new", "1");
        WriteFile(path, c.start);
        profile.Apply({into, added});
        EXPECT_EQ(ReadFile(path), c.expected);
        if (c.start.find("[a]") != std::string::npos) {
            WriteFile(path, c.start);
            profile.Apply({added, into});
            EXPECT_EQ(ReadFile(path), c.expected);
        }
    }
}

// The name is the host path as given: no ".INI", no ETC, no drive, no DOS
// separator, no case folding; and a missing file is told from a missing
// section and key.
TEST(HostProfile, ThePathIsUsedExactlyAsGiven) {
    TempDir dir;
    TempDir etc;
    const ScopedCurrentDirectory inDir(dir.path());
    const ScopedEnv etcSet("ETC", etc.path());
    WriteFile(etc / "app.ini", "[S]\nk=from ETC\n");
    WriteFile(etc / "config.INI", "[S]\nk=from ETC\n");
    WriteFile(dir / "config.INI", "[S]\nk=with .INI\n");
    WriteFile(dir / "App.ini", "[S]\nk=other case\n");
    const struct {
        std::string name;  // as given to Profile
        std::string file;  // the entry of `dir` it must name
    } cases[] = {
        {"config", "config"},            // no dot: no ".INI"
        {"app.ini", "app.ini"},          // bare: not looked up in ETC, nor matched to App.ini
        {"app:1.ini", "app:1.ini"},      // a ":" is a byte of the name
        {"q:probe.ini", "q:probe.ini"},  // not a drive
        {"C:\\x.ini", "C:\\x.ini"},      // nor a backslash a separator
        {dir / "abs.ini", "abs.ini"},    // a leading "/"
        {"./rel.ini", "rel.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Profile profile(c.name);
        EXPECT_EQ(profile.path(), c.name);
        const auto before = profile.Value("S", "k");
        EXPECT_FALSE(before.has_value());
        EXPECT_EQ(before.missing(), Missing::kFile);
        EXPECT_EQ(profile.Sections().missing(), Missing::kFile);
        EXPECT_EQ(profile.Keys("S").missing(), Missing::kFile);
        profile.Set("S", "k", "mine");
        EXPECT_EQ(ReadFile(dir / c.file), "[S]\nk=mine\n");
        EXPECT_EQ(profile.Value("S", "k").value_or(""), "mine");
        EXPECT_EQ(profile.Value("S", "other").missing(), Missing::kKey);
        EXPECT_EQ(profile.Value("T", "k").missing(), Missing::kSection);
        EXPECT_EQ(profile.Section("T").missing(), Missing::kSection);
    }
    // Nothing else was created or changed.
    EXPECT_EQ(ReadFile(etc / "app.ini"), "[S]\nk=from ETC\n");
    EXPECT_EQ(ReadFile(dir / "config.INI"), "[S]\nk=with .INI\n");
    EXPECT_EQ(ReadFile(dir / "App.ini"), "[S]\nk=other case\n");
    EXPECT_EQ(DirectoryEntries(dir.path()),
              (std::set<std::string>{"config", "config.INI", "App.ini", "app.ini", "app:1.ini", "q:probe.ini",
                                     "C:\\x.ini", "abs.ini", "rel.ini"}));
}

// A name whose only separator is its first is a file in the root directory,
// not a bare name looked up elsewhere.
TEST(HostProfile, ANameWithOnlyALeadingSlashIsInTheRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser, who alone may create a file in /";
    }
    TempDir etc;
    const ScopedEnv etcSet("ETC", etc.path());
    const std::string name = "/quarnel-host-path-" + std::to_string(::getpid()) + ".ini";
    Profile(name).Set("S", "k", "root");
    EXPECT_EQ(ReadFile(name), "[S]\nk=root\n");
    ::unlink(name.c_str());
    EXPECT_TRUE(DirectoryEntries(etc.path()).empty());
}

// Reads of what the C interface cuts or wraps: a value past 32767 bytes, an
// integer past 16 bits; keys as names a read takes back.
TEST(HostProfile, ReadsHaveNoSixteenBitLimitsAndKeysAreNamesAReadTakes) {
    const std::string longValue(100000, 'v');
    const Profile profile = Profile::FromText("[S]\nlong=" + longValue +
                                              "\nbig = 9000000000\n  spaced  = 1\n; comment=1\n\n=nameless\n"
                                              "noeq\nbig=second\n[T]\n");
    EXPECT_EQ(profile.Value("s", "LONG").value_or(""), longValue);
    EXPECT_EQ(profile.Integer("S", "big").value_or(0), 9000000000);
    const auto keys = profile.Keys("S");
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(*keys, (std::vector<std::string>{"long", "big", "spaced", "noeq", "big"}));
    // Each name is found again; a line without "=" has no value.
    for (const std::string& key : *keys) {
        EXPECT_EQ(profile.Value("S", key).has_value(), key != "noeq") << key;
    }
    const auto none = profile.Keys("T");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    // A name holding a NUL names nothing.
    EXPECT_EQ(profile.Value("S", std::string_view("big\0x", 5)).missing(), Missing::kKey);
    EXPECT_EQ(profile.Keys(std::string_view("S\0", 2)).missing(), Missing::kSection);
}

// Many values from one pass give, key for key, what Value gives: first
// sections and first key lines, a line without "=" hiding a later one, a key
// on a header's line, headers no read finds, keys a write refuses or that
// end with a blank (read by the keyed read itself), a missing file.
TEST(HostProfile, ValuesOfManyKeysAreWhatValueGivesForEach) {
    const std::vector<std::string> texts = {
        "\xEF\xBB\xBF[App] Inline=1\r\nk=first\r\nK=second\r\nHidden\r\nhidden=2\r\n"
        "[app]\r\nextra=3\r\n[]\r\nk=4\r\n[Other][App]\r\nk=5\r\n[open\r\nz=6\r\n"
        "[Last]\r\n  spaced  =  7 \r\nk\t=8\rcut\r\nnul=a\0b\r\n\x1A[Mark]\r\nm=9\r\n",
        "",
        "k=before\n",
    };
    const std::vector<std::pair<std::string_view, std::string_view>> keys = {
        {"App", "Inline"}, {"APP", "K"},      {"app", "hidden"}, {"app", "extra"},  {"App", "missing"},
        {"Other", "k"},    {"open", "z"},     {"Last", "spaced"}, {"last", "K"},    {"Last", "nul"},
        {"Mark", "m"},     {"Nowhere", "k"},  {"", "k"},          {"App", ""},      {"App", "k "},
        {"App", "k=v"},    {"A]pp", "k"},     {"Last", "spaced "}, {"App", "Inline"}, {"App", ";c"},
    };
    for (const std::string& text : texts) {
        const Profile profile = Profile::FromText(text);
        const std::vector<quarnel::Lookup<std::string>> values = profile.ValuesOf(keys);
        ASSERT_EQ(values.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(std::string(keys[i].first).append(" ").append(keys[i].second));
            const quarnel::Lookup<std::string> value = profile.Value(keys[i].first, keys[i].second);
            EXPECT_EQ(values[i].missing(), value.missing());
            EXPECT_EQ(values[i].value_or("(none)"), value.value_or("(none)"));
        }
    }
    TempDir dir;
    for (const quarnel::Lookup<std::string>& value : Profile(dir / "none.ini").ValuesOf(keys)) {
        EXPECT_EQ(value.missing(), Missing::kFile);
    }
}

TEST(HostProfile, IntegersAreWholeOrAFailureNamingKeyAndValue) {
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"42", 42},
        {" \t-17 ", -17},
        {"+5", 5},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"8080abc", std::nullopt},
        {"1 2", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"- 1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(quarnel::ParseWholeInteger(c.text), c.value);
        const Profile profile = Profile::FromText(std::string("[S]\nPort=") + c.text + "\n", "app.ini");
        if (c.value) {
            EXPECT_EQ(profile.Integer("S", "Port").value_or(0), *c.value);
            continue;
        }
        try {
            static_cast<void>(profile.Integer("S", "Port"));
            ADD_FAILURE() << "no failure";
        } catch (const ProfileError& error) {
            EXPECT_EQ(error.what(), "the value of Port is not an integer: \"" + std::string(c.text) + "\"");
            EXPECT_EQ(error.path(), "app.ini");
            const bool range = std::string(c.text).find_first_not_of("0123456789") == std::string::npos && *c.text;
            EXPECT_EQ(error.reason(), range ? std::errc::result_out_of_range : std::errc::invalid_argument);
        }
    }
}

// A section's keys in file order, however many: around the count a list is
// gathered before it is made.
TEST(HostProfile, KeysListsEveryKeyOfSectionsOfAnySize) {
    for (const int count : {0, 1, 15, 16, 17, 40}) {
        SCOPED_TRACE(count);
        std::string text = "[S]\n";
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i) {
            expected.push_back("Key" + std::to_string(i));
            text.append(expected.back()).append("=").append(std::to_string(i)).append("\n; a comment\n");
        }
        text.append("[T]\nOther=1\n");
        const auto keys = Profile::FromText(text).Keys("S");
        ASSERT_TRUE(keys.has_value());
        EXPECT_EQ(*keys, expected);
    }
}

// A read that fails names the file as given, whichever step failed: the
// open, its status, the read of its bytes; the path another profile's read
// noted before never stands in for it.
TEST(HostProfile, AReadsFailureNamesTheFileItTouched) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, "[S]\nk=v\n");
    const struct {
        const char* step;
        void (*fail)(testing_support::HostCallOverrides&);
        std::errc reason;
    } cases[] = {
        {"open",
         [](testing_support::HostCallOverrides& t) {
             t.Set("open", &testing_support::RefuseOpen);
             t.Set("openat2", &testing_support::RefuseOpenat2);
         },
         std::errc::permission_denied},
        {"status",
         [](testing_support::HostCallOverrides& t) {
             t.Set("fstat", +[](int, struct stat*) {
                 errno = EOVERFLOW;
                 return -1;
             });
         },
         std::errc::value_too_large},
        {"read", [](testing_support::HostCallOverrides& t) { t.Set("read", &testing_support::FailRead); },
         std::errc::io_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        {
            // Read once first, so that a path noted before cannot stand in.
            ASSERT_EQ(Profile(dir / "q.ini").Value("S", "k").missing(), quarnel::Missing::kFile);
            testing_support::HostCallOverrides overrides;
            c.fail(overrides);
            try {
                static_cast<void>(Profile(path).Value("S", "k"));
                ADD_FAILURE() << "no failure";
            } catch (const ProfileError& error) {
                EXPECT_EQ(error.reason(), c.reason);
                EXPECT_EQ(error.hostPath(), path);
            }
        }
        EXPECT_EQ(Profile(path).Value("S", "k").value_or(""), "v");
    }
}

// Failures carry the library's message, the system's reason (none when the
// system gave none) and the path as given.
TEST(HostProfile, FailuresCarryMessageReasonAndPath) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, "[S]\nk=v\n");
    const auto failure = [](auto&& call) -> ProfileError {
        try {
            call();
        } catch (const ProfileError& error) {
            return error;
        }
        ADD_FAILURE() << "no failure";
        return ProfileError("", {}, "");
    };
    {
        ScopedHostCall openCall("open", &testing_support::RefuseOpen);
        ScopedHostCall openat2Call("openat2", &testing_support::RefuseOpenat2);
        const ProfileError error = failure([&] { static_cast<void>(Profile(path).Value("S", "k")); });
        EXPECT_STREQ(error.what(), "can't open input file");
        EXPECT_EQ(error.reason(), std::errc::permission_denied);
        EXPECT_EQ(error.path(), path);
    }
    {
        // A directory holds no profile: a failure, not a missing file.
        const ProfileError error = failure([&] { static_cast<void>(Profile(dir.path()).Sections()); });
        EXPECT_STREQ(error.what(), "can't open input file");
        EXPECT_EQ(error.reason(), std::errc::is_a_directory);
        EXPECT_EQ(error.path(), dir.path());
    }
    {
        const std::string nowhere = dir / "no/such/dir.ini";
        const ProfileError error = failure([&] { Profile(nowhere).Set("S", "k", "v"); });
        EXPECT_STREQ(error.what(), "can't open output file");
        EXPECT_EQ(error.reason(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path(), nowhere);
    }
    {
        const ProfileError error = failure([&] { Profile::FromText("[S]\n", "-").Set("S", "k", "v"); });
        EXPECT_EQ(error.reason(), std::errc::not_supported);
        EXPECT_EQ(error.path(), "-");
    }
    for (const std::string_view bad : {std::string_view(), std::string_view("a\0b", 3)}) {
        const ProfileError error = failure([&] { Profile{bad}; });
        EXPECT_STREQ(error.what(), "Invalid INI filename!");
    }
    // A refused edit names its argument and its place, and nothing is written.
    const struct {
        Edit edit;
        const char* message;
    } refusals[] = {
        {Edit::Set(std::string_view("S\0T", 3), "k", "v"), "Invalid section name!"},
        {Edit::Set("S", std::string_view("k\0j", 3), "v"), "Invalid key name!"},
        {Edit::Set("S", "k", std::string_view("v\0w", 3)), "Invalid value!"},
        {Edit::Set("S", "k", "two\nlines"), "Invalid value!"},
        {Edit::Set("S", "[k", "v"), "Invalid key name!"},
        {Edit::RemoveSection("S]"), "Invalid section name!"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.message);
        try {
            Profile(path).Apply({Edit::Set("S", "k", "first"), refusal.edit});
            ADD_FAILURE() << "not refused";
        } catch (const ProfileEditRefused& error) {
            EXPECT_STREQ(error.what(), refusal.message);
            EXPECT_EQ(error.index(), 1U);
            EXPECT_EQ(error.path(), path);
        }
        EXPECT_EQ(ReadFile(path), "[S]\nk=v\n");
    }
}

// The rule every write judges edits by, as callers ask it: which argument
// is at fault, the message a refused write reports, and what is wrong. The
// section is judged before the key and the key before the value, and within
// an argument an empty name, then a line end, then a NUL come first.
TEST(HostProfile, JudgeEditNamesTheArgumentAtFaultAndWhy) {
    using quarnel::EditArgument;
    const struct {
        Edit edit;
        EditArgument argument;
        const char* why;
    } cases[] = {
        {Edit::Set("S", "k", "v"), EditArgument::kNone, nullptr},
        {Edit::Set("S", "k", ""), EditArgument::kNone, nullptr},
        {Edit::Set("S", "k", "v;=[]#"), EditArgument::kNone, nullptr},
        {Edit::RemoveKey("S", "k"), EditArgument::kNone, nullptr},
        {Edit::RemoveSection("S"), EditArgument::kNone, nullptr},
        {Edit::Set("", "k", "v"), EditArgument::kSection, "is empty"},
        {Edit::Set("S\r", "k", "v"), EditArgument::kSection, "holds a line end"},
        {Edit::Set(std::string_view("S\0]", 3), "k", "v"), EditArgument::kSection, "holds a NUL"},
        {Edit::RemoveSection("A]B"), EditArgument::kSection, "holds \"]\", which ends a section's name"},
        // The section first, though the key and the value are wrong too.
        {Edit::Set("A]", "=", " v"), EditArgument::kSection, "holds \"]\", which ends a section's name"},
        {Edit::Set("S", "", "v"), EditArgument::kKey, "is empty"},
        {Edit::RemoveKey("S", "k\n"), EditArgument::kKey, "holds a line end"},
        {Edit::Set("S", "\n", "v"), EditArgument::kKey, "holds a line end"},
        {Edit::Set("S", std::string_view("k\0", 2), "v"), EditArgument::kKey, "holds a NUL"},
        {Edit::Set("S", " k", "v"), EditArgument::kKey, "begins with a blank"},
        {Edit::Set("S", "\vk", "v"), EditArgument::kKey, "begins with a blank"},
        {Edit::Set("S", ";k", "v"), EditArgument::kKey, "begins with \";\", which starts a comment"},
        {Edit::Set("S", "#k", "v"), EditArgument::kKey, "begins with \"#\", which starts a comment"},
        {Edit::Set("S", "[k", "v"), EditArgument::kKey, "begins with \"[\", which starts a section"},
        {Edit::Set("S", "k=j", " v"), EditArgument::kKey, "holds \"=\", which ends a key's name"},
        {Edit{"S", std::nullopt, "v"}, EditArgument::kKey, "is missing"},
        {Edit::Set("S", "k", "a\nb"), EditArgument::kValue, "holds a line end"},
        {Edit::Set("S", "k", " a\r"), EditArgument::kValue, "holds a line end"},
        {Edit::Set("S", "k", std::string_view("\0a", 2)), EditArgument::kValue, "holds a NUL"},
        {Edit::Set("S", "k", "\tv"), EditArgument::kValue, "begins with a blank, which a read drops"},
        {Edit::Set("S", "k", "\x01v"), EditArgument::kValue, "begins with a control byte, which a read drops"},
    };
    const char* const messages[] = {nullptr, "Invalid section name!", "Invalid key name!", "Invalid value!"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edit.section) + " " + std::string(c.edit.key.value_or("(none)")) + " " +
                     std::string(c.edit.value.value_or("(none)")));
        const quarnel::EditRefusal refusal = quarnel::JudgeEdit(c.edit);
        EXPECT_EQ(refusal.argument, c.argument);
        EXPECT_EQ(static_cast<bool>(refusal), c.argument != EditArgument::kNone);
        EXPECT_STREQ(refusal.message, messages[static_cast<int>(c.argument)]);
        EXPECT_STREQ(refusal.why, c.why);
    }
    // A CR, LF or NUL at every place of texts longer than a machine word,
    // and a line end after a NUL, which still names the line end.
    for (std::size_t length = 1; length <= 24; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const char byte : {'\r', '\n', '\0'}) {
                std::string value(length, 'v');
                value[at] = byte;
                SCOPED_TRACE(std::to_string(length) + " " + std::to_string(at) + " " + std::to_string(byte));
                EXPECT_STREQ(quarnel::JudgeEdit(Edit::Set("S", "k", value)).why,
                             byte == '\0' ? "holds a NUL" : "holds a line end");
                if (byte == '\0' && at + 1 < length) {
                    value[length - 1] = '\n';
                    EXPECT_STREQ(quarnel::JudgeEdit(Edit::Set("S", "k", value)).why, "holds a line end");
                }
            }
        }
    }
    // Every other byte, a word of it and more, next to one below CR and
    // alone: only the three are faults.
    for (int byte = 1; byte < 256; ++byte) {
        if (byte == '\r' || byte == '\n') {
            continue;
        }
        std::string value = std::string("v").append(17, static_cast<char>(byte));
        SCOPED_TRACE(byte);
        EXPECT_EQ(quarnel::JudgeEdit(Edit::Set("S", "k", value)).why, nullptr);
        value[9] = '\n';
        EXPECT_STREQ(quarnel::JudgeEdit(Edit::Set("S", "k", value)).why, "holds a line end");
    }
}

// The writers' wait is the profile's: a held lock is waited for as long as
// it says (counted in pauses, on a clock that moves a second at each look),
// then the write fails with no system reason, the file as it was.
TEST(HostProfile, TheWritersWaitIsTheProfiles) {
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, "[S]\nk=v\n");
    dos::DosFileWrite held;
    ASSERT_EQ(dos::DosBeginHostWrite(held, path.c_str()), dos::DosResult::kDone);
    ScopedHostCall clockGettimeCall("clock_gettime", &FastClock);
    ScopedHostCall nanosleepCall("nanosleep", &NoPause);
    std::vector<long> pauses;
    for (const long seconds : {0L, 10L, 30L}) {
        Profile profile(path);
        if (seconds != 10) {
            profile.SetWriterWait(std::chrono::seconds(seconds));
        }
        EXPECT_EQ(profile.WriterWait(), std::chrono::seconds(seconds));
        gPausesTaken = 0;
        try {
            profile.Set("S", "k", "w");
            ADD_FAILURE() << "written under another's lock";
        } catch (const ProfileError& error) {
            EXPECT_STREQ(error.what(), "file is locked by another process");
            EXPECT_FALSE(error.reason());
            EXPECT_EQ(error.path(), path);
        }
        pauses.push_back(gPausesTaken);
    }
    EXPECT_EQ(pauses[0], 0);
    EXPECT_GT(pauses[1], 0);
    EXPECT_GT(pauses[2], pauses[1]);
    EXPECT_EQ(ReadFile(path), "[S]\nk=v\n");
    Profile profile(path);
    profile.SetWriterWait(std::chrono::milliseconds(-5));
    EXPECT_EQ(profile.WriterWait(), std::chrono::milliseconds(0));
}

// The key writer `t` sets in its turn `i`. (Appended piece by piece: g++ 12
// warns, wrongly, of an overlap in a literal + std::string at -O3.)
std::string WriterKey(int t, int i) {
    std::string key("t");
    key.append(std::to_string(t)).append("k").append(std::to_string(i));
    return key;
}

// Writers through both interfaces take turns on one file, which none of
// them finds at first: every change is kept, and the file is created once,
// by whichever comes first, with no replacement left behind.
TEST(HostProfile, WritersOfBothInterfacesTakeTurnsAndLoseNothing) {
    TempDir dir;
    const std::string path = dir / "shared.ini";
    constexpr int kThreads = 4;
    constexpr int kWrites = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            const Profile profile(path);
            for (int i = 0; i < kWrites; ++i) {
                const std::string key = WriterKey(t, i);
                if (t % 2 == 0) {
                    profile.Set("S", key, std::to_string(i));
                } else {
                    EXPECT_EQ(WritePrivateProfileString("S", key.c_str(), std::to_string(i).c_str(), path.c_str()), 1)
                        << ProfileLastError();
                }
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    const Profile profile(path);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_EQ(profile.Value("S", WriterKey(t, i)).value_or("lost"),
                      std::to_string(i));
        }
    }
    EXPECT_EQ(DirectoryEntries(dir.path()), std::set<std::string>{"shared.ini"});
}

// A text read from a descriptor is read as the file holding it, within its
// bound: one byte more is a failure, never a cut text.
TEST(HostProfile, ATextFromADescriptorIsReadWithinItsBound) {
    // The reader stops one byte past its bound; the writer's rest then
    // meets a closed pipe.
    const auto oldPipeAction = std::signal(SIGPIPE, SIG_IGN);
    const std::string text = "[S]\r\nk = from a pipe\r\n" + std::string(200000, ';') + "\n[T]\n";
    for (const std::size_t limit : {text.size(), text.size() - 1}) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        std::thread writer([&] {
            for (std::size_t at = 0; at < text.size();) {
                const ssize_t n = ::write(pipeEnds[1], text.data() + at, text.size() - at);
                if (n <= 0) {
                    break;
                }
                at += static_cast<std::size_t>(n);
            }
            ::close(pipeEnds[1]);
        });
        try {
            const Profile profile = Profile::ReadFrom(pipeEnds[0], "standard input", limit);
            EXPECT_EQ(limit, text.size());
            EXPECT_EQ(profile.Value("S", "k").value_or(""), "from a pipe");
            EXPECT_EQ(*profile.Sections(), (std::vector<std::string>{"S", "T"}));
        } catch (const ProfileError& error) {
            EXPECT_LT(limit, text.size());
            EXPECT_EQ(error.reason(), std::errc::file_too_large);
            EXPECT_EQ(error.path(), "standard input");
        }
        ::close(pipeEnds[0]);
        writer.join();
    }
    std::signal(SIGPIPE, oldPipeAction);
    try {
        static_cast<void>(Profile::ReadFrom(-1, "standard input"));
        ADD_FAILURE() << "read a closed descriptor";
    } catch (const ProfileError& error) {
        EXPECT_STREQ(error.what(), "read error");
        EXPECT_EQ(error.reason(), std::errc::bad_file_descriptor);
    }
}

}  // namespace
