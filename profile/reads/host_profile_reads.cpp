// The C++ interface's reads (profile.hpp): each loads the profile's text,
// from its host path as given or from the text it holds, and reads it with
// the rules every read shares (profile_reads.h, the scan's locator), into
// strings of any length: keyed reads, lists, the whole file's snapshot and
// its checker's findings. And ParseWholeInteger, the rule Integer reads by.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "profile/errors/report_profile_error.h"
#include "profile/image/profile_state.h"
#include "profile/profile.hpp"
#include "profile/reads/profile_reads.h"
#include "profile/scan/profile_scan.h"

namespace {

using namespace profile;
using quarnel::Missing;

// Loads the profile's text into `state`: the file at `path`, or `text` when
// the profile holds one. Throws ProfileError on failure; a missing file
// leaves the image without a block.
void LoadProfile(ProfileState& state, const std::string& path, const std::optional<std::string>& text) {
    BeginProfileOperation();
    state.fullPath = path.c_str();
    const ProfileResult loaded = text ? LoadTextProfileImage(state, text->data(), text->size())
                                      : LoadHostProfileImage(state, path.c_str());
    if (loaded != ProfileResult::kDone) {
        ThrowProfileFailure(path);
    }
}

// What is missing for `section` (and `key`, unless none) in the loaded
// state, locating them into state.located; Missing::kNothing when found. A
// name holding a NUL names nothing (the scan's rule).
Missing Locate(ProfileState& state, std::string_view section, std::optional<std::string_view> key) {
    if (state.image.block == nullptr) {
        return Missing::kFile;
    }
    state.located = LocateProfileEntry(state.image, section, key);
    if (state.located.sectionStart == nullptr) {
        return Missing::kSection;
    }
    if (!key) {
        return Missing::kNothing;
    }
    return state.located.valueStart != nullptr ? Missing::kNothing : Missing::kKey;
}

// Loads the profile and finds the value of `key` in `section`: its bytes in
// state's image, in `value`, or what is missing.
Missing LocateValue(ProfileState& state, const std::string& path, const std::optional<std::string>& text,
                    std::string_view section, std::string_view key, std::string_view& value) {
    LoadProfile(state, path, text);
    const Missing missing = Locate(state, section, key);
    if (missing == Missing::kNothing) {
        value = LocatedValue(state.located);
    }
    return missing;
}

// ParseWholeInteger with the reason it gives none: std::errc::invalid_argument
// for a text that is no integer, result_out_of_range for one outside
// std::int64_t.
std::errc ReadWholeInteger(std::string_view text, std::int64_t& value) {
    const auto blank = [](char byte) { return byte == ' ' || byte == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    // Digits must follow the sign: from_chars reads an unsigned number.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::errc::invalid_argument;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    const bool whole = end == text.data() + text.size();
    if (!whole) {
        return std::errc::invalid_argument;
    }
    const std::uint64_t largest = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (error != std::errc() || magnitude > largest) {
        return std::errc::result_out_of_range;
    }
    // Two's complement: the negation of the magnitude, as an unsigned number.
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return std::errc();
}

}  // namespace

namespace quarnel {

std::optional<std::int64_t> ParseWholeInteger(std::string_view text) {
    std::int64_t value = 0;
    return ReadWholeInteger(text, value) == std::errc() ? std::optional<std::int64_t>(value) : std::nullopt;
}

Lookup<std::string> Profile::Value(std::string_view section, std::string_view key) const {
    ProfileState state;
    std::string_view value;
    if (const Missing missing = LocateValue(state, path_, text_, section, key, value); missing != Missing::kNothing) {
        return missing;
    }
    return std::string(value);
}

Lookup<std::int64_t> Profile::Integer(std::string_view section, std::string_view key) const {
    ProfileState state;
    std::string_view text;
    if (const Missing missing = LocateValue(state, path_, text_, section, key, text); missing != Missing::kNothing) {
        return missing;
    }
    std::int64_t value = 0;
    const std::errc error = ReadWholeInteger(text, value);
    if (error != std::errc()) {
        std::string message("the value of ");
        message.append(key).append(" is not an integer: \"").append(text).append("\"");
        throw ProfileError(message, std::make_error_code(error), path_);
    }
    return value;
}

Lookup<std::vector<std::string>> Profile::Keys(std::string_view section) const {
    ProfileState state;
    LoadProfile(state, path_, text_);
    if (const Missing missing = Locate(state, section, std::nullopt); missing != Missing::kNothing) {
        return missing;
    }
    // The names of an everyday section are gathered first, so that the list
    // is made at its size in one allocation rather than grown in several.
    constexpr std::size_t kGathered = 16;
    std::string_view gathered[kGathered];
    std::size_t count = 0;
    std::vector<std::string> keys;
    ForEachSectionLine(state, section, [&](const ProfileLine& line) {
        if (count < kGathered) {
            gathered[count++] = line.Name();
            return;
        }
        if (keys.empty()) {
            keys.reserve(2 * kGathered);
            keys.assign(gathered, gathered + kGathered);
        }
        keys.emplace_back(line.Name());
    });
    if (keys.empty()) {
        keys.assign(gathered, gathered + count);
    }
    return keys;
}

Lookup<std::vector<std::string>> Profile::Values(std::string_view section, std::string_view key) const {
    ProfileState state;
    LoadProfile(state, path_, text_);
    if (const Missing missing = Locate(state, section, std::nullopt); missing != Missing::kNothing) {
        return missing;
    }
    std::vector<std::string> values;
    if (key.empty() || key.find('\0') != std::string_view::npos) {
        return Missing::kKey;
    }
    const std::string folded = FoldedProfileName(key);
    ForEachSectionLine(state, section, [&](const ProfileLine& line) {
        const std::string_view lineName = line.Name();
        if (line.equals != nullptr && lineName.size() == key.size() && FoldedProfileName(lineName) == folded) {
            values.emplace_back(line.ReadValue());
        }
    });
    if (values.empty()) {
        return Missing::kKey;
    }
    return values;
}

Lookup<std::vector<Entry>> Profile::Section(std::string_view section) const {
    ProfileState state;
    LoadProfile(state, path_, text_);
    if (const Missing missing = Locate(state, section, std::nullopt); missing != Missing::kNothing) {
        return missing;
    }
    std::vector<Entry> entries;
    ForEachSectionEntry(state, section, [&](std::string_view key, std::string_view value) {
        entries.push_back(Entry{std::string(key), std::string(value)});
    });
    return entries;
}

Lookup<std::vector<std::string>> Profile::Sections() const {
    ProfileState state;
    LoadProfile(state, path_, text_);
    if (state.image.block == nullptr) {
        return Missing::kFile;
    }
    std::vector<std::string> names;
    ForEachSectionName(state.image, [&](std::string_view name) { names.emplace_back(name); });
    return names;
}

Lookup<ProfileSnapshot> Profile::Snapshot() const {
    ProfileState state;
    LoadProfile(state, path_, text_);
    if (state.image.block == nullptr) {
        return Missing::kFile;
    }
    // One copy of the text, which every name and value then points into:
    // no string of its own for each.
    ProfileSnapshot snapshot;
    const std::size_t length = state.image.imageLength;
    snapshot.text_ = std::make_unique_for_overwrite<char[]>(length);
    std::memcpy(snapshot.text_.get(), state.image.block, length);
    const auto held = [&](std::string_view view) {
        return std::string_view(snapshot.text_.get() + (view.data() - state.image.block), view.size());
    };
    // The sections' entries are counted while the list grows, and their
    // spans made once it no longer moves.
    std::vector<std::size_t> firstEntries;
    ForEachProfileEntry(
        state.image,
        [&](std::string_view name) {
            snapshot.sections_.push_back(SectionSnapshot{held(name), {}});
            firstEntries.push_back(snapshot.entries_.size());
        },
        [&](std::string_view key, std::string_view value) {
            snapshot.entries_.push_back(EntryView{held(key), held(value)});
        });
    firstEntries.push_back(snapshot.entries_.size());
    const EntryView* const entries = snapshot.entries_.data();
    for (std::size_t i = 0; i < snapshot.sections_.size(); ++i) {
        snapshot.sections_[i].entries = std::span<const EntryView>(entries + firstEntries[i], firstEntries[i + 1] - firstEntries[i]);
    }
    return snapshot;
}

std::vector<Lookup<std::string>> Profile::ValuesOf(std::span<const std::pair<std::string_view, std::string_view>> keys) const {
    ProfileState state;
    LoadProfile(state, path_, text_);
    std::vector<std::optional<Lookup<std::string>>> found = FirstProfileValues(state.image, keys);
    std::vector<Lookup<std::string>> values;
    values.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        values.push_back(found[i] ? std::move(*found[i]) : Value(keys[i].first, keys[i].second));
    }
    return values;
}

Lookup<std::vector<Finding>> Profile::Findings() const {
    ProfileState state;
    LoadProfile(state, path_, text_);
    if (state.image.block == nullptr) {
        return Missing::kFile;
    }
    return CheckProfileImage(state.image);
}

}  // namespace quarnel
