// The DOS services the profile library and the version checker rely on,
// provided on a POSIX host.
//
// Everything above this layer speaks DOS: paths with an optional drive
// prefix and backslashes, file handles, memory counted in 16-byte
// paragraphs. Everything below it is the host. Porting the library to
// another host means replacing this directory alone.
//
// Calling conventions, as the DOS interrupts they stand for:
//   - a call that hands out a handle returns it (0 or more) or -1 for a
//     failure, and DosOpenRead kDosNoSuchFile (-2) for a path that names
//     nothing; a call that only reads, writes or maps returns 0, or -1 for a
//     failure; a call with more outcomes than these (DosHandleStatus, the
//     write's begin and commit) returns a DosResult, each outcome named;
//   - nothing throws and nothing is printed;
//   - paths are DOS paths (see DosMapPath) and are mapped onto host files
//     here, never by the caller;
//   - no host header is needed to use this one: a port replaces what is
//     behind it, not its callers.
//
// Every host call made below goes through the table in dos_host_calls.h,
// whose entries tests replace one at a time by name, so that they can make
// any service fail without touching its callers.
#ifndef QUARNEL_DOS_DOS_H
#define QUARNEL_DOS_DOS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace dos {

// The calling thread's one record of its last failed file service (an
// open, a read, a lock, a replacement, a write or its commit), noted where
// the failure happened. DosLastHostError is the host's reason: the error
// number the host gave (errno), or the nearest one for a refusal of this
// layer's own (EACCES for a read-only file, EISDIR for a directory).
// DosLastHostPath is the host path of the file the service concerned, as
// this layer used it: mapped (drive, separators, case), and where this
// layer followed its symbolic links (a write always does; a read when the
// path holds one), the path they led to; empty when the failure concerned
// no file it knew. Both are kept, whatever the thread does next, until
// DosClearHostError, so a caller can still say why and where after cleaning
// up; 0 and empty when no file service failed since.
int DosLastHostError();
const std::string& DosLastHostPath();
void DosClearHostError();

// Size of one memory paragraph, the unit DOS hands out memory in.
inline constexpr std::size_t kParagraphBytes = 16;

// Value of environment variable `name` (exact, case-sensitive name), or null
// when it is not set. A variable set to the empty text is not set: in DOS,
// setting a variable to nothing removes it.
const char* DosGetEnvironment(const char* name);

// The outcome of DosHandleStatus, DosBeginWrite, DosBeginHostWrite and
// DosCommitReplacement; each says which it returns.
enum class DosResult : std::uint8_t {
    kDone,
    // Failed; the host's reason is noted (DosLastHostError).
    kFailed,
    // DosHandleStatus: an entry that is no regular file (a directory, a
    // FIFO, a device), with EISDIR or EPERM noted for a caller that refuses
    // it. No failure of the host.
    kNotAFile,
    // DosBeginWrite: the deadline passed while another process held the
    // file's lock.
    kLockTimedOut,
    // DosBeginWrite: the file kept being replaced: its name came to name
    // another file again and again (other writers, or programs outside
    // them), until the deadline passed or the rounds ran out.
    kReplacedTooOften,
    // DosCommitReplacement: the file is not as the write found it: the file
    // it locked and read is no longer under its name (an outside program
    // removed or replaced it), a new file was created by another writer
    // first, or another spelling of a new file's name was created at the
    // same time. Nothing was changed: the caller ends the write and begins
    // again, which then reads and updates the file that is there now.
    kStartOver,
    // DosCommitReplacement: the new text is in the file's place but the
    // directory could not be flushed afterwards, so a power cut may still
    // bring the old text back. No failure of the write.
    kCommittedUnflushed,
};

// What DosOpenRead returns for a path that names nothing: no such file, a
// directory on the way that is not one, or a path that can name no file.
inline constexpr int kDosNoSuchFile = -2;

// DosOpenRead for a host path, used exactly as given: no drive, no case
// matching, no DOS spelling. The same results. `hostPath` must stay as it is
// until the thread's next operation begins (DosClearHostError): a failure
// of the services on the file names it from there.
int DosOpenHostRead(const char* hostPath);

// Opens the file `dosPath` names for reading, bytes untranslated, without
// waiting: a FIFO or a device opens at once, and DosHandleStatus tells it
// from a file. Returns a handle of 0 or more; kDosNoSuchFile when the path
// names nothing; -1 on any other failure (no permission, an I/O error, a
// stale network handle, too many links), which the caller must not take for
// a missing file.
int DosOpenRead(const char* dosPath);

// Status of the open `handle`: kDone with its size stored for a regular
// file; kNotAFile for anything else (a directory, a FIFO, a device), with
// EISDIR (a directory) or EPERM noted as the host's reason for a caller that
// refuses it; kFailed when the host cannot tell.
DosResult DosHandleStatus(int handle, std::uint64_t* size);

// Reads up to `count` bytes of a regular file whose status told `expected`
// bytes into `buffer` in one request: the layer retries the host's partial
// reads and reads interrupted by a signal, until `count` bytes, the end of
// the file, or, once `expected` bytes have arrived, a host read that comes
// back short, so that a file of that size takes one host read rather than a
// second one that finds its end. A file that grew since its status fills the
// request. Returns 0 and stores the count read in `*got`, or -1 on failure.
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

// Writing a file: one protocol, one object. A file is never changed in
// place. Its new text goes to a replacement, a temporary file in the file's
// own directory, which then takes the file's name in one step, so a reader
// sees the old text or the new, whole, and takes no lock. Writers of one file
// take turns through the file's lock, so none of them starts from a text
// another is about to replace and no change is lost.
//
// A DosFileWrite holds one write from start to end:
//
//   DosFileWrite write;
//   DosBeginWrite(write, path)      resolved and locked, or nothing held
//   DosWriteSource(write)           read the file through this handle
//   DosOpenReplacement(write)       the handle the new text goes to
//   DosWrite(handle, ...)           the complete new text
//   DosCommitReplacement(write)     or DosAbandonReplacement(write)
//   DosEndWrite(write)              everything released; may begin again
//
// Its states, and what it owns in each:
//   - idle: nothing. A fresh object, and one after DosEndWrite.
//   - begun: the file's real directory, held open, and the file's final
//     name in it, both found once: the path mapped (DOS spelling, case) and
//     its symbolic links followed by this layer, one component at a time.
//     In a sticky directory every user may write (such as /tmp) a link is
//     followed only when it is the effective user's or the directory
//     owner's, whatever the host's fs.protected_symlinks says; in a sticky
//     directory users other than its owner may write, another user's file
//     (neither the effective user's nor the directory owner's) is not
//     written, by the superuser neither, as the host's fs.protected_regular
//     has it. Both are refused with EACCES. No later step looks at the path
//     again; each works on that directory and name, so a link re-pointed or a
//     directory renamed meanwhile changes nothing the write does. If the
//     file exists, the object also holds it open for reading, locked: the
//     writers' lock, the host's advisory lock (flock) on the file itself,
//     taken once the name was seen to name that very file. If the file does
//     not exist, nothing is locked at all: no lock anyone else could hold
//     stands in the way of a new file.
//   - replacing: also the replacement, created in that directory under a
//     name drawn from the host's random source, open for writing, and
//     locked by the object from just after its creation until it is renamed
//     or removed, so that no one takes it for a dead writer's leftover.
// DosAbandonReplacement ends the replacing state (the replacement removed)
// and the write is begun again; DosCommitReplacement ends it for good
// (the replacement renamed or removed): finished, the write holds what it
// held when begun, and only DosEndWrite follows. DosEndWrite ends any
// state, abandoning an open replacement first. A call made in a state
// other than the one it takes (a begin of an object that is not idle, a
// replacement opened twice, a commit or an abandon with no replacement
// open, the source of an idle write) is the caller's fault: a debug build
// stops at once; a release build refuses it as each call says. The
// object's destructor calls DosEndWrite. Every lock is released
// explicitly, not only by closing its handle, so a child the process
// forked meanwhile keeps none of them.
// An object belongs to one thread at a time; a forked child must not use
// its parent's.
//
// The lock is advisory: programs that change the file without this layer
// take no part in it. Anyone who may open the file can take its lock, as
// readers of a database can: a writer waits for such a holder like any
// other.
//
// One deadline bounds a whole write: the first DosBeginWrite of an object
// sets it, the object's lockWaitMilliseconds ahead, and every later begin of
// the same object (a start-over after DosResult::kStartOver) waits within
// it. One object serves one write; a new write takes a new object.

// How long a write may wait, start-overs included, unless the caller sets
// the object's lockWaitMilliseconds.
inline constexpr int kDosLockWaitMilliseconds = 10000;

class DosFileWrite {
public:
    DosFileWrite() = default;
    ~DosFileWrite();
    DosFileWrite(const DosFileWrite&) = delete;
    DosFileWrite& operator=(const DosFileWrite&) = delete;

    // The caller's, set before the first begin: how long the write may wait
    // for the lock another holds, start-overs included, from 0 (one try) up.
    int lockWaitMilliseconds = kDosLockWaitMilliseconds;

private:
    // The layer's own (file_write.cpp); callers pass the object and read
    // nothing of it.
    friend class DosFileWriteRecord;

    // Where the write is, as described above. A call made in a state it
    // does not take is the caller's fault and stops a debug build at once.
    enum class State : std::uint8_t {
        kIdle,       // holds nothing
        kBegun,      // resolved, and locked when the file exists
        kReplacing,  // a replacement open as well
        kFinished,   // a commit made or failed: only an end follows
    };
    // What the write keeps of the file's status once locked: which file it
    // is, and what its replacement takes over. Plain numbers, so that no
    // host header is needed to declare the object.
    struct Status {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t mode = 0;   // the host's file type and permission bits
        std::uint32_t owner = 0;  // user and group ids
        std::uint32_t group = 0;
    };
    struct Record {
        State state = State::kIdle;
        bool hostNamed = false;          // begun by DosBeginHostWrite: names as given
        int directory = -1;              // the file's real directory
        bool directoryListable = false;  // opened for reading, not only for use
        std::string name;                // the file's name in it, as the host spells it
        int file = -1;                   // the file, open and locked; -1: to be created
        Status status;
        int replacement = -1;            // the replacement, open and locked
        std::string replacementName;
        int signalSlot = -1;             // see DosRemoveOpenReplacements
        std::int64_t deadline = 0;       // on the host's monotonic clock, in ns; 0: none yet
        // The file's host path as the begin resolved it (links followed),
        // or as far as it got; and the host's reason for the write's last
        // failed step, 0 when none. Kept past DosEndWrite, until a begin.
        std::string hostPath;
        int lastError = 0;
    };
    Record record_;
};

// Begins a write of the file `dosPath` names (the file a symbolic link
// leads to; for a dangling link, the file it would create). `write` must be
// idle (a release build ends it first). Waits, with short pauses of
// growing length, for the lock while another holds it, until the write's
// deadline, and begins again (a bounded
// number of times within it) when the name no longer names the file it
// opened once the lock is held: a writer before it renamed its replacement
// over the file meanwhile. Returns kDone, begun; kLockTimedOut;
// kReplacedTooOften; or kFailed (the reason noted) when the path names
// nothing that could be written: an entry that is not a regular file, a
// missing directory, a link or a file the rules for shared directories
// refuse (EACCES), a host failure other than the file's absence. On any
// result but kDone, `write` holds nothing.
DosResult DosBeginWrite(DosFileWrite& write, const char* dosPath);

// DosBeginWrite for a host path taken as it is: no drive, no separators
// translated, no case matched; the same resolution, rules and deadline.
// For callers that name files by host paths. A new file never gives way to
// another spelling of its name (see DosCommitReplacement): on the host those
// are other files.
DosResult DosBeginHostWrite(DosFileWrite& write, const char* hostPath);

// The begun write's file, open for reading at its start, or -1 when the file
// is still to be created (an empty text), and -1 for an idle write. The
// handle stays the write's.
int DosWriteSource(const DosFileWrite& write);

// Opens the replacement of the begun write's file. First removes that
// file's replacements that no writer holds, which a writer who died
// (killed, or cut off by a power cut) left: entries named exactly as its
// replacements are, regular files of the effective user's, unlocked, where
// the process may open and remove them; any other file, however named or
// owned, stays. A directory that
// cannot be listed keeps them for a writer that can list it. Refused with -1, before anything is created: a write not begun, or
// with a replacement open or committed already (EINVAL); an existing
// file without any write permission bit (the DOS read-only attribute,
// which holds even for the superuser) or one the effective user may not write; a replacement that
// cannot be created in the directory. A name that is taken already is
// passed over for a new one, a few times at most. The replacement takes the existing file's
// permission bits, its owner and group as far as the process may set them,
// and its extended attributes (access control lists, security labels) where
// the process may set them; a new file gets 0666 less the process's umask.
// Other hard links to the file keep the old text: a rename replaces one
// name. Returns a handle of 0 or more for DosWrite, owned by `write`.
int DosOpenReplacement(DosFileWrite& write);

// Puts the replacement in the file's place: gives it the file's set-user-ID
// and set-group-ID bits again where the file has them (writing the text
// cleared them), flushes its data to disk, and exchanges it with the file
// in one step, then checks that what it took out is the file the write
// locked and read (no writer can change that name while the lock is held; a
// program outside the writers can), and if not, exchanges the two back and
// returns kStartOver. Where the file system cannot exchange two names,
// the name is checked right before a plain rename instead, and a program
// acting in the instant between the two can still have its file replaced.
// A new file takes its
// name only if that is still free, and gives way when another spelling of
// its name, differing in the case of a-z only, appeared meanwhile. Then the
// directory is flushed so the rename survives a power cut, where the
// directory can be opened for reading (elsewhere the flush is skipped).
// Returns kDone: the file holds the new text. kCommittedUnflushed: it holds
// the new text, but the directory's flush failed. kStartOver, or kFailed
// when a step failed: the file is as it was, and the replacement is
// removed; kFailed with EINVAL, and nothing done, when no replacement is
// open.
DosResult DosCommitReplacement(DosFileWrite& write);

// The host's reason for the last failed step of `write` (its begin, its
// replacement's opening or its commit), 0 when none failed since its last
// begin; and the host path of the file it writes as the begin resolved it,
// its symbolic links followed (for a failed begin, as far as it got; empty
// before any begin). Each failure is also the thread's (DosLastHostError,
// DosLastHostPath).
int DosWriteLastError(const DosFileWrite& write);
const std::string& DosWriteHostPath(const DosFileWrite& write);

// Closes the replacement and removes it; the file stays as it was, and the
// write is begun again. Does nothing when no replacement is open.
void DosAbandonReplacement(DosFileWrite& write);

// Ends the write in whatever state: abandons an open replacement, releases
// the lock, closes the file and the directory. `write` is idle afterwards.
void DosEndWrite(DosFileWrite& write);

// Removes the replacements this process has open now, and nothing else: for
// a handler of a signal that ends the process. Only replacements this very
// process created are removed: a child forked in the middle of a write
// leaves its parent's alone. Async-signal-safe: it takes no lock, allocates
// nothing and calls only getpid and unlinkat. The writes stay as
// they were, and DosCommitReplacement of one of them then fails. Replacements
// beyond the first 16 open at once are not known to it; the next writer of
// their file removes them.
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
