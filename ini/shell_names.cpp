// Shell variables. See shell_names.h.
#include "ini/shell_names.h"

#include <cstdio>

bool IsShellName(std::string_view name) {
    // Letters here are ASCII letters and "_" only; a digit passes anywhere but first, so "x9"
    // passes and "9x" fails.
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (name.empty() || !isLetter(name.front())) {
        return false;
    }
    for (const char c : name) {
        if (!isLetter(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

std::string ShellAssignment(std::string_view name, std::string_view value) {
    std::string line(name);
    line += "='";
    for (const char c : value) {
        if (c == '\'') {
            // A quote closes the quoted text, adds an escaped quote and reopens it: it's becomes
            // 'it'\''s'.
            line += "'\\''";
        } else {
            line += c;
        }
    }
    line += "'\n";
    return line;
}

void ReportLeftOut(const char* file, const char* what, const std::string& leftOut) {
    if (!leftOut.empty()) {
        // Flushing first writes out the assignments already printed, so this message follows them
        // where both streams reach one terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "quarnel-ini: %s: %s left out, not shell names: %s\n", file, what, leftOut.c_str());
    }
}
