// DosMapPath in its two steps, for the file services of this layer: they
// open or query the path as written first and match case only when that
// fails, so a path that exists as written costs one host call, not two.
// Not installed; nothing above this layer includes it.
#ifndef QUARNEL_DOS_PATH_MAPPING_H
#define QUARNEL_DOS_PATH_MAPPING_H

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace dos {

// Spells `dosPath` as a host path in `hostPath` (drive directory, separators)
// without touching the host's files. Returns the offset in `hostPath` where
// the DOS path's own components begin; -1 (hostPath left as it was) when
// the path can name no file; -2 when memory is refused. `dosPath` must not
// point into `hostPath`.
std::ptrdiff_t SpellHostPath(const char* dosPath, std::string& hostPath);

// Stats the spelled path; when it exists as written, stores its status in
// `*asWritten` and returns true. Otherwise matches the case of its components
// from offset `from` on, as DosMapPath does, and returns false.
bool MatchHostCase(std::string& hostPath, std::size_t from, struct stat* asWritten);

}  // namespace dos

#endif  // QUARNEL_DOS_PATH_MAPPING_H
