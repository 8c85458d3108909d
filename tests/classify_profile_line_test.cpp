// ClassifyProfileLine and MatchesProfileKey: the kind and the spans of each
// sort of line, and the key rule, over a table of lines.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "profile/profile.hpp"
#include "profile/scan/classify_profile_line.h"

using profile::ClassifyProfileLine;
using profile::ProfileLine;
using profile::ProfileLineKind;

namespace {

struct LineCase {
    std::string_view text;
    ProfileLineKind kind;
    std::string_view name;   // Name()
    bool equals;             // a key's "=" found before its text's end
    std::string_view value;  // ReadValue()
    std::size_t next;        // where the next line starts
};

TEST(ClassifyProfileLine, TellsEachKindWithItsSpans) {
    using K = ProfileLineKind;
    using namespace std::literals;
    const LineCase cases[] = {
        {"\n"sv, K::kBlank, "", false, "", 1},
        {" \t\r\v\f\r\n"sv, K::kBlank, "", false, "", 7},
        {""sv, K::kBlank, "", false, "", 0},
        {"; note\n"sv, K::kComment, "", false, "", 7},
        {"\t# note=1\n"sv, K::kComment, "", false, "", 10},
        {"[App]\n"sv, K::kHeader, "App", false, "", 6},
        {"  [App] ; why\r\n"sv, K::kHeader, "App", false, "", 15},
        {"[a\r]\n"sv, K::kHeader, "a\r", false, "", 5},  // the name runs to "]", a CR included
        {"[open\n"sv, K::kHeader, "", false, "", 6},     // no "]": no name, still a header
        {"[]\n"sv, K::kHeader, "", false, "", 3},
        {"Name=demo\n"sv, K::kKey, "Name", true, "demo", 10},
        {"  Port \t= \t8080\r\n"sv, K::kKey, "Port", true, "8080", 17},
        {"k=\x01\x1f v\n"sv, K::kKey, "k", true, "v", 7},  // control bytes after "=" are passed over
        {"k=a\0b\n"sv, K::kKey, "k", true, "a", 6},        // a read stops at a NUL
        {"k=a\rb=c\n"sv, K::kKey, "k", true, "a", 8},      // the text ends at the first CR
        {"a\rb=c\n"sv, K::kKey, "a", false, "", 6},        // ... also before the "="
        {"flag\n"sv, K::kKey, "flag", false, "", 5},
        {"k=v"sv, K::kKey, "k", true, "v", 3},             // no LF: the bound ends it
        {"x [y]=1\n"sv, K::kKey, "x [y]", true, "1", 8},
        {"=orphan\n"sv, K::kOther, "", true, "orphan", 8},
        {" \t= x\n"sv, K::kOther, "", true, "x", 6},
        {"a\0b=1\n"sv, K::kOther, "a\0b"sv, true, "1", 6},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "line \"" << std::string(c.text) << "\"");
        // The bound lies inside a larger text: nothing past it may count.
        const std::string text = std::string(c.text) + "[more]\n";
        const ProfileLine line = ClassifyProfileLine(text.data(), text.data() + c.text.size());
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.Name(), c.name);
        EXPECT_EQ(line.equals != nullptr, c.equals);
        EXPECT_EQ(line.ReadValue(), c.value);
        EXPECT_EQ(static_cast<std::size_t>(line.next - text.data()), c.next);
    }
}

TEST(ClassifyProfileLine, KeepsTheHeadersRestAndTheLineEnds) {
    const std::string text = " [S]  ; c\r\nk = v \r\n";
    const ProfileLine header = ClassifyProfileLine(text.data(), text.data() + text.size());
    EXPECT_EQ(std::string_view(header.rest, 3), "; c");
    EXPECT_EQ(header.lineEnd, text.data() + 10);
    const ProfileLine key = ClassifyProfileLine(header.next, text.data() + text.size());
    // The value keeps its own trailing blank; the CR is the line end's.
    EXPECT_EQ(key.ReadValue(), "v ");
    EXPECT_EQ(*key.textEnd, '\r');
    EXPECT_EQ(key.next, text.data() + text.size());
}

TEST(MatchesProfileKey, FindsTheKeyFollowedByBlanksAndItsEquals) {
    struct KeyCase {
        std::string_view line;
        std::string_view key;
        bool matches;
        std::string_view valueAfter;  // the text after the "=" it stops at
    };
    const KeyCase cases[] = {
        {"NFS=1\n", "nfs", true, "1\n"},
        {" nfs \t= 1\n", "NFS", true, " 1\n"},
        {"NFSX=1\n", "NFS", false, ""},
        {"NFS X=1\n", "NFS", false, ""},
        {"NFS\r\n", "NFS", true, ""},  // no "=": matched, without one
        {"NF\n", "NFS", false, ""},
        {"a =1\n", "a ", true, "1\n"},
        {"a=b=c\n", "a=b", true, "c\n"},  // a key holding "=" reads on to a later one
        {"=x=1\n", "=x", true, "1\n"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "line \"" << std::string(c.line) << "\" key \"" << std::string(c.key) << "\"");
        const ProfileLine line = ClassifyProfileLine(c.line.data(), c.line.data() + c.line.size());
        const char* keyEquals = nullptr;
        const bool matches = profile::MatchesProfileKey(line, c.key.data(), c.key.size(), keyEquals);
        EXPECT_EQ(matches, c.matches);
        if (matches) {
            EXPECT_EQ(keyEquals != nullptr ? std::string_view(keyEquals + 1) : std::string_view(), c.valueAfter);
        }
    }
}

}  // namespace

namespace {

// The public call gives callers the same parts, as views into their text.
TEST(ClassifyLine, GivesCallersTheLibrarysParts) {
    using quarnel::LineKind;
    struct PublicCase {
        std::string_view text;
        LineKind kind;
        std::string_view name;
        bool closedOrEquals;  // a header's "]", a key's "="
        std::string_view restOrValue;
    };
    const PublicCase cases[] = {
        {"", LineKind::kBlank, "", false, ""},
        {" \t", LineKind::kBlank, "", false, ""},
        {"  # x=1", LineKind::kComment, "", false, ""},
        {"[App]  ; why", LineKind::kHeader, "App", true, "; why"},
        {"[App] junk", LineKind::kHeader, "App", true, "junk"},
        {"[App", LineKind::kHeader, "", false, ""},
        {" Port \t=  8080 ", LineKind::kKey, "Port", true, "8080 "},
        {"flag", LineKind::kKey, "flag", false, ""},
        {"= v", LineKind::kOther, "", true, "v"},
        {"k=v\nnext=1", LineKind::kKey, "k", true, "v"},  // one line: the LF ends it
    };
    for (const PublicCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "line \"" << std::string(c.text) << "\"");
        const quarnel::Line line = quarnel::ClassifyLine(c.text);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.name, c.name);
        EXPECT_EQ(c.kind == LineKind::kHeader ? line.closed : line.hasEquals, c.closedOrEquals);
        EXPECT_EQ(c.kind == LineKind::kHeader ? line.rest : line.value, c.restOrValue);
    }
}

}  // namespace
