// quarnel-ini merge FILE [INPUT]. See commands.h.
//
// INPUT is read whole and taken apart line by line, as the library reads a
// profile: lines end at LF (a CR before it belongs to the line end), blanks
// lead nowhere, a byte order mark at the start is passed over, comment lines
// are told by the library's own rule, and a key's value is what a read of
// it would give. Every line must be one of: blank, a comment, a section's
// header "[NAME]" (followed by nothing but blanks or a comment), or
// "KEY=VALUE" after a header. Anything else is refused with its line number
// before FILE is touched: a script's mistake then changes nothing rather
// than half of what it meant.
//
// The keys are set in input order as one batch: FILE ends as the same sets
// one by one would leave it (a key given twice takes its last value), in one
// rewrite.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "ini/host_profile.h"
#include "profile/profile.h"

namespace {

// Whitespace as the library reads it: bytes 9 to 13 and 32.
bool IsBlank(char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

std::string_view TrimFront(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

// The whole of `stream`, or false when it cannot be read.
bool ReadAll(std::FILE* stream, std::string& text) {
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
        text.append(chunk, got);
    }
    return std::ferror(stream) == 0;
}

// One key to set, its texts kept for the library.
struct Setting {
    std::string section;
    std::string key;
    std::string value;
};

// Takes `text` apart into `settings`: an empty string, or what is wrong
// with line `lineNumber`.
std::string Parse(std::string_view text, std::deque<Setting>& settings, std::size_t& lineNumber) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::string section;
    lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.find('\0') != std::string_view::npos) {
            return "holds a NUL byte";
        }
        if (line.find('\r') != std::string_view::npos) {
            return "holds a CR that does not end the line";
        }
        const std::string lineText(line);
        line = TrimFront(line);
        if (line.empty() || ProfileLineIsComment(lineText.c_str()) != 0) {
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string_view::npos) {
                return "a section's header without \"]\"";
            }
            if (close == 1) {
                return "a section's header with an empty name";
            }
            const std::string rest(TrimFront(line.substr(close + 1)));
            if (!rest.empty() && ProfileLineIsComment(rest.c_str()) == 0) {
                return "text after a section's header";
            }
            section = std::string(line.substr(1, close - 1));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return "neither a key with \"=\", a section's header nor a comment";
        }
        if (section.empty()) {
            return "a key before the first section's header";
        }
        std::string_view key = line.substr(0, equals);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) {
            key.remove_suffix(1);
        }
        if (key.empty()) {
            return "a key with an empty name";
        }
        // As a read gives the value: without the bytes of 0 to 32 after "=".
        std::string_view value = line.substr(equals + 1);
        while (!value.empty() && static_cast<unsigned char>(value.front()) <= 32) {
            value.remove_prefix(1);
        }
        settings.push_back(Setting{section, std::string(key), std::string(value)});
    }
    return "";
}

}  // namespace

int RunMerge(const char* file, const FileOptions& access, const char* input) {
    const bool fromStandardInput = input == nullptr || std::strcmp(input, "-") == 0;
    const char* const inputName = fromStandardInput ? "standard input" : input;
    std::string text;
    std::FILE* const stream = fromStandardInput ? stdin : std::fopen(input, "rb");
    if (stream == nullptr) {
        return ReportFailure(inputName, std::string("cannot be read: ") + std::strerror(errno));
    }
    const bool read = ReadAll(stream, text);
    const int readError = errno;
    if (!fromStandardInput) {
        std::fclose(stream);
    }
    if (!read) {
        return ReportFailure(inputName, std::string("cannot be read: ") + std::strerror(readError));
    }
    std::deque<Setting> settings;
    std::size_t lineNumber = 0;
    const std::string fault = Parse(text, settings, lineNumber);
    if (!fault.empty()) {
        return ReportFailure(inputName, "line " + std::to_string(lineNumber) + ": " + fault + "; " + file +
                                            " is unchanged");
    }
    if (settings.size() > static_cast<std::size_t>(INT32_MAX)) {
        return ReportFailure(inputName, "too many keys");
    }
    std::vector<ProfileEdit> edits;
    edits.reserve(settings.size());
    for (const Setting& setting : settings) {
        edits.push_back(ProfileEdit{setting.section.c_str(), setting.key.c_str(), setting.value.c_str()});
    }
    const int32_t result = ApplyEdits(file, access, edits.data(), static_cast<int32_t>(edits.size()));
    // A refused edit is named by the library too, but the input's own words
    // say more.
    if (result > 0) {
        const Setting& refused = settings[static_cast<std::size_t>(result - 1)];
        return ReportFailure(file, "the key " + refused.key + " of [" + refused.section +
                                       "] cannot be written as given; nothing was changed");
    }
    if (ProfileLastError() != nullptr) {
        // With 0 the change is in place (its directory not flushed): told,
        // but not undone.
        const int code = ReportProfileFailure(file);
        return result == 0 ? kExitDone : code;
    }
    return result == 0 ? kExitDone : ReportFailure(file, "the file could not be rewritten");
}
