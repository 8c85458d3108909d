// WriteProfileRewrite: the plan's writes, to a replacement of the file that
// takes the file's place only once every byte of it is on disk.
#include "dos/dos.h"
#include "profile/profile_rewrite.h"
#include "profile/profile_state.h"

namespace profile {

int WriteProfileRewrite(const RewritePlan& plan) {
    ProfileState& state = gProfile;
    state.outputHandle = dos::DosOpenReplacement(state.fullPath.c_str());
    if (state.outputHandle < 0) {
        return ReportProfileError("can't open output file");
    }
    for (int i = 0; i < plan.stepCount; ++i) {
        const RewriteStep& step = plan.steps[i];
        std::size_t written = 0;
        if (dos::DosWrite(state.outputHandle, step.bytes, step.length, &written) != 0 || written != step.length) {
            dos::DosAbandonReplacement(state.outputHandle);
            state.outputHandle = -1;
            return ReportProfileError(step.message);
        }
    }
    // A text that cannot be flushed, or put in the file's place, was not
    // written either.
    const int committed = dos::DosCommitReplacement(state.outputHandle);
    state.outputHandle = -1;
    return committed == 0 ? 0 : ReportProfileError(kWriteingFailed);
}

}  // namespace profile
