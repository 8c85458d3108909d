// Environment lookup, as DOS programs see their environment block.
#include "dos/dos.h"
#include "dos/dos_host_calls.h"

namespace dos {

// DOS keeps no variable set to nothing: "SET ETC=" removes ETC. So a host
// variable set to the empty text is not set, for every caller alike.
const char* DosGetEnvironment(const char* name) {
    const char* const value = DosHost().getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

}  // namespace dos
