// The DOS services the profile library and the version checker rely on,
// provided on a POSIX host.
//
// Everything above this layer speaks DOS: paths with an optional drive
// prefix and backslashes, file handles, memory counted in 16-byte
// paragraphs. Everything below it is the host. Porting the library to
// another host means replacing this directory alone.
//
// Calling conventions, as the DOS interrupts they stand for:
//   - results are plain integers: a handle of 0 or more, or -1 on failure;
//     0 for success and -1 for failure where there is no handle;
//   - nothing throws and nothing is printed;
//   - paths are DOS paths (see DosMapPath) and are mapped onto host files
//     here, never by the caller.
//
// Every host call made below goes through the table in dos_host_calls.h,
// so that tests can make any service fail without touching its callers.
#ifndef QUARNEL_DOS_DOS_H
#define QUARNEL_DOS_DOS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace dos {

// Size of one memory paragraph, the unit DOS hands out memory in.
inline constexpr std::size_t kParagraphBytes = 16;

// Value of environment variable `name` (exact, case-sensitive name), or null
// when it is not set. A variable set to the empty text is set.
const char* DosGetEnvironment(const char* name);

// Size in bytes of the file `dosPath` names. Returns 0 and stores the size, or
// -1 when there is no such file (any failure counts as "no such file").
int DosFileStatus(const char* dosPath, std::uint64_t* size);

// Opens the file `dosPath` names for reading, bytes untranslated. Returns a
// handle of 0 or more, or -1.
int DosOpenRead(const char* dosPath);

// Reads up to `count` bytes into `buffer` in one request (the layer retries
// the host's partial reads until `count` or end of file). Returns 0 and stores
// the count read in `*got`, or -1 on failure.
int DosRead(int handle, void* buffer, std::size_t count, std::size_t* got);

// Closes `handle`. The outcome is not reported.
void DosClose(int handle);

// Obtains a block of `paragraphs` * 16 bytes, exactly that size, or null when
// memory is refused.
void* DosAllocateParagraphs(std::size_t paragraphs);

// Returns a block obtained from DosAllocateParagraphs. Null is ignored.
void DosFreeParagraphs(void* block);

// Maps a DOS path onto the host file it names and stores it in `hostPath`.
// Returns 0, or -1 when the path can name no file (a ":" other than a drive
// prefix). Components that do not exist as written are matched to an existing
// entry that differs only in the case of a-z; a component with no match at
// all is kept as written, so the result may name a file still to be created.
int DosMapPath(const char* dosPath, std::string& hostPath);

}  // namespace dos

#endif  // QUARNEL_DOS_DOS_H
