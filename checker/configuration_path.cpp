// ConfigurationPath. See configuration_path.h.
#include "checker/configuration_path.h"

#include "dos/dos.h"

// Given ETC set to "C:\ETC", the result is "C:\ETC\orvane.ini"; a trailing backslash in ETC is
// kept, so it doubles.
std::string ConfigurationPath() {
    const char* etc = dos::DosGetEnvironment("ETC");
    if (etc == nullptr) {
        return "orvane.ini";
    }
    return std::string(etc) + "\\orvane.ini";
}
