// WalkPrivateProfile: every section and entry of a profile, in file order,
// from one load. See profile.h.
#include <cstdint>
#include <string>
#include <string_view>

#include "profile/errors/report_profile_error.h"
#include "profile/image/profile_state.h"
#include "profile/profile.h"
#include "profile/reads/profile_reads.h"

using namespace profile;

namespace {

// The walk after the entry steps: kFound with the sections visited, or
// kFailed after reporting. The load's and the texts' allocations may throw
// std::bad_alloc.
ReadOutcome Walk(ProfileEntryVisitor visit, void* context, const char* fileName) {
    ProfileState state;
    if (LoadProfileImage(state, fileName) != ProfileResult::kDone) {
        return {ReadResult::kFailed};
    }
    // The texts as visit takes them, each ended by a NUL; the image's own
    // are not. A stop skips what is left of the walk.
    std::string section;
    std::string entry;
    int32_t sections = 0;
    bool stopped = false;
    ForEachProfileEntry(
        state.image,
        [&](std::string_view name) {
            if (stopped) {
                return;
            }
            section.assign(name);
            sections += sections < INT32_MAX ? 1 : 0;
            stopped = visit(section.c_str(), nullptr, nullptr, context) != 0;
        },
        [&](std::string_view key, std::string_view value) {
            if (stopped) {
                return;
            }
            entry.assign(key).push_back('\0');
            entry.append(value);
            stopped = visit(section.c_str(), entry.c_str(), entry.c_str() + key.size() + 1, context) != 0;
        });
    return {ReadResult::kFound, static_cast<std::size_t>(sections)};
}

}  // namespace

extern "C" int32_t WalkPrivateProfile(ProfileEntryVisitor visit, void* context, const char* fileName) {
    BeginProfileOperation();
    if (visit == nullptr) {
        return 0;
    }
    const ReadOutcome walked =
        RunProfileOperation(ReadOutcome{ReadResult::kFailed}, [&] { return Walk(visit, context, fileName); });
    return walked.result == ReadResult::kFound ? static_cast<int32_t>(walked.count) : -1;
}
