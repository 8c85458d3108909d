// WriteProfileRewrite and WriteProfileText: a plan's writes, under one write
// of the file, to a replacement that takes the file's place only once every
// byte of it is on disk.
#include "dos/dos.h"
#include "profile/errors/report_profile_error.h"
#include "profile/rewrite/profile_rewrite.h"

namespace profile {
namespace {

// The step in which a write of the plan that stopped after `written` bytes
// stopped.
const RewriteStep& StepAt(const RewritePlan& plan, std::size_t written) {
    int step = 0;
    while (step + 1 < plan.stepCount && written >= plan.steps[step].length) {
        written -= plan.steps[step].length;
        ++step;
    }
    return plan.steps[step];
}

// Writes the `count` spans to a replacement of the file and puts it in the
// file's place; a write that stops short fails with messageAt(the bytes
// written).
template <typename MessageAt>
RewriteResult WriteReplacement(const dos::DosSpan* spans, std::size_t count, const MessageAt& messageAt,
                               dos::DosFileWrite& write) {
    const int handle = dos::DosOpenReplacement(write);
    if (handle < 0) {
        ReportProfileError("can't open output file");
        return RewriteResult::kFailed;
    }
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        total += spans[i].length;
    }
    std::size_t written = 0;
    if (dos::DosWrite(handle, spans, count, &written) != 0 || written != total) {
        dos::DosAbandonReplacement(write);
        ReportProfileError(messageAt(written));
        return RewriteResult::kFailed;
    }
    // A text that cannot be flushed, or put in the file's place, was not
    // written either; one in place is written, flushed directory or not.
    switch (dos::DosCommitReplacement(write)) {
        case dos::DosResult::kDone:
            return RewriteResult::kDone;
        case dos::DosResult::kCommittedUnflushed:
            ReportProfileError(kNotFlushed);
            return RewriteResult::kDone;
        case dos::DosResult::kStartOver:
            return RewriteResult::kStartOver;
        default:
            ReportProfileError(kWriteingFailed);
            return RewriteResult::kFailed;
    }
}

}  // namespace

RewriteResult WriteProfileRewrite(const RewritePlan& plan, dos::DosFileWrite& write) {
    // The steps go in one request; one that stops short fails with the
    // message of the step it stopped in.
    dos::DosSpan spans[RewritePlan::kMaxSteps];
    for (int i = 0; i < plan.stepCount; ++i) {
        spans[i] = dos::DosSpan{plan.steps[i].bytes, plan.steps[i].length};
    }
    return WriteReplacement(
        spans, static_cast<std::size_t>(plan.stepCount),
        [&plan](std::size_t written) { return StepAt(plan, written).message; }, write);
}

RewriteResult WriteProfileText(const BatchPlan& plan, dos::DosFileWrite& write) {
    return WriteReplacement(
        plan.spans, plan.spanCount,
        [&plan](std::size_t written) { return written < plan.split ? kWritingFailed : kWriteingFailed; }, write);
}

}  // namespace profile
