// Environment lookup, as DOS programs see their environment block.
#include "dos/dos.h"
#include "dos/dos_host_calls.h"

namespace dos {

const char* DosGetEnvironment(const char* name) { return DosHostCallTable().getenv(name); }

}  // namespace dos
