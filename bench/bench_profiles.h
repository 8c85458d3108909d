// The profiles the benchmarks read, shared by quarnel_bench and
// quarnel_read_loop so that both measure the same file.
#ifndef QUARNEL_BENCH_BENCH_PROFILES_H
#define QUARNEL_BENCH_BENCH_PROFILES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench_profiles {

// The section every operation works on: the last one, its key NFS on the
// file's last line.
inline constexpr char kLastSection[] =
    "[Version]\r\n"
    "BASE=2.1.0.0\r\n"
    "PROG=2.1.0.0\r\n"
    "NETBIOS=2.1.0.0\r\n"
    "NFS=2.1.0.0\r\n";

// A profile of exactly `bytes` bytes: driver sections of the kind install
// programs write, a comment line that pads to the size, then kLastSection.
inline std::string MakeProfile(std::size_t bytes) {
    const std::size_t tail = sizeof kLastSection - 1;
    std::string text = "; Network configuration\r\n\r\n";
    for (int n = 1;; ++n) {
        char section[256];
        const int length = std::snprintf(section, sizeof section,
                                         "[Driver%04d]\r\n"
                                         "Path=C:\\NET\\DRIVERS\\DRV%04d.SYS\r\n"
                                         "Name=Network driver %d\r\n"
                                         "Enabled=1\r\n"
                                         "Buffers=16\r\n"
                                         "Interrupt=%d\r\n"
                                         "Port=0x%03X\r\n"
                                         "\r\n",
                                         n, n, n, 3 + n % 13, 0x200 + (n % 64) * 16);
        // Room is kept for the padding line, at least ";" CR LF.
        if (text.size() + static_cast<std::size_t>(length) + tail + 3 > bytes) {
            break;
        }
        text.append(section, static_cast<std::size_t>(length));
    }
    const std::size_t pad = bytes - text.size() - tail;
    text.append(";").append(pad - 3, '-').append("\r\n").append(kLastSection);
    return text;
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

// A floor's buffer, starting on a cache line as the library's kept block
// does: where malloc happens to put a plain vector moves the kernel's copy
// into it by about a tenth, which would move the floor and not the library.
class FloorBlock {
public:
    explicit FloorBlock(std::size_t bytes) : storage_(bytes + kLine) {}

    char* data() {
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
        return storage_.data() + (kLine - address % kLine) % kLine;
    }
    std::size_t size() const { return storage_.size() - kLine; }

private:
    static constexpr std::size_t kLine = 64;
    std::vector<char> storage_;
};

// The floor's steps after the open of `fd`: file status, one read of the
// whole file into `block` asking for `room` bytes past its size, close, and
// a memchr over the bytes read for a byte the profile does not hold, its
// result left in `found` so that the caller can keep it from being
// optimised away. Returns the byte count, or 0 on any failure (a negative
// `fd` included); `fd` is closed either way.
inline std::size_t ReadOpenFloor(int fd, FloorBlock& block, std::size_t room, const void*& found) {
    if (fd < 0) {
        return 0;
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || static_cast<std::size_t>(info.st_size) + room > block.size()) {
        ::close(fd);
        return 0;
    }
    const ssize_t got = ::read(fd, block.data(), static_cast<std::size_t>(info.st_size) + room);
    ::close(fd);
    if (got != info.st_size) {
        return 0;
    }
    found = std::memchr(block.data(), '\0', static_cast<std::size_t>(got));
    return static_cast<std::size_t>(got);
}

// Open, then the floor's other steps (ReadOpenFloor), asking for no more
// than the file's size.
inline std::size_t ReadFloor(const char* path, FloorBlock& block, const void*& found) {
    return ReadOpenFloor(::open(path, O_RDONLY | O_CLOEXEC), block, 0, found);
}

}  // namespace bench_profiles

#endif  // QUARNEL_BENCH_BENCH_PROFILES_H
