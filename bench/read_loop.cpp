// A keyed read, a key list, an integer read, or their floor, in a loop and
// nothing else, for counting its instructions and cycles with perf, which
// sees what a timed benchmark cannot: the work of each variant apart from the
// load of a shared machine.
//
//     perf stat -e instructions,cycles build-bench/bench/quarnel_read_loop read 1048576 2000
//     perf stat -e instructions,cycles build-bench/bench/quarnel_read_loop floor 1048576 2000
//
// (`keys` and `int` in place of `read`: the key list and the integer read of
// the same section; `value`: the keyed read of the C++ interface,
// quarnel::Profile::Value.)
//
// The profile is the one quarnel_bench reads at that size, written to a
// temporary directory first and removed at the end; the counts include that
// once, so use enough reads for it not to matter.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_profiles.h"
#include "profile/profile.h"
#include "profile/profile.hpp"

int main(int argc, char** argv) {
    const char* const operation = argc == 4 ? argv[1] : "";
    const bool floor = std::strcmp(operation, "floor") == 0;
    const bool keys = std::strcmp(operation, "keys") == 0;
    const bool integer = std::strcmp(operation, "int") == 0;
    const bool value = std::strcmp(operation, "value") == 0;
    if (!floor && !keys && !integer && !value && std::strcmp(operation, "read") != 0) {
        std::fprintf(stderr, "usage: quarnel_read_loop read|keys|int|value|floor BYTES COUNT\n");
        return 2;
    }
    const std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
    const long count = std::strtol(argv[3], nullptr, 10);
    std::string dir = (std::filesystem::temp_directory_path() / "quarnel-loop-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string path = dir + "/profile.ini";
    bench_profiles::WriteWholeFile(path, bench_profiles::MakeProfile(bytes));
    bool right = true;
    if (floor) {
        bench_profiles::FloorBlock block(bytes + 16);
        const void* found = nullptr;
        for (long i = 0; i < count && right; ++i) {
            right = bench_profiles::ReadFloor(path.c_str(), block, found) == bytes;
            // The profile holds no NUL: anything found means a wrong read.
            right = right && found == nullptr;
        }
    } else if (keys) {
        char buffer[258] = {};
        for (long i = 0; i < count && right; ++i) {
            right = GetPrivateProfileString("Version", nullptr, "", buffer, 256, path.c_str()) == 22 &&
                    std::memcmp(buffer, "BASE\0PROG\0NETBIOS\0NFS\0\0", 24) == 0;
        }
    } else if (integer) {
        for (long i = 0; i < count && right; ++i) {
            right = GetPrivateProfileInt("Version", "NFS", -1, path.c_str()) == 2;
        }
    } else if (value) {
        const quarnel::Profile profile(path);
        for (long i = 0; i < count && right; ++i) {
            right = profile.Value("Version", "NFS").value_or("none") == "2.1.0.0";
        }
    } else {
        char buffer[32] = {};
        for (long i = 0; i < count && right; ++i) {
            GetPrivateProfileString("Version", "NFS", "none", buffer, sizeof buffer, path.c_str());
            right = std::strcmp(buffer, "2.1.0.0") == 0;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (!right) {
        std::fprintf(stderr, "quarnel_read_loop: wrong result\n");
        return 1;
    }
    return 0;
}
