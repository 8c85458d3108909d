// quarnel-ini set FILE SECTION KEY VALUE and delete FILE SECTION KEY. See
// commands.h.
//
// The library replaces the file in one step, so a failure leaves it as it
// was. It refuses some calls without a message (a CR or LF in an argument);
// main checks for those first, and any other silent refusal is still named.
#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "profile/profile.h"

namespace {

int Write(const char* file, const char* section, const char* key, const char* value) {
    const int done = WritePrivateProfileString(section, key, value, file);
    const char* failure = ProfileLastError();
    if (done == 1) {
        // The change is in place; a failure beside it (its directory not
        // flushed) is told, but does not undo it.
        if (failure != nullptr) {
            static_cast<void>(ReportFailure(file, failure));
        }
        return kExitDone;
    }
    return ReportFailure(file, failure != nullptr ? failure : "the file could not be rewritten");
}

}  // namespace

int RunSet(const char* file, const char* section, const char* key, const char* value) {
    return Write(file, section, key, value);
}

int RunDelete(const char* file, const char* section, const char* key) { return Write(file, section, key, nullptr); }
