// File status and file handles.
//
// Divisions: status query; open; read; write; close. Each maps the DOS path
// itself, so callers above this layer never see a host path.
#include <fcntl.h>

#include <cerrno>

#include "dos/dos.h"
#include "dos/dos_host_calls.h"
#include "dos/path_mapping.h"

namespace dos {

// Any failure, a path that names no file included, is "no such file". The
// mapping's own stat of the path as written is the status when it succeeds.
int DosFileStatus(const char* dosPath, std::uint64_t* size) {
    std::string hostPath;
    const std::ptrdiff_t from = SpellHostPath(dosPath, hostPath);
    if (from < 0) {
        return -1;
    }
    struct stat info{};
    if (!MatchHostCase(hostPath, static_cast<std::size_t>(from), &info) &&
        DosHostCallTable().stat(hostPath.c_str(), &info) != 0) {
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        return -1;
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return 0;
}

// Read-only and untranslated: the host never translates bytes anyway. A path
// that opens as written is the one DosMapPath would give (a name that exists
// as written always wins), so case matching is needed only when that open
// fails, and another open only when the matching changed the path.
int DosOpenRead(const char* dosPath) {
    std::string hostPath;
    const std::ptrdiff_t from = SpellHostPath(dosPath, hostPath);
    if (from < 0) {
        return -1;
    }
    const DosHostCalls& host = DosHostCallTable();
    int fd = host.open(hostPath.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        const std::string asWritten = hostPath;
        struct stat info{};
        if (MatchHostCase(hostPath, static_cast<std::size_t>(from), &info) || hostPath == asWritten) {
            return -1;
        }
        fd = host.open(hostPath.c_str(), O_RDONLY | O_CLOEXEC, 0);
    }
    return fd >= 0 ? fd : -1;
}

// One DOS request may take several host reads; a read interrupted by a signal
// is retried, and end of file ends the request with what has arrived.
int DosRead(int handle, void* buffer, std::size_t count, std::size_t* got) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = DosHostCallTable().read(handle, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    *got = done;
    return 0;
}

// Like DosRead, one request may take several host writes. An error after
// some bytes ends the request with the short count, which is how DOS tells a
// full disk; the caller compares the count with what it asked for.
int DosWrite(int handle, const void* buffer, std::size_t count, std::size_t* written) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = DosHostCallTable().write(handle, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (done == 0) {
                *written = 0;
                return -1;
            }
            break;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    *written = done;
    return 0;
}

void DosClose(int handle) { static_cast<void>(DosHostCallTable().close(handle)); }

}  // namespace dos
