// quarnel-ini dump [--sh [--prefix PREFIX] | --json] FILE. See commands.h.
//
// The library's snapshot of the file (quarnel::Profile::Snapshot) comes from
// one load, so everything printed comes from one version of the file even
// while others rewrite it. Its sections and key lines are in file order, a
// section or key that stands twice printed twice, each value as get reads
// it from its line. The three forms:
//
//   lines   "[SECTION]", then "KEY=VALUE" for each of its key lines: itself
//           a profile that reads the same (a value holds no line end, and
//           begins with no blank, since a read drops them).
//   --sh    PREFIXSECTION_KEY='VALUE' for each key as get reads it: the
//           first section of a name and the first line of a key (a-z
//           folded), as for get; what stands again is left out. Names by
//           the rule of shell_names.h: a variable that is no shell name is
//           left out, and named on standard error. Two different keys that
//           make one variable (a_b c and a b_c) are refused: nothing is
//           printed, exit 2, the two named.
//   --json  [{"section": NAME, "entries": [[KEY, VALUE], ...]}, ...], one
//           section a line. A byte of a name or a value that is not part of
//           well-formed UTF-8 is written as the character of its number
//           (\u0080 to \u00FF), as if the text were Latin-1: the output is
//           always valid JSON, but such a byte and that character read the
//           same.
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "ini/host_profile.h"
#include "ini/shell_names.h"

namespace {

void Print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintLines(const quarnel::ProfileSnapshot& sections) {
    std::string out;
    for (const quarnel::SectionSnapshot& section : sections) {
        out.append("[").append(section.name).append("]\n");
        for (const quarnel::EntryView& entry : section.entries) {
            out.append(entry.key).append("=").append(entry.value).append("\n");
        }
        Print(out);
        out.clear();
    }
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or
// 0 when it does not begin with one (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate, a code point past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the second byte's range
    unsigned char high = 0xBF;
    if (first < 0x80) {
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        low = first == 0xE0 ? 0xA0 : 0x80;
        high = first == 0xED ? 0x9F : 0xBF;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        low = first == 0xF0 ? 0x90 : 0x80;
        high = first == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// `text` as a JSON string, quotes included, appended to `out`.
void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        const std::size_t length = Utf8SequenceLength(text);
        if (c == '"' || c == '\\') {
            out.append("\\").append(1, static_cast<char>(c));
        } else if (c >= 0x20 && length != 0) {
            out.append(text.substr(0, length));
            text.remove_prefix(length - 1);
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // A control byte, or a byte of no UTF-8 character: U+00XX.
            out.append("\\u00").append(1, kHex[c >> 4]).append(1, kHex[c & 15]);
        }
        text.remove_prefix(1);
    }
    out += '"';
}

void PrintJson(const quarnel::ProfileSnapshot& sections) {
    std::string out = "[";
    for (std::size_t i = 0; i < sections.size(); ++i) {
        out.append(i == 0 ? "\n  {\"section\": " : ",\n  {\"section\": ");
        AppendJsonString(out, sections[i].name);
        out.append(", \"entries\": [");
        for (std::size_t j = 0; j < sections[i].entries.size(); ++j) {
            out.append(j == 0 ? "[" : ", [");
            AppendJsonString(out, sections[i].entries[j].key);
            out.append(", ");
            AppendJsonString(out, sections[i].entries[j].value);
            out.append("]");
        }
        out.append("]}");
        Print(out);
        out.clear();
    }
    out.append(sections.empty() ? "]\n" : "\n]\n");
    Print(out);
}

// A name with a-z folded, as reads compare names.
std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
    }
    return folded;
}

int PrintShell(const char* file, const quarnel::ProfileSnapshot& sections, const std::string& prefix) {
    std::unordered_set<std::string> sectionsSeen;
    // Each variable made, with the section and key that made it.
    std::unordered_map<std::string, std::string> made;
    std::string out;
    std::string leftOut;
    for (const quarnel::SectionSnapshot& section : sections) {
        // A section's name again: get reads the first one alone.
        if (!sectionsSeen.insert(Folded(section.name)).second) {
            continue;
        }
        std::unordered_set<std::string> keysSeen;
        for (const quarnel::EntryView& entry : section.entries) {
            if (!keysSeen.insert(Folded(entry.key)).second) {
                continue;
            }
            const std::string variable = std::string(prefix).append(section.name).append("_").append(entry.key);
            const std::string source = std::string("[").append(section.name).append("] ").append(entry.key);
            if (!IsShellName(variable)) {
                leftOut.append(leftOut.empty() ? "" : ", ").append(source);
                continue;
            }
            const auto [first, isNew] = made.try_emplace(variable, source);
            if (!isNew) {
                return ReportFailure(file, "--sh: " + first->second + " and " + source + " both make the variable " +
                                               variable + "; nothing printed");
            }
            out.append(ShellAssignment(variable, entry.value));
        }
    }
    Print(out);
    ReportLeftOut(file, "keys", leftOut);
    return kExitDone;
}

}  // namespace

int RunDump(const char* file, const FileOptions& access, DumpForm form, const std::string& prefix) {
    const quarnel::Lookup<quarnel::ProfileSnapshot> sections = HostProfile(file, access).Snapshot();
    if (!sections) {
        return NotFound(file, sections.missing());
    }
    switch (form) {
        case DumpForm::kLines:
            PrintLines(*sections);
            break;
        case DumpForm::kShell:
            return PrintShell(file, *sections, prefix);
        case DumpForm::kJson:
            PrintJson(*sections);
            break;
    }
    return kExitDone;
}
