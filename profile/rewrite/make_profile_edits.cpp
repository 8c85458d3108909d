// MakeProfileEdits: a batch of edits made to the loaded image in order and
// written in one rewrite.
//
// Each edit is located and planned exactly as a single WritePrivateProfileString
// plans it, on the text the edits before it left: every plan but the last is
// made in memory and becomes the image the next one is planned on. The last
// plan that changes anything is written as it stands, so a batch of one edit
// is the single write, with no copy of the file in between.
#include <cstring>

#include "profile/rewrite/profile_rewrite.h"
#include "profile/image/profile_state.h"

namespace profile {

int TakePlanAsImage(const RewritePlan& plan) {
    std::size_t length = 0;
    for (int i = 0; i < plan.stepCount; ++i) {
        length += plan.steps[i].length;
    }
    char* const block = AllocateImageBlock(length + kImageSpareBytes);
    if (block == nullptr) {
        return ReportProfileError("Unable to malloc file IO buffer!");
    }
    // The steps point into the old image, which goes only once they are copied.
    char* at = block;
    for (int i = 0; i < plan.stepCount; ++i) {
        std::memcpy(at, plan.steps[i].bytes, plan.steps[i].length);
        at += plan.steps[i].length;
    }
    ProfileState& state = gProfile;
    if (state.image != nullptr) {
        FreeProfileImage(state.image);
    }
    state.image = block;
    state.fileLength = length;
    EndProfileImage();
    return 0;
}

void PlanWholeText(RewritePlan& plan) {
    const ProfileState& state = gProfile;
    // The text's own last LF, if it has one, is the byte under the final LF.
    plan.Add(state.image, state.textLength, kWriteingFailed);
    AddBytesAfterText(plan);
}

int MakeProfileEdits(const ProfileEdit* edits, std::size_t count, dos::DosFileWrite& write) {
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        const ProfileEdit& edit = edits[i];
        // A section removal goes on while a header of its name is left.
        for (bool again = true; again;) {
            if (gProfile.imageLength != 0) {
                LocateProfileEntry(edit.section, edit.key);
            }
            RewritePlan plan;
            if (PlanProfileRewrite(plan, edit.section, edit.key, edit.value) != 0) {
                return 1;
            }
            if (plan.change == RewriteCase::kNothing) {
                break;
            }
            again = plan.sectionAgain;
            if (i + 1 == count && !again) {
                return WriteProfileRewrite(plan, write);
            }
            if (TakePlanAsImage(plan) != 0) {
                return 1;
            }
            changed = true;
        }
    }
    if (!changed) {
        return 0;
    }
    RewritePlan plan;
    PlanWholeText(plan);
    return WriteProfileRewrite(plan, write);
}

}  // namespace profile
