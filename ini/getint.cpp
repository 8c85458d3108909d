// quarnel-ini getint FILE SECTION KEY [DEFAULT]. See commands.h.
//
// The value is read as get reads it, from one load, and must be a whole
// integer: a script that asks for a number gets the number the file holds or
// a failure, never a part of the text or a number wrapped to 16 bits.
#include <charconv>
#include <cstdio>
#include <string>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"

namespace {

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

}  // namespace

std::optional<int64_t> ParseWholeInteger(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    // Digits must follow the sign: from_chars reads an unsigned number.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    const uint64_t largest = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (magnitude > largest) {
        return std::nullopt;
    }
    // Two's complement: the negation of the magnitude, as an unsigned number.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

int RunGetInt(const char* file, const char* section, const char* key, std::optional<int64_t> defaultValue) {
    std::string text;
    const int code = ReadValue(file, section, key, text);
    if (code == kExitNotFound && defaultValue) {
        std::printf("%lld\n", static_cast<long long>(*defaultValue));
        return kExitDone;
    }
    if (code != kExitDone) {
        return code;
    }
    const std::optional<int64_t> value = ParseWholeInteger(text);
    if (!value) {
        return ReportFailure(file, std::string("the value of ") + key + " is not an integer: \"" + text + "\"");
    }
    std::printf("%lld\n", static_cast<long long>(*value));
    return kExitDone;
}
