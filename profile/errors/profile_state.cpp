// The library's working record, one for each thread.
#include "profile/image/profile_state.h"

#include "dos/dos.h"

namespace profile {

thread_local ProfileState gProfile;

int AbandonProfileOperation() {
    ProfileState& state = gProfile;
    if (state.inputHandle >= 0) {
        dos::DosClose(state.inputHandle);
        state.inputHandle = -1;
    }
    if (state.image != nullptr) {
        FreeProfileImage(state.image);
    }
    return ReportProfileError("Unable to malloc file IO buffer!");
}

}  // namespace profile
