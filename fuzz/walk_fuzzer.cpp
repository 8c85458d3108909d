// The whole-file walk, WalkPrivateProfile. Whatever the file holds:
//   - a failed load answers -1 and visits nothing; otherwise the result is
//     the number of sections visited;
//   - a visit that answers nonzero is the last one (the size bytes choose
//     which visit stops the walk, or none);
//   - every text ends at its NUL, and neither a key nor a value holds a
//     line end;
//   - a whole walk visits exactly what the C++ snapshot of the same bytes
//     holds, in the same order.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "profile/profile.h"
#include "profile/profile.hpp"

using namespace fuzz_support;

namespace {

// A section with texts of its own, as the walk visits it.
struct Section {
    std::string name;
    std::vector<quarnel::Entry> entries;
};

struct Visits {
    std::size_t stopAt = 0;  // the visit, from 1, that answers nonzero; 0 for none
    std::size_t count = 0;
    std::vector<Section> sections;
    bool entryBeforeSection = false;
};

int Visit(const char* section, const char* key, const char* value, void* context) {
    auto& visits = *static_cast<Visits*>(context);
    ++visits.count;
    Require(section != nullptr && (key == nullptr) == (value == nullptr), "a section always, a key with its value");
    if (key == nullptr) {
        visits.sections.push_back({section, {}});
    } else if (visits.sections.empty()) {
        visits.entryBeforeSection = true;
    } else {
        Require(std::strpbrk(key, "\r\n") == nullptr && std::strpbrk(value, "\r\n") == nullptr,
                "neither a key nor a value holds a line end");
        visits.sections.back().entries.push_back({key, value});
    }
    return visits.count == visits.stopAt ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ProfileCall call = OpenProfileCall(data, size);
    Visits visits;
    visits.stopAt = call.word % 8;
    const auto [result, loadFailed] = CallVisiting(
        call, [&] { return WalkPrivateProfile(&Visit, &visits, call.name()); }, [&] { return visits.count; });
    Require(!visits.entryBeforeSection, "every entry follows its section's visit");
    if (loadFailed) {
        return 0;
    }
    Require(result >= 0 && static_cast<std::size_t>(result) == visits.sections.size(),
            "the result counts the sections visited");
    if (visits.stopAt != 0 && visits.count >= visits.stopAt) {
        Require(visits.count == visits.stopAt, "a visit that answers nonzero is the last");
        return 0;
    }
    if (!call.present()) {
        Require(result == 0, "a missing file is walked as an empty one");
        return 0;
    }
    const auto snapshot = quarnel::Profile::FromText(call.file).Snapshot();
    Require(snapshot.has_value() && snapshot->size() == visits.sections.size(), "the walk visits every section of the snapshot");
    for (std::size_t i = 0; i < snapshot->size(); ++i) {
        const quarnel::SectionSnapshot& section = (*snapshot)[i];
        const Section& visited = visits.sections[i];
        Require(section.name == visited.name && section.entries.size() == visited.entries.size(),
                "each section visited is the snapshot's, with as many entries");
        for (std::size_t j = 0; j < section.entries.size(); ++j) {
            Require(section.entries[j].key == visited.entries[j].key && section.entries[j].value == visited.entries[j].value,
                    "each entry visited is the snapshot's");
        }
    }
    return 0;
}
