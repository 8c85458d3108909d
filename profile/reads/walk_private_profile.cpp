// WalkPrivateProfile: every section and entry of a profile, in file order,
// from one load. See profile.h.
#include <cstdint>
#include <string_view>

#include "profile/errors/report_profile_error.h"
#include "profile/image/profile_state.h"
#include "profile/profile.h"
#include "profile/reads/profile_reads.h"

using namespace profile;

namespace {

// The walk after the entry steps: kFound with the sections visited, or
// kFailed after reporting. The load's allocation may throw std::bad_alloc.
ReadOutcome Walk(ProfileEntryVisitor visit, void* context, const char* fileName) {
    ProfileState state;
    if (LoadProfileImage(state, fileName) != ProfileResult::kDone) {
        return {ReadResult::kFailed};
    }
    // The texts as visit takes them, each ended by a NUL in place: the byte
    // after a name or a value (a blank, "=", "]", CR, LF or a NUL) is one the
    // walk has read for the last time when it visits the text, and the image
    // is the walk's own. A stop skips what is left of the walk.
    char* const block = state.image.block;
    const auto ended = [&](std::string_view text) {
        char* const start = block + (text.data() - block);
        start[text.size()] = '\0';
        return start;
    };
    const char* section = nullptr;
    int32_t sections = 0;
    bool stopped = false;
    ForEachProfileEntry(
        state.image,
        [&](std::string_view name) {
            if (stopped) {
                return;
            }
            section = ended(name);
            sections += sections < INT32_MAX ? 1 : 0;
            stopped = visit(section, nullptr, nullptr, context) != 0;
        },
        [&](std::string_view key, std::string_view value) {
            if (stopped) {
                return;
            }
            stopped = visit(section, ended(key), ended(value), context) != 0;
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
