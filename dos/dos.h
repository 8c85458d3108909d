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

// The host's reason for the calling thread's last failed file service (an
// open, a read, a lock, a replacement, a write or its commit): the error
// number the host gave (errno), or the nearest one for a refusal of this
// layer's own (EACCES for a read-only file, EISDIR for a directory). It is
// kept, whatever the thread does next, until DosClearHostError, so a caller
// can still say why after cleaning up; 0 when no file service failed since.
int DosLastHostError();
void DosClearHostError();

// Size of one memory paragraph, the unit DOS hands out memory in.
inline constexpr std::size_t kParagraphBytes = 16;

// Value of environment variable `name` (exact, case-sensitive name), or null
// when it is not set. A variable set to the empty text is not set: in DOS,
// setting a variable to nothing removes it.
const char* DosGetEnvironment(const char* name);

// What DosOpenRead returns for a path that names nothing: no such file, a
// directory on the way that is not one, or a path that can name no file.
inline constexpr int kDosNoSuchFile = -2;

// Opens the file `dosPath` names for reading, bytes untranslated, without
// waiting: a FIFO or a device opens at once, and DosHandleStatus tells it
// from a file. Returns a handle of 0 or more; kDosNoSuchFile when the path
// names nothing; -1 on any other failure (no permission, an I/O error, a
// stale network handle, too many links), which the caller must not take for
// a missing file.
int DosOpenRead(const char* dosPath);

// Status of the open `handle`: 0 with its size stored for a regular file; 1
// for anything else (a directory, a FIFO, a device); -1 when the host cannot
// tell.
int DosHandleStatus(int handle, std::uint64_t* size);

// Reads up to `count` bytes into `buffer` in one request (the layer retries
// the host's partial reads until `count` or end of file). Returns 0 and stores
// the count read in `*got`, or -1 on failure.
int DosRead(int handle, void* buffer, std::size_t count, std::size_t* got);

// DosRead for a regular file whose status told `expected` bytes: once that
// many have arrived, a host read that comes back short ends the request, so
// a file of that size takes one host read rather than a second one that
// finds its end. A file that grew since its status fills the request.
int DosReadFile(int handle, void* buffer, std::size_t count, std::size_t expected, std::size_t* got);

// One run of bytes of a write.
struct DosSpan {
    const void* bytes;
    std::size_t length;
};

// Writes the `count` spans, one after the other, to `handle` in one request
// (the layer continues the host's partial writes). Returns 0 and stores the
// count of bytes written in `*written`; when the host refuses part way (a
// full disk, a file size limit) the count is short, as DOS reports a full
// disk, and tells in which span the write stopped. Returns -1, with
// `*written` 0, when not one byte could be written.
int DosWrite(int handle, const DosSpan* spans, std::size_t count, std::size_t* written);

// Closes `handle`. The outcome is not reported.
void DosClose(int handle);

// The writers' lock. Every rewrite of a file, from reading it to putting
// its replacement in its place, holds the file's lock, so that no two
// writers, in one process or in several, can both start from the same text.
// The lock is the host's advisory lock on the file itself, taken through a
// handle of the call's own, so two threads exclude each other as two
// processes do; while the file does not exist yet, its directory is locked
// in its place. The host releases the lock with the handle, also when the
// process dies, and the lock leaves no file behind. Readers take no lock and
// never wait for a writer.
//
//   lock = DosLockFile(path);     kDosLockTimedOut, or -1: nothing written
//   ... read the file, DosOpenReplacement(lock), write, commit ...
//   DosUnlockFile(lock);

// How long DosLockFile waits for a lock another writer holds.
inline constexpr int kDosLockWaitMilliseconds = 10000;

// What DosLockFile returns when the wait ran out.
inline constexpr int kDosLockTimedOut = -3;

// Takes the writers' lock of the file `dosPath` names (the file a symbolic
// link leads to), waiting with short pauses of growing length for at most
// kDosLockWaitMilliseconds while another writer holds it. A writer before us
// may have renamed its replacement over the file meanwhile; the lock is then
// taken again on the file the path now names. Returns a lock handle of 0 or
// more; kDosLockTimedOut; or -1 when nothing can be locked: the path names
// no file that could be written (an entry that is not a regular file, a
// missing directory) or the host fails. The lock handle of a file that
// exists is that file open for reading, at its start, so the writer reads
// the file through it; while the file does not exist, it is the directory's.
int DosLockFile(const char* dosPath);

// Releases a lock DosLockFile gave, and what it kept for
// DosOpenReplacement (the host path it mapped, the file's status).
void DosUnlockFile(int lock);

// Replacement files: a file is rewritten in full without ever being cut
// short. The new text is written to a replacement, a temporary file in the
// same directory as the file, which DosCommitReplacement puts in the file's
// place in one step. A reader sees the old text or the new, never a part; a
// failure anywhere before that step leaves the file exactly as it was.
//
//   lock = DosLockFile(path);
//   handle = DosOpenReplacement(lock);   -1: refused, nothing created
//   DosWrite(handle, ...) ...            the complete new text
//   DosCommitReplacement(handle);        or DosAbandonReplacement(handle)
//   DosUnlockFile(lock);
//
// Either call ends the handle; every opened replacement must meet one. A
// replacement is named after its file: "." NAME ".~" PID "-" SERIAL in the
// file's directory (a long NAME is cut and a digest of the whole name
// added), so that a process killed before either call leaves a file the
// next writer recognises.

// Opens a replacement for the file the writers' lock `lock` was taken for,
// while the calling thread holds that lock (the path is the one the lock
// mapped, and the file's status the one it took once the lock was held).
// First removes the replacements of that file that a writer who died left
// behind: under the lock no live writer of the file has one. A symbolic link
// is followed to the file it names (a chain of them too, a dangling one to
// the file it would create), so the link stays a link and its target gets the
// new text. Refused with -1, before anything is created: a handle that is no
// lock of the calling thread; an existing entry that is not a regular file,
// or that cannot be examined; an existing file without any
// write permission bit (the DOS read-only attribute, which holds even for
// the superuser) or one the effective user may not write; a replacement that
// cannot be created in the file's directory. The replacement takes the
// existing file's permission bits, its owner and group as far as the process
// may set them, and its extended attributes (access control lists, security
// labels) where the process may set them; for a new file it gets 0666 less
// the process's umask. Other hard links to the file keep the old text: a
// rename replaces one name. Returns a handle of 0 or more for DosWrite.
int DosOpenReplacement(int lock);

// Puts the replacement in its file's place: flushes its data to disk,
// closes it, renames it over the file and flushes the directory so that the
// rename survives a power cut. Returns 0, or -1 when a step fails. A failure
// of the flush, the close or the rename removes the replacement and leaves
// the file as it was; a failed directory flush comes after the rename, so the
// file already holds the new text, which a power cut may still undo.
int DosCommitReplacement(int handle);

// Closes the replacement and removes it; the file stays as it was.
void DosAbandonReplacement(int handle);

// Removes the replacements this process has open now, and nothing else: for
// a handler of a signal that ends the process. Async-signal-safe: it takes
// no lock, allocates nothing and calls only unlink. The handles stay open,
// and DosCommitReplacement of one of them then fails. Replacements beyond
// the first 16 open at once are not known to it; the next writer of their
// file removes them.
void DosRemoveOpenReplacements();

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
