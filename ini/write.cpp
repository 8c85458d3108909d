// quarnel-ini set FILE SECTION KEY VALUE and delete FILE SECTION KEY. See
// commands.h.
//
// The library replaces the file in one step, so a failure leaves it as it
// was. main checks the arguments the library would refuse first, so as to
// name the argument; a refusal that still comes back is named by the library.
#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"
#include "profile/profile.h"

namespace {

int Write(const char* file, const char* section, const char* key, const char* value) {
    const int done = WritePrivateProfileString(section, key, value, file);
    if (ProfileLastError() != nullptr) {
        return ReportProfileFailure(file);
    }
    return done == 1 ? kExitDone : ReportFailure(file, "the file could not be rewritten");
}

}  // namespace

int RunSet(const char* file, const char* section, const char* key, const char* value) {
    return Write(file, section, key, value);
}

int RunDelete(const char* file, const char* section, const char* key) { return Write(file, section, key, nullptr); }
