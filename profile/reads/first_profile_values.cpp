// FirstProfileValues: what keyed reads of many keys give, from one pass over
// an image. See profile_reads.h.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "profile/image/profile_state.h"
#include "profile/profile.hpp"
#include "profile/reads/profile_reads.h"

namespace profile {

std::vector<std::optional<quarnel::Lookup<std::string>>> FirstProfileValues(
    const ProfileImage& image, std::span<const std::pair<std::string_view, std::string_view>> keys) {
    using quarnel::Lookup;
    using quarnel::Missing;
    std::vector<std::optional<Lookup<std::string>>> values(keys.size());
    if (image.block == nullptr) {
        for (auto& value : values) {
            value.emplace(Missing::kFile);
        }
        return values;
    }
    // The keys this pass answers: names a write takes, whose key has no
    // blank at its end (a keyed read lets such a key stand for more than
    // a line's name). Each section by its folded name, and each of its keys
    // by the section's number and the folded key, with the keys asking.
    std::unordered_map<std::string, std::size_t> sections;
    std::unordered_map<std::string, std::vector<std::size_t>> asked;
    std::vector<bool> sectionFound;
    const auto pairName = [](std::size_t section, std::string_view key) {
        std::string name(reinterpret_cast<const char*>(&section), sizeof section);
        return name.append(FoldedProfileName(key));
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto& [section, key] = keys[i];
        if (key.empty() || key.back() == ' ' || key.back() == '\t' ||
            quarnel::JudgeEdit(quarnel::Edit::Set(section, key, {}))) {
            continue;
        }
        const auto [known, isNew] = sections.try_emplace(FoldedProfileName(section), sections.size());
        if (isNew) {
            sectionFound.push_back(false);
        }
        asked[pairName(known->second, key)].push_back(i);
    }
    // The first section of each name, and in it the first line of each key,
    // as a keyed read finds them.
    const bool holdsNul = ProfileTextHoldsNul(image);
    std::optional<std::size_t> current;
    ForEachProfileLine(image, [&](const ProfileLine& line, std::size_t, bool afterHeader) {
        if (line.kind == ProfileLineKind::kHeader) {
            current.reset();
            if (!afterHeader && IsReadableSectionHeader(line)) {
                const auto known = sections.find(FoldedProfileName(line.Name()));
                if (known != sections.end() && !sectionFound[known->second]) {
                    sectionFound[known->second] = true;
                    current = known->second;
                }
            }
            return;
        }
        if (!current || line.kind != ProfileLineKind::kKey) {
            return;
        }
        const auto found = asked.find(pairName(*current, line.Name()));
        if (found == asked.end()) {
            return;
        }
        for (const std::size_t i : found->second) {
            if (line.equals != nullptr) {
                values[i].emplace(std::string(ReadProfileValue(line, holdsNul)));
            } else {
                values[i].emplace(Missing::kKey);
            }
        }
        asked.erase(found);
    });
    // What no line answered: a key its section lacks, or a section missing.
    for (const auto& [name, indices] : asked) {
        std::size_t section = 0;
        name.copy(reinterpret_cast<char*>(&section), sizeof section);
        for (const std::size_t i : indices) {
            values[i].emplace(sectionFound[section] ? Missing::kKey : Missing::kSection);
        }
    }
    return values;
}

}  // namespace profile
