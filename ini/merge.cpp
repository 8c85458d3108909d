// quarnel-ini merge FILE [INPUT]. See commands.h.
//
// INPUT is read and checked line by line as it comes, as the library reads a
// profile: lines end at LF (a CR before it belongs to the line end), a byte
// order mark at the start is passed over, and each line is what the
// library's own classifier (quarnel::ClassifyLine) says it is, a key's value
// what a read of it would give. Every line must be one of: blank, a comment, a section's
// header "[NAME]" (followed by nothing but blanks or a comment), or
// "KEY=VALUE" after a header. The first line that is none of these is
// refused with its number, without reading on (a NUL or a stray CR as soon
// as it arrives, before its line ends), and so is an input larger than
// kLargestInput: a device or a pipe without end is refused, not read until
// memory runs out. Nothing touches FILE before INPUT is read whole and
// found sound: a script's mistake then changes nothing rather than half of
// what it meant.
//
// The keys are set in input order as one batch: FILE ends as the same sets
// one by one would leave it (a key given twice takes its last value), in one
// rewrite.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "ini/host_profile.h"
#include "profile/profile.h"
#include "profile/profile.hpp"

namespace {

// The most INPUT may hold; see the README's Limits.
constexpr std::size_t kLargestInput = 16 * 1024 * 1024;
static_assert(2 * kLargestInput < UINT32_MAX);

// The keys to set: each text NUL-ended in one store, a setting its three
// offsets there, so that a long input costs a few bytes a key beyond its own.
// The store holds at most the input and a NUL for each of its bytes, which
// 32 bits count.
struct Settings {
    std::string store;
    struct Offsets {
        std::uint32_t section;
        std::uint32_t key;
        std::uint32_t value;
    };
    std::vector<Offsets> offsets;
    std::uint32_t section = 0;  // the current header's name, once there is one
    bool inSection = false;

    std::uint32_t Keep(std::string_view text) {
        const auto at = static_cast<std::uint32_t>(store.size());
        store.append(text).push_back('\0');
        return at;
    }
    const char* Text(std::uint32_t at) const { return store.c_str() + at; }
};

// Takes one line of INPUT, without its LF (and without the CR before it):
// an empty string, or what is wrong with it.
std::string ParseLine(std::string_view line, Settings& settings) {
    if (line.find('\0') != std::string_view::npos) {
        return "holds a NUL byte";
    }
    if (line.find('\r') != std::string_view::npos) {
        return "holds a CR that does not end the line";
    }
    const quarnel::Line parts = quarnel::ClassifyLine(line);
    switch (parts.kind) {
        case quarnel::LineKind::kBlank:
        case quarnel::LineKind::kComment:
            return "";
        case quarnel::LineKind::kHeader:
            if (!parts.closed) {
                return "a section's header without \"]\"";
            }
            if (parts.name.empty()) {
                return "a section's header with an empty name";
            }
            if (!parts.rest.empty() && quarnel::ClassifyLine(parts.rest).kind != quarnel::LineKind::kComment) {
                return "text after a section's header";
            }
            settings.section = settings.Keep(parts.name);
            settings.inSection = true;
            return "";
        case quarnel::LineKind::kKey:
        case quarnel::LineKind::kOther:
            break;
    }
    if (!parts.hasEquals) {
        return "neither a key with \"=\", a section's header nor a comment";
    }
    if (!settings.inSection) {
        return "a key before the first section's header";
    }
    // With the NUL refused above, only an empty name is no key's.
    if (parts.name.empty()) {
        return "a key with an empty name";
    }
    const std::uint32_t keyAt = settings.Keep(parts.name);
    settings.offsets.push_back({settings.section, keyAt, settings.Keep(parts.value)});
    return "";
}

// Reads `stream` line by line into `settings`, checking each as it comes:
// an empty string, or what is wrong, with `lineNumber` the line it concerns
// (0 for the input as a whole).
std::string ReadSettings(std::FILE* stream, Settings& settings, std::size_t& lineNumber) {
    std::string line;  // the line read so far, without its LF
    std::size_t total = 0;
    lineNumber = 1;
    char chunk[65536];
    for (;;) {
        // One byte past the limit tells an input that is too large.
        const std::size_t room = std::min(sizeof chunk, kLargestInput + 1 - total);
        const std::size_t got = std::fread(chunk, 1, room, stream);
        total += got;
        for (std::string_view rest(chunk, got); !rest.empty();) {
            const std::size_t lf = rest.find('\n');
            const std::size_t checked = line.empty() ? 0 : line.size() - 1;
            line.append(rest.substr(0, lf));
            rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
            if (lf == std::string_view::npos) {
                // Unended so far: a NUL, or a CR with more after it, is
                // refused now; a CR at its end may still end the line.
                const std::string_view open = std::string_view(line).substr(checked);
                if (open.find('\0') != std::string_view::npos) {
                    return "holds a NUL byte";
                }
                if (open.substr(0, open.size() - 1).find('\r') != std::string_view::npos) {
                    return "holds a CR that does not end the line";
                }
                break;
            }
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            std::string_view text = line;
            if (lineNumber == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") {
                text.remove_prefix(3);
            }
            std::string fault = ParseLine(text, settings);
            if (!fault.empty()) {
                return fault;
            }
            line.clear();
            ++lineNumber;
        }
        if (total > kLargestInput) {
            lineNumber = 0;
            return "larger than 16 MiB";
        }
        if (got < room) {
            break;
        }
    }
    if (std::ferror(stream) != 0) {
        lineNumber = 0;
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    if (line.empty()) {
        return "";
    }
    std::string_view text = line;
    if (lineNumber == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    return ParseLine(text, settings);
}

}  // namespace

int RunMerge(const char* file, const FileOptions& access, const char* input) {
    const bool fromStandardInput = input == nullptr || std::strcmp(input, "-") == 0;
    const char* const inputName = fromStandardInput ? "standard input" : input;
    std::FILE* const stream = fromStandardInput ? stdin : std::fopen(input, "rb");
    if (stream == nullptr) {
        return ReportFailure(inputName, std::string("cannot be read: ") + std::strerror(errno));
    }
    Settings settings;
    std::size_t lineNumber = 0;
    const std::string fault = ReadSettings(stream, settings, lineNumber);
    if (!fromStandardInput) {
        std::fclose(stream);
    }
    if (!fault.empty()) {
        const std::string where = lineNumber != 0 ? "line " + std::to_string(lineNumber) + ": " : "";
        return ReportFailure(inputName, where + fault + "; " + file + " is unchanged");
    }
    if (settings.offsets.size() > static_cast<std::size_t>(INT32_MAX)) {
        return ReportFailure(inputName, "too many keys");
    }
    std::vector<ProfileEdit> edits;
    edits.reserve(settings.offsets.size());
    for (const Settings::Offsets& at : settings.offsets) {
        edits.push_back(ProfileEdit{settings.Text(at.section), settings.Text(at.key), settings.Text(at.value)});
    }
    bool changed = false;
    const int32_t result = ApplyEdits(file, access, edits.data(), static_cast<int32_t>(edits.size()), &changed);
    // A refused edit is named by the library too, but the input's own words
    // say more.
    if (result > 0) {
        const ProfileEdit& refused = edits[static_cast<std::size_t>(result - 1)];
        return ReportFailure(file, std::string("the key ") + refused.key + " of [" + refused.section +
                                       "] cannot be written as given; nothing was changed");
    }
    if (ProfileLastError() != nullptr) {
        // With 0 the change is in place (its directory not flushed): told,
        // but not undone.
        const int code = ReportProfileFailure(file);
        return result == 0 ? EditsDone(access, changed) : code;
    }
    return result == 0 ? EditsDone(access, changed) : ReportFailure(file, "the file could not be rewritten");
}
