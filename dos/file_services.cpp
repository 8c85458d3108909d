// File status and file handles.
//
// Divisions: open; status of an open file; read; write; close. The open maps
// the DOS path itself, so callers above this layer never see a host path.
#include <fcntl.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "dos/dos.h"
#include "dos/dos_host_calls.h"
#include "dos/path_mapping.h"

namespace dos {

namespace {

// Never blocks in the open: a FIFO without a writer, or a device, would
// otherwise hold the call for ever. The flag does nothing to a regular file.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Host reads or writes interrupted by a signal in a row before a request
// gives up: a signal that keeps arriving must not hold a call for ever.
constexpr int kMaxInterruptions = 100;

// What an open for reading returns for the host's result `fd`: the handle;
// kDosNoSuchFile when the path names nothing; -1, the host's reason noted,
// for any other failure.
int ReadOpenResult(int fd) {
    if (fd >= 0) {
        return fd;
    }
    if (NamesNothing(errno)) {
        return kDosNoSuchFile;
    }
    NoteHostError(errno);
    return -1;
}

}  // namespace

// Every failure but a path that names nothing is the caller's to report,
// never "no such file".
int DosOpenRead(const char* dosPath) {
    // The thread's own, so that it keeps its room from one open to the next;
    // with the DOS path it spells as written, when no drive letter made it
    // depend on the environment: the same path spells the same again.
    thread_local std::string hostPath;
    thread_local std::string spelledFrom;
    std::ptrdiff_t from = 0;
    if (spelledFrom.empty() || spelledFrom != dosPath) {
        spelledFrom.clear();
        from = SpellHostPath(dosPath, hostPath);
        if (from < 0) {
            if (from == -1) {
                return kDosNoSuchFile;
            }
            NoteHostError(ENOMEM);
            return -1;
        }
        if (from == 0) {
            try {
                spelledFrom.assign(dosPath);
            } catch (const std::bad_alloc&) {
                NoteHostError(ENOMEM);
                return -1;
            }
        }
    }
    int fd = -1;
    bool matched = false;
    try {
        fd = OpenMatchingCase(hostPath, static_cast<std::size_t>(from), kReadFlags, matched);
    } catch (const std::bad_alloc&) {
        spelledFrom.clear();
        NoteHostError(ENOMEM);
        return -1;
    }
    if (matched) {
        // Case matching rewrites the spelling: the next open starts again.
        spelledFrom.clear();
    }
    return ReadOpenResult(fd);
}

int DosOpenHostRead(const char* hostPath) {
    // The caller's path lasts while its file is read (see dos.h).
    NoteHostFileInPlace(hostPath);
    try {
        return ReadOpenResult(OpenFollowingLinks(hostPath, kReadFlags));
    } catch (const std::bad_alloc&) {
        NoteHostError(ENOMEM);
        return -1;
    }
}

DosResult DosHandleStatus(int handle, std::uint64_t* size) {
    struct stat info{};
    if (DosHost().fstat(handle, &info) != 0) {
        NoteHostError(errno);
        return DosResult::kFailed;
    }
    if (const int error = NotAFileError(info); error != 0) {
        // Kept for a caller that refuses to read it, as a write refuses to
        // replace it.
        NoteHostError(error);
        return DosResult::kNotAFile;
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return DosResult::kDone;
}

// A host read that comes back short once `expected` bytes are in ends the
// request. For a regular file the host does that at the end of the file; if
// anything else made it short (a signal on some network file systems, the
// host's cap of about 2 GiB on one read), the bytes in still hold the whole
// file as its status described it, and what may be missing was added after
// the status was taken, which a read that began earlier need not see either.
// So the request never ends on a short read before `expected` bytes, and a
// file at its status's size costs one host read, not a second one that
// returns nothing. A read interrupted by a signal is retried
// (kMaxInterruptions in a row at most).
int DosReadFile(int handle, void* buffer, std::size_t count, std::size_t expected, std::size_t* got) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    int interrupted = 0;
    while (done < count) {
        const ssize_t n = DosHost().read(handle, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR && ++interrupted < kMaxInterruptions) {
                continue;
            }
            NoteHostError(errno);
            return -1;
        }
        interrupted = 0;
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
        if (done < count && done >= expected) {
            break;
        }
    }
    *got = done;
    return 0;
}

// Like DosReadFile, one request may take several host writes. An error after
// some bytes ends the request with the short count, which is how DOS tells a
// full disk; the caller compares the count with what it asked for. The spans
// go to the host together, at most kSpansPerCall a call, so that a text in
// pieces costs one host write, not one per piece: a batch's text may come in
// thousands. The host takes up to 1024 a call (IOV_MAX).
//
// The host's cost goes by the piece too: a megabyte in pieces of a hundred
// bytes costs it three times what one piece does. So a request of more than
// kGatheredAbove spans (a batch's, never a single rewrite's few) copies each
// run of spans shorter than kGathered bytes together into a buffer of
// kGatherBytes, and a host write takes each filled buffer as one piece; when
// the buffer cannot be had, the spans go as they are. The buffer is no
// larger than the pieces' own list, so a host that takes a few bytes a call
// costs no more each call than before.
constexpr std::size_t kGatheredAbove = 64;
constexpr std::size_t kGathered = 512;
constexpr std::size_t kGatherBytes = 16 * 1024;

namespace {

constexpr std::size_t kSpansPerCall = 1024;

// Where a request stands: the first span not written in full, and the bytes
// of it that were.
struct SpanCursor {
    std::size_t next = 0;
    std::size_t offset = 0;
};

// Fills `pieces` for one host write from the spans at `at` on, at most
// kSpansPerCall, each run of short spans copied together into `gather`
// when there is one; returns the count of pieces.
int FillPieces(const DosSpan* spans, std::size_t count, SpanCursor at, char* gather, struct iovec* pieces) {
    int pieceCount = 0;
    std::size_t gathered = 0;
    bool lastGathered = false;
    for (std::size_t i = at.next; i < count && pieceCount < static_cast<int>(kSpansPerCall); ++i) {
        const std::size_t skip = i == at.next ? at.offset : 0;
        const char* const bytes = static_cast<const char*>(spans[i].bytes) + skip;
        const std::size_t length = spans[i].length - skip;
        if (gather != nullptr && length < kGathered) {
            if (gathered + length > kGatherBytes) {
                break;
            }
            std::memcpy(gather + gathered, bytes, length);
            if (lastGathered) {
                pieces[pieceCount - 1].iov_len += length;
            } else {
                pieces[pieceCount].iov_base = gather + gathered;
                pieces[pieceCount].iov_len = length;
                ++pieceCount;
            }
            gathered += length;
            lastGathered = true;
            continue;
        }
        // The host takes the bytes as its own type; it only reads them.
        pieces[pieceCount].iov_base = const_cast<char*>(bytes);
        pieces[pieceCount].iov_len = length;
        ++pieceCount;
        lastGathered = false;
    }
    return pieceCount;
}

// Moves `at` past `bytes` written and past the empty spans after them, so
// that it stands on the first span with bytes left, or at `count`.
void AdvanceSpans(const DosSpan* spans, std::size_t count, SpanCursor& at, std::size_t bytes) {
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t rest = spans[at.next].length - at.offset;
        const std::size_t step = left < rest ? left : rest;
        at.offset += step;
        left -= step;
        if (at.offset == spans[at.next].length) {
            ++at.next;
            at.offset = 0;
        }
    }
    while (at.next < count && at.offset == spans[at.next].length) {
        ++at.next;
        at.offset = 0;
    }
}

}  // namespace

int DosWrite(int handle, const DosSpan* spans, std::size_t count, std::size_t* written) {
    struct iovec pieces[kSpansPerCall];
    struct Gather {
        char* const bytes;
        ~Gather() { DosFreeParagraphs(bytes); }
    } const buffer{count > kGatheredAbove ? static_cast<char*>(DosAllocateParagraphs(kGatherBytes / kParagraphBytes))
                                          : nullptr};
    std::size_t done = 0;
    SpanCursor at;
    AdvanceSpans(spans, count, at, 0);
    int interrupted = 0;
    while (at.next < count) {
        const int pieceCount = FillPieces(spans, count, at, buffer.bytes, pieces);
        const ssize_t n = DosHost().writev(handle, pieces, pieceCount);
        if (n < 0) {
            if (errno == EINTR && ++interrupted < kMaxInterruptions) {
                continue;
            }
            // A short count is a failure too: its reason is this one.
            NoteHostError(errno);
            if (done == 0) {
                *written = 0;
                return -1;
            }
            break;
        }
        if (n == 0) {
            break;
        }
        interrupted = 0;
        done += static_cast<std::size_t>(n);
        AdvanceSpans(spans, count, at, static_cast<std::size_t>(n));
    }
    *written = done;
    return 0;
}

void DosClose(int handle) { static_cast<void>(DosHost().close(handle)); }

}  // namespace dos
