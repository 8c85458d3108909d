// --diff and --json: see change_report.h.
//
// The diff is computed here, on the two texts, line by line: a rewrite
// knows its change as line ranges only edit by edit, and a batch's edits
// may reach the same lines in turn. The shortest script of removed and
// added lines (Myers' O(ND) search) is found on the lines between the
// common first and last ones; a change of more lines than kMostSteps is
// shown as all of those lines removed and added, which patch applies just
// the same.
#include "ini/change_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Lines with their LF, so that a last line without one differs from the
// same line with one.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::size_t length = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

enum class Op { kSame, kRemoved, kAdded };

// The most lines removed and added that the search looks for: its trace
// holds about their square.
constexpr int kMostSteps = 2000;

// The shortest script turning a[0, n) into b[0, m) (Myers), in order; none
// when it takes more than kMostSteps.
std::optional<std::vector<Op>> ShortestScript(const std::string_view* a, int n, const std::string_view* b, int m) {
    const int most = std::min(n + m, kMostSteps);
    std::vector<int> v(static_cast<std::size_t>(2 * most + 3), 0);
    const int offset = most + 1;
    const auto at = [&](int k) -> int& { return v[static_cast<std::size_t>(offset + k)]; };
    // trace[d]: v for k in [-d, d] as step d found it.
    std::vector<std::vector<int>> trace;
    for (int d = 0; d <= most; ++d) {
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
        for (int k = -d; k <= d; k += 2) {
            int x = k == -d || (k != d && at(k - 1) < at(k + 1)) ? at(k + 1) : at(k - 1) + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            at(k) = x;
            if (x < n || y < m) {
                continue;
            }
            // Found in d steps: walk back through the trace.
            std::vector<Op> script;
            for (int step = d; step > 0; --step) {
                const std::vector<int>& before = trace[static_cast<std::size_t>(step)];
                const auto was = [&](int kk) { return before[static_cast<std::size_t>(kk + step)]; };
                const int kHere = x - y;
                const bool down = kHere == -step || (kHere != step && was(kHere - 1) < was(kHere + 1));
                const int kBefore = down ? kHere + 1 : kHere - 1;
                const int xBefore = was(kBefore);
                const int yBefore = xBefore - kBefore;
                while (x > xBefore && y > yBefore) {
                    script.push_back(Op::kSame);
                    --x;
                    --y;
                }
                script.push_back(down ? Op::kAdded : Op::kRemoved);
                x = xBefore;
                y = yBefore;
            }
            script.insert(script.end(), static_cast<std::size_t>(x), Op::kSame);
            std::reverse(script.begin(), script.end());
            return script;
        }
    }
    return std::nullopt;
}

// The script from `a` to `b`: common first and last lines kept, the middle
// searched.
std::vector<Op> Script(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    const auto n = static_cast<int>(a.size() - head - tail);
    const auto m = static_cast<int>(b.size() - head - tail);
    std::vector<Op> script(head, Op::kSame);
    if (std::optional<std::vector<Op>> middle = ShortestScript(a.data() + head, n, b.data() + head, m)) {
        script.insert(script.end(), middle->begin(), middle->end());
    } else {
        script.insert(script.end(), static_cast<std::size_t>(n), Op::kRemoved);
        script.insert(script.end(), static_cast<std::size_t>(m), Op::kAdded);
    }
    script.insert(script.end(), tail, Op::kSame);
    return script;
}

// Lines of context around each change.
constexpr std::size_t kContext = 3;

void PrintLine(char mark, std::string_view line) {
    std::fputc(mark, stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    if (line.empty() || line.back() != '\n') {
        std::fputs("\n\\ No newline at end of file\n", stdout);
    }
}

// A hunk's range in its header: a start from 1 and a count, or, for no
// lines, the count of lines before the place.
std::string Range(std::size_t first, std::size_t count) {
    return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

// The length of the valid UTF-8 sequence at text[i], which is not ASCII, or
// 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0U; };
    const auto follows = [&](std::size_t at, unsigned low, unsigned high) {
        return byte(at) >= low && byte(at) <= high;
    };
    const unsigned first = byte(i);
    if (first >= 0xC2 && first <= 0xDF) {
        return follows(i + 1, 0x80, 0xBF) ? 2 : 0;
    }
    if (first >= 0xE0 && first <= 0xEF) {
        const unsigned low = first == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = first == 0xED ? 0x9F : 0xBF;
        return follows(i + 1, low, high) && follows(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        const unsigned low = first == 0xF0 ? 0x90 : 0x80;
        const unsigned high = first == 0xF4 ? 0x8F : 0xBF;
        return follows(i + 1, low, high) && follows(i + 2, 0x80, 0xBF) && follows(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

std::string JsonValue(const quarnel::Lookup<std::string>& value) {
    return value ? JsonString(*value) : "null";
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            json.append(1, '\\').append(1, static_cast<char>(byte));
        } else if (byte == '\n') {
            json.append("\\n");
        } else if (byte == '\r') {
            json.append("\\r");
        } else if (byte == '\t') {
            json.append("\\t");
        } else if (byte < 0x80 && byte >= 0x20) {
            json.append(1, static_cast<char>(byte));
        } else if (const std::size_t length = byte < 0x80 ? 0 : Utf8SequenceLength(text, i); length != 0) {
            json.append(text.substr(i, length));
            i += length;
            continue;
        } else {
            // A control byte, or a byte of no UTF-8 sequence: its code point.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json.append(escaped);
        }
        ++i;
    }
    return json.append(1, '"');
}

void PrintUnifiedDiff(const char* file, std::string_view before, std::string_view after) {
    if (before == after) {
        return;
    }
    const std::vector<std::string_view> a = SplitLines(before);
    const std::vector<std::string_view> b = SplitLines(after);
    const std::vector<Op> script = Script(a, b);
    // Where each step of the script stands in a and b.
    std::vector<std::size_t> inA(script.size() + 1), inB(script.size() + 1);
    for (std::size_t i = 0; i < script.size(); ++i) {
        inA[i + 1] = inA[i] + (script[i] != Op::kAdded ? 1 : 0);
        inB[i + 1] = inB[i] + (script[i] != Op::kRemoved ? 1 : 0);
    }
    std::printf("--- %s\n+++ %s\n", file, file);
    std::size_t next = 0;
    while (true) {
        while (next < script.size() && script[next] == Op::kSame) {
            ++next;
        }
        if (next == script.size()) {
            break;
        }
        // A hunk: from kContext steps before its first change to kContext
        // after its last, taking in changes closer than twice that.
        const std::size_t begin = next > kContext ? next - kContext : 0;
        std::size_t lastChange = next;
        for (std::size_t i = next; i < script.size() && i <= lastChange + 2 * kContext; ++i) {
            if (script[i] != Op::kSame) {
                lastChange = i;
            }
        }
        const std::size_t end = std::min(script.size(), lastChange + 1 + kContext);
        std::printf("@@ -%s +%s @@\n", Range(inA[begin], inA[end] - inA[begin]).c_str(),
                    Range(inB[begin], inB[end] - inB[begin]).c_str());
        for (std::size_t i = begin; i < end; ++i) {
            switch (script[i]) {
                case Op::kSame:
                    PrintLine(' ', a[inA[i]]);
                    break;
                case Op::kRemoved:
                    PrintLine('-', a[inA[i]]);
                    break;
                case Op::kAdded:
                    PrintLine('+', b[inB[i]]);
                    break;
            }
        }
        next = end;
    }
}

void PrintChangeJson(const char* file, const ProfileEdit* edits, int32_t count, const quarnel::Applied& applied,
                     bool checked) {
    // Each text read once for the values of every key the edits name.
    std::vector<std::pair<std::string_view, std::string_view>> keys;
    for (int32_t i = 0; i < count; ++i) {
        if (edits[i].key != nullptr) {
            keys.emplace_back(edits[i].section, edits[i].key);
        }
    }
    const std::vector<quarnel::Lookup<std::string>> before = quarnel::Profile::FromText(applied.before, file).ValuesOf(keys);
    const std::vector<quarnel::Lookup<std::string>> after =
        quarnel::Profile::FromText(applied.unmet ? applied.before : applied.after, file).ValuesOf(keys);
    std::string json = "{\"file\":" + JsonString(file) + ",\"changed\":" + (applied.changed ? "true" : "false") +
                       ",\"check\":" + (checked ? "true" : "false") +
                       ",\"condition_met\":" + (applied.unmet ? "false" : "true") + ",\"edits\":[";
    std::size_t keyed = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ProfileEdit& edit = edits[i];
        json.append(i == 0 ? "{" : ",{").append("\"section\":").append(JsonString(edit.section));
        if (edit.key == nullptr) {
            json.append(",\"key\":null,\"old\":null,\"new\":null}");
            continue;
        }
        json.append(",\"key\":").append(JsonString(edit.key));
        json.append(",\"old\":").append(JsonValue(before[keyed]));
        json.append(",\"new\":").append(JsonValue(after[keyed])).append("}");
        ++keyed;
    }
    json.append("]}\n");
    std::fwrite(json.data(), 1, json.size(), stdout);
}
