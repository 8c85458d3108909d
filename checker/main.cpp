// quarnel COMPONENT VERSION
//
// Exit code 0 when the version recorded for COMPONENT in section "Version"
// of orvane.ini satisfies VERSION, 1 when it does not or when an argument is
// missing. Prints nothing but its usage text.
#include <cstdio>

#include "checker/usage.h"
#include "checker/version_test.h"
#include "profile/profile.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        WriteUsage();
        std::fflush(stdout);
        return 1;
    }
    // The bare name is looked up where the library looks up every name
    // without a directory: in ETC's directory, or the current one without
    // ETC. The library leaves the default here whenever anything is missing
    // or fails, so the result is not needed.
    char recorded[12];
    GetPrivateProfileString("Version", argv[1], "2.1.0.0", recorded, sizeof recorded, "orvane.ini");
    const int code = VersionTest(argv[2], recorded);
    std::fflush(stdout);
    return code;
}
