// CheckPrivateProfile: the checker's findings for the C interface, from one
// load. See profile.h.
#include <cstdint>
#include <vector>

#include "profile/errors/report_profile_error.h"
#include "profile/image/profile_state.h"
#include "profile/profile.h"
#include "profile/reads/profile_reads.h"

using namespace profile;

namespace {

// The check after the entry steps: kFound with the findings visited, or
// kFailed after reporting. The load's and the findings' allocations may
// throw std::bad_alloc.
ReadOutcome Check(ProfileFindingVisitor visit, void* context, const char* fileName) {
    ProfileState state;
    if (LoadProfileImage(state, fileName) != ProfileResult::kDone) {
        return {ReadResult::kFailed};
    }
    const std::vector<quarnel::Finding> findings = CheckProfileImage(state.image);
    int32_t visited = 0;
    for (const quarnel::Finding& finding : findings) {
        if (visited == INT32_MAX) {
            break;
        }
        ++visited;
        const auto line = static_cast<int32_t>(finding.line < INT32_MAX ? finding.line : INT32_MAX);
        if (visit(line, static_cast<int>(finding.kind), finding.what.c_str(), context) != 0) {
            break;
        }
    }
    return {ReadResult::kFound, static_cast<std::size_t>(visited)};
}

}  // namespace

extern "C" int32_t CheckPrivateProfile(ProfileFindingVisitor visit, void* context, const char* fileName) {
    BeginProfileOperation();
    if (visit == nullptr) {
        return 0;
    }
    const ReadOutcome checked =
        RunProfileOperation(ReadOutcome{ReadResult::kFailed}, [&] { return Check(visit, context, fileName); });
    return checked.result == ReadResult::kFound ? static_cast<int32_t>(checked.count) : -1;
}
