// Where a replacement goes, shared by the replacement files and the writers'
// lock, which must agree on it. Not installed; nothing above this layer
// includes it.
#ifndef QUARNEL_DOS_REPLACEMENT_TARGET_H
#define QUARNEL_DOS_REPLACEMENT_TARGET_H

#include <sys/stat.h>

#include <string>

namespace dos {

// The directory holding `path`: its text before the last "/", "/" for a file
// in the root, "." for a bare name.
std::string DirectoryOf(const std::string& path);

// Follows symbolic links from the host path `path` to the entry that gets the
// new text, leaving it in `path`. Sets `exists` and `info` for that entry.
// Returns 0, or -1 when a link cannot be read, the chain is too long, or the
// entry cannot be examined for any reason but its absence.
int ResolveTarget(std::string& path, bool& exists, struct stat& info);

}  // namespace dos

#endif  // QUARNEL_DOS_REPLACEMENT_TARGET_H
