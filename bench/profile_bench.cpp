// The profile library's operations measured beside their floor.
//
// For each profile size (1 KiB, 32 KiB, 1 MiB, the key on the file's last
// line) the binary times the library's operations and, on the same file, the
// least work any program doing the same must do. For the reads (keyed read,
// key list, integer read) that is open, file status, one read of the whole
// file, close and one memchr over the bytes. Two more floors take a read's
// gap apart: the same read opened as the library opens a host path (the
// host's share), and the bytes copied from memory instead of read, set
// against a value read on a profile made from a text (the library's own
// share). For the rewrite (value
// replacement) the same, then a replacement file written in one request,
// flushed, renamed over the file, and the directory flushed, which is what
// keeps the file whole through a crash. A set of the value a key has,
// which writes nothing, is set against the read floor. The whole-file
// operations (the walk, the snapshot, the checker) are set against the read
// floor and again against the line floor: the read floor, then every line
// end found, one memchr a line, the least any program that looks at each
// line must add. A batch of eight edits
// (WritePrivateProfileEdits) and the same eight made one by one are set
// against the rewrite floor too: the batch costs one rewrite; so are merges
// of 1,000 and 10,000 keys into the 1 MiB file, planned in one pass. At the end of
// the run it prints each
// operation as a ratio to its floor, and the merges as multiples of one set
// (rewrite) on the same file, which a merge of 10,000 keys keeps within 3x,
// from the medians when the run has repetitions:
//
//     build-bench/bench/quarnel_bench --benchmark_repetitions=9
//         --benchmark_enable_random_interleaving=true
//         --benchmark_report_aggregates_only=true
//
// (one command line), the medians taken in random order so that a load that
// comes and goes spreads over all of them.
//
// The floor is measured here with POSIX calls directly: it stands for what
// the host costs, not for anything the library does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_profiles.h"
#include "profile/profile.h"
#include "profile/profile.hpp"
// The byte search, timed alone, and the width it takes (see CMakeLists.txt).
#include "profile/scan/profile_scan.h"

namespace {

// ---- Profiles ----------------------------------------------------------------

struct Size {
    const char* label;
    std::size_t bytes;
};

constexpr Size kSizes[] = {{"1KiB", 1024}, {"32KiB", 32 * 1024}, {"1MiB", 1024 * 1024}};

using bench_profiles::MakeProfile;
using bench_profiles::WriteWholeFile;

// ---- Floor -------------------------------------------------------------------

// The read floor (bench_profiles.h), its search kept from being optimised away.
std::size_t ReadFloor(const char* path, bench_profiles::FloorBlock& block) {
    const void* found = nullptr;
    const std::size_t got = bench_profiles::ReadFloor(path, block, found);
    benchmark::DoNotOptimize(found);
    return got;
}

// A floor (ReadFloor, SafeReadFloor) over and over.
template <std::size_t (*Floor)(const char*, bench_profiles::FloorBlock&)>
void BenchFloor(benchmark::State& state, const std::string& path, std::size_t bytes) {
    bench_profiles::FloorBlock block(bytes + 16);
    for (auto _ : state) {
        if (Floor(path.c_str(), block) != bytes) {
            state.SkipWithError("floor read failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BenchReadFloor(benchmark::State& state, const std::string& path, std::size_t bytes) {
    BenchFloor<ReadFloor>(state, path, bytes);
}

// The line floor: the read floor, then every line end of the bytes read
// found, one memchr a line. The least a program that looks at each line of
// the file (a dump, a checker) must do beyond reading it.
void BenchLineFloor(benchmark::State& state, const std::string& path, std::size_t bytes) {
    bench_profiles::FloorBlock block(bytes + 16);
    std::size_t lines = 0;
    for (auto _ : state) {
        if (ReadFloor(path.c_str(), block) != bytes) {
            state.SkipWithError("floor read failed");
            break;
        }
        lines = 0;
        const char* const end = block.data() + bytes;
        for (const char* at = block.data(); at < end; ++lines) {
            const auto* const lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
            at = lf != nullptr ? lf + 1 : end;
        }
        benchmark::DoNotOptimize(lines);
    }
    if (lines == 0) {
        state.SkipWithError("line floor found no line");
    }
}

// The read floor as the library opens a host path: no symbolic link
// followed by the host on the way (openat2 with RESOLVE_NO_SYMLINKS and
// O_NOFOLLOW, the flags of its reads), and one byte of room past the size,
// which shows a file that grew while it was read. What the host charges a
// read that keeps to the kernel's rules for links, beside the plain floor.
// Returns the byte count, or 0 on any failure.
std::size_t SafeReadFloor(const char* path, bench_profiles::FloorBlock& block) {
    static constexpr struct open_how kHow = {.flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
                                             .mode = 0, .resolve = RESOLVE_NO_SYMLINKS};
    const void* found = nullptr;
    const std::size_t got = bench_profiles::ReadOpenFloor(
        static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &kHow, sizeof kHow)), block, 1, found);
    benchmark::DoNotOptimize(found);
    return got;
}

// The read floor with each thread on a file of its own, the same bytes:
// what 2 threads gain when they share no file, beside what they gain on one.
void BenchReadFloorApart(benchmark::State& state, const std::string& path, std::size_t bytes) {
    BenchReadFloor(state, path + "." + std::to_string(state.thread_index()), bytes);
}

// ---- The search alone ----------------------------------------------------------

// The pass a keyed read makes over the image, without the file: the section
// search's lead ("[V", its second byte in either case) over the profile's
// bytes in memory, beside the floor's memchr over the same bytes. At 1 MiB,
// what a keyed read spends beyond its floor is mostly their difference.
void BenchMemchrPass(benchmark::State& state, std::size_t bytes) {
    const std::string text = MakeProfile(bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(text.data(), '\0', text.size()));
    }
}

void BenchLeadSearch(benchmark::State& state, std::size_t bytes) {
    const std::string text = MakeProfile(bytes);
    const char* found = nullptr;
    for (auto _ : state) {
        found = profile::FindLineLead(text.data(), text.data() + text.size(), "[V", false);
        benchmark::DoNotOptimize(found);
    }
    if (found != text.data() + text.find("[Version]")) {
        state.SkipWithError("lead search found the wrong place");
    }
}

// The writers' lock at its least: the file opened, locked, and its identity
// compared with what its name names once the lock is held (a writer before
// may have renamed a new file over it). Returns the handle that holds the
// lock, or -1.
int LockFloor(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat held{};
    struct stat named{};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The read floor, then a replacement beside the file with the same bytes:
// created, written in one request, flushed, closed and renamed over the
// file, and the directory flushed so the rename lasts. That is the least a
// rewrite that never leaves the file cut short must do. Returns false on any
// failure. The rewrite floor takes the writers' lock around it.
bool ReplaceFloor(const std::string& path, const std::string& temporary, const std::string& directory,
                  bench_profiles::FloorBlock& block) {
    const std::size_t size = ReadFloor(path.c_str(), block);
    if (size == 0) {
        return false;
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, block.data(), size) == static_cast<ssize_t>(size);
    const bool synced = ::fsync(fd) == 0;
    if ((::close(fd) != 0) | !written | !synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    const bool dirSynced = ::fsync(dir) == 0;
    ::close(dir);
    return dirSynced;
}

bool RewriteFloor(const std::string& path, const std::string& temporary, const std::string& directory,
                  bench_profiles::FloorBlock& block) {
    const int lock = LockFloor(path);
    if (lock < 0) {
        return false;
    }
    const bool done = ReplaceFloor(path, temporary, directory, block);
    ::close(lock);
    return done;
}

void BenchRewriteFloor(benchmark::State& state, const std::string& path, std::size_t bytes) {
    bench_profiles::FloorBlock block(bytes + 16);
    const std::string directory = std::filesystem::path(path).parent_path().string();
    const std::string temporary = path + ".floor";
    for (auto _ : state) {
        if (!RewriteFloor(path, temporary, directory, block)) {
            state.SkipWithError("floor rewrite failed");
            break;
        }
    }
}

// ---- Library operations ------------------------------------------------------

void BenchKeyedRead(benchmark::State& state, const std::string& path) {
    char buffer[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetPrivateProfileString("Version", "NFS", "none", buffer, sizeof buffer, path.c_str()));
        benchmark::ClobberMemory();
    }
    if (std::strcmp(buffer, "2.1.0.0") != 0) {
        state.SkipWithError("keyed read found the wrong value");
    }
    state.SetItemsProcessed(state.iterations());
}

void BenchKeyList(benchmark::State& state, const std::string& path) {
    char buffer[258];
    std::int16_t count = 0;
    for (auto _ : state) {
        count = GetPrivateProfileString("Version", nullptr, "", buffer, 256, path.c_str());
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
    }
    // Four names with their NULs: 5 + 5 + 8 + 4 bytes, then the closing two.
    if (count != 22 || std::memcmp(buffer, "BASE\0PROG\0NETBIOS\0NFS\0\0", 24) != 0) {
        state.SkipWithError("key list is wrong");
    }
}

void BenchIntRead(benchmark::State& state, const std::string& path) {
    std::int16_t value = 0;
    for (auto _ : state) {
        value = GetPrivateProfileInt("Version", "NFS", -1, path.c_str());
        benchmark::DoNotOptimize(value);
    }
    if (value != 2) {
        state.SkipWithError("integer read found the wrong value");
    }
}

// Value replacement of the key on the last line, between two values of the
// same length so that every call changes the file and its size stays.
void BenchRewrite(benchmark::State& state, const std::string& path) {
    const char* const values[] = {"2.1.0.1", "2.1.0.0"};
    std::size_t turn = 0;
    for (auto _ : state) {
        if (WritePrivateProfileString("Version", "NFS", values[turn], path.c_str()) != 1) {
            state.SkipWithError("rewrite failed");
            break;
        }
        turn ^= 1;
    }
    char buffer[32];
    GetPrivateProfileString("Version", "NFS", "none", buffer, sizeof buffer, path.c_str());
    if (std::strcmp(buffer, values[turn ^ 1]) != 0) {
        state.SkipWithError("rewrite left the wrong value");
    }
}

// A set of the value the key has already: the write reads the file under
// its lock, finds that no byte would change, and writes nothing, so it
// costs about a read where it used to cost a rewrite.
void BenchUnchangedSet(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        if (WritePrivateProfileString("Version", "NFS", "2.1.0.0", path.c_str()) != 1) {
            state.SkipWithError("unchanged set failed");
            break;
        }
    }
}

// The same eight value replacements, in two sections near the file's start
// and in its last, made as one batch or one by one, between two sets of
// values of the same lengths so that every turn changes the file and its
// size stays. A batch costs one rewrite; one by one, each edit costs one.
constexpr int kBatchEdits = 8;

const ProfileEdit* BatchTurn(std::size_t turn) {
    static const ProfileEdit kTurns[2][kBatchEdits] = {
        {{"Driver0001", "Enabled", "0"}, {"Driver0001", "Buffers", "32"}, {"Driver0001", "Port", "0x2F0"},
         {"Driver0002", "Enabled", "0"}, {"Version", "BASE", "2.1.0.1"}, {"Version", "PROG", "2.1.0.1"},
         {"Version", "NETBIOS", "2.1.0.1"}, {"Version", "NFS", "2.1.0.1"}},
        {{"Driver0001", "Enabled", "1"}, {"Driver0001", "Buffers", "16"}, {"Driver0001", "Port", "0x210"},
         {"Driver0002", "Enabled", "1"}, {"Version", "BASE", "2.1.0.0"}, {"Version", "PROG", "2.1.0.0"},
         {"Version", "NETBIOS", "2.1.0.0"}, {"Version", "NFS", "2.1.0.0"}},
    };
    return kTurns[turn];
}

void CheckLastTurn(benchmark::State& state, const std::string& path, std::size_t turn) {
    char buffer[32];
    GetPrivateProfileString("Version", "NFS", "none", buffer, sizeof buffer, path.c_str());
    if (std::strcmp(buffer, BatchTurn(turn ^ 1)[kBatchEdits - 1].value) != 0) {
        state.SkipWithError("the edits left the wrong value");
    }
}

void BenchBatch(benchmark::State& state, const std::string& path) {
    std::size_t turn = 0;
    for (auto _ : state) {
        if (WritePrivateProfileEdits(BatchTurn(turn), kBatchEdits, path.c_str()) != 0) {
            state.SkipWithError("batch failed");
            break;
        }
        turn ^= 1;
    }
    CheckLastTurn(state, path, turn);
}

void BenchOneByOne(benchmark::State& state, const std::string& path) {
    std::size_t turn = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatchEdits; ++i) {
            const ProfileEdit& edit = BatchTurn(turn)[i];
            if (WritePrivateProfileString(edit.section, edit.key, edit.value, path.c_str()) != 1) {
                state.SkipWithError("rewrite failed");
                return;
            }
        }
        turn ^= 1;
    }
    CheckLastTurn(state, path, turn);
}

// A merge's batch of `keys` edits: half spread over the file's driver
// sections, in turn a value replaced and a key added, the other half into
// new sections of ten keys each, so that every kind of place a merge writes
// to is in it. Each run starts from the same file, written
// while the clock is stopped; the batch is planned in one pass, so it costs
// about one rewrite, not one per edit.
void BenchMerge(benchmark::State& state, const std::string& path, std::size_t bytes, int keys) {
    const std::string text = MakeProfile(bytes);
    int sections = 0;
    for (std::size_t at = text.find("[Driver"); at != std::string::npos; at = text.find("[Driver", at + 1)) {
        ++sections;
    }
    std::vector<std::string> names;
    for (int i = 0; i < keys / 2; ++i) {
        char section[32];
        char key[32];
        std::snprintf(section, sizeof section, "Driver%04d", i % sections + 1);
        std::snprintf(key, sizeof key, "Key%05d", i);
        names.push_back(section);
        names.push_back(i % 2 == 0 ? "Buffers" : key);
    }
    for (int i = keys / 2; i < keys; ++i) {
        char section[32];
        char key[32];
        std::snprintf(section, sizeof section, "Merged%05d", i / 10);
        std::snprintf(key, sizeof key, "Key%05d", i);
        names.push_back(section);
        names.push_back(key);
    }
    std::vector<ProfileEdit> edits;
    for (std::size_t i = 0; i < names.size(); i += 2) {
        edits.push_back(ProfileEdit{names[i].c_str(), names[i + 1].c_str(), "32"});
    }
    for (auto _ : state) {
        state.PauseTiming();
        WriteWholeFile(path, text);
        state.ResumeTiming();
        if (WritePrivateProfileEdits(edits.data(), static_cast<std::int32_t>(edits.size()), path.c_str()) != 0) {
            state.SkipWithError("merge failed");
            break;
        }
    }
}

// The section read: the four keys of the last section from one load.
void BenchSectionRead(benchmark::State& state, const std::string& path) {
    char buffer[256];
    std::int16_t length = 0;
    for (auto _ : state) {
        length = ReadPrivateProfileSection("Version", buffer, sizeof buffer, path.c_str());
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    if (length != 54) {
        state.SkipWithError("section read is wrong");
    }
}

// ---- The C++ interface's reads ------------------------------------------------

// The value read of `profile`, the same for a file and for a text.
void TimeCppValue(benchmark::State& state, const quarnel::Profile& profile) {
    std::string value;
    for (auto _ : state) {
        value = profile.Value("Version", "NFS").value_or("none");
        benchmark::DoNotOptimize(value.data());
        benchmark::ClobberMemory();
    }
    if (value != "2.1.0.0") {
        state.SkipWithError("C++ value read found the wrong value");
    }
    state.SetItemsProcessed(state.iterations());
}

// The same reads through profile.hpp: the path as given, nothing composed,
// results as strings and vectors.
void BenchCppValue(benchmark::State& state, const std::string& path) {
    TimeCppValue(state, quarnel::Profile(path));
}

// The library's own work in a read, without the host's: the C++ value read
// on a profile made from the file's bytes (FromText), which copies them into
// its block, against the copy floor, the same copy into a block that starts
// on a cache line and the read floor's memchr over it. What is left of the
// read's ratio to its floor once the system calls are taken out.
void BenchCopyFloor(benchmark::State& state, std::size_t bytes) {
    const std::string text = MakeProfile(bytes);
    bench_profiles::FloorBlock block(bytes + 16);
    for (auto _ : state) {
        std::memcpy(block.data(), text.data(), text.size());
        benchmark::DoNotOptimize(std::memchr(block.data(), '\0', text.size()));
    }
}

void BenchCppValueText(benchmark::State& state, std::size_t bytes) {
    TimeCppValue(state, quarnel::Profile::FromText(MakeProfile(bytes)));
}

// A list of the last section's four keys (Keys) or entries (Section).
template <auto List>
void BenchCppList(benchmark::State& state, const std::string& path) {
    const quarnel::Profile profile(path);
    std::size_t count = 0;
    for (auto _ : state) {
        const auto list = (profile.*List)("Version");
        count = list ? list->size() : 0;
        benchmark::DoNotOptimize(count);
    }
    if (count != 4) {
        state.SkipWithError("C++ list is wrong");
    }
}

// The whole file at once: every section and key line (Snapshot), and the
// checker's findings (Check), which the benchmark's profile has none of.
void BenchCppSnapshot(benchmark::State& state, const std::string& path) {
    const quarnel::Profile profile(path);
    std::size_t last = 0;
    for (auto _ : state) {
        const auto sections = profile.Snapshot();
        last = sections && !sections->empty() ? sections->back().entries.size() : 0;
        benchmark::DoNotOptimize(last);
    }
    if (last != 4) {
        state.SkipWithError("C++ snapshot is wrong");
    }
}

// The C walk over the same file: its visits count the sections.
int CountSection(const char*, const char* key, const char*, void* context) {
    *static_cast<std::size_t*>(context) += key == nullptr ? 1 : 0;
    return 0;
}

void BenchWalk(benchmark::State& state, const std::string& path) {
    std::size_t sections = 0;
    for (auto _ : state) {
        sections = 0;
        benchmark::DoNotOptimize(WalkPrivateProfile(CountSection, &sections, path.c_str()));
    }
    if (sections == 0) {
        state.SkipWithError("walk is wrong");
    }
}

void BenchCppCheck(benchmark::State& state, const std::string& path) {
    const quarnel::Profile profile(path);
    std::size_t findings = 1;
    for (auto _ : state) {
        const auto found = profile.Findings();
        findings = found ? found->size() : 1;
        benchmark::DoNotOptimize(findings);
    }
    if (findings != 0) {
        state.SkipWithError("C++ check found something");
    }
}

// On the profile whose last value is a whole integer (IntegerProfile).
void BenchCppInteger(benchmark::State& state, const std::string& path) {
    const quarnel::Profile profile(path);
    std::int64_t value = 0;
    for (auto _ : state) {
        value = profile.Integer("Version", "NFS").value_or(-1);
        benchmark::DoNotOptimize(value);
    }
    if (value != 2100000) {
        state.SkipWithError("C++ integer read found the wrong value");
    }
}

// The profile of `bytes` bytes with a whole integer of the same length as
// the last value, which the whole-integer read takes (its version is none).
std::string IntegerProfile(std::size_t bytes) {
    std::string text = MakeProfile(bytes);
    text.replace(text.rfind("2.1.0.0"), 7, "2100000");
    return text;
}

// ---- Paired with the floor ---------------------------------------------------

// A read and its floor timed in turn, a few calls of one and then as many of
// the other, over and over, and reported as the ratio of their sums (the
// counter "ratio"). The ratio tables set medians against medians taken
// seconds apart, and on a machine whose speed drifts that much between them
// a ratio moves by a fifth from run to run; taken in turns a few
// microseconds apart, both sides see the same machine.
template <typename Read>
void BenchPaired(benchmark::State& state, const std::string& path, std::size_t bytes, Read read) {
    bench_profiles::FloorBlock block(bytes + 16);
    // Ten microseconds or more of each a turn, so that the clock's cost is
    // lost in it.
    const int calls = bytes <= 32 * 1024 ? 8 : 1;
    using Clock = std::chrono::steady_clock;
    Clock::duration floorTime{};
    Clock::duration readTime{};
    const auto timed = [&](Clock::duration& total, const auto& call) {
        const Clock::time_point start = Clock::now();
        bool right = true;
        for (int i = 0; i < calls; ++i) {
            right = call() && right;
        }
        total += Clock::now() - start;
        return right;
    };
    const auto floor = [&] { return ReadFloor(path.c_str(), block) == bytes; };
    // Each goes first every other turn, so that neither always finds the
    // caches as the other left them.
    bool floorFirst = true;
    for (auto _ : state) {
        const bool right = floorFirst ? timed(floorTime, floor) && timed(readTime, read)
                                      : timed(readTime, read) && timed(floorTime, floor);
        if (!right) {
            state.SkipWithError("paired read or its floor failed");
            break;
        }
        floorFirst = !floorFirst;
    }
    if (floorTime.count() > 0) {
        state.counters["ratio"] = static_cast<double>(readTime.count()) / static_cast<double>(floorTime.count());
    }
}

void BenchPairedSafeFloor(benchmark::State& state, const std::string& path, std::size_t bytes) {
    bench_profiles::FloorBlock block(bytes + 16);
    BenchPaired(state, path, bytes, [&] { return SafeReadFloor(path.c_str(), block) == bytes; });
}

void BenchPairedValue(benchmark::State& state, const std::string& path, std::size_t bytes) {
    const quarnel::Profile profile(path);
    BenchPaired(state, path, bytes, [&] { return profile.Value("Version", "NFS") == "2.1.0.0"; });
}

void BenchPairedInteger(benchmark::State& state, const std::string& path, std::size_t bytes) {
    const quarnel::Profile profile(path + ".integer");
    BenchPaired(state, path, bytes, [&] { return profile.Integer("Version", "NFS") == 2100000; });
}

void BenchPairedKeys(benchmark::State& state, const std::string& path, std::size_t bytes) {
    const quarnel::Profile profile(path);
    BenchPaired(state, path, bytes, [&] {
        const auto keys = profile.Keys("Version");
        return keys && keys->size() == 4;
    });
}

// ---- Ratio table -------------------------------------------------------------

// The operations in table order, each with the floor it is measured against.
const std::pair<const char*, const char*> kOperations[] = {
    {"lead_search", "memchr_pass"},
    {"keyed_read", "read_floor"},
    {"key_list", "read_floor"},
    {"int_read", "read_floor"},
    {"section_read", "read_floor"},
    {"safe_read_floor", "read_floor"},
    {"cpp_value", "read_floor"},
    {"cpp_value_text", "copy_floor"},
    {"cpp_keys", "read_floor"},
    {"cpp_integer", "read_floor"},
    {"cpp_section", "read_floor"},
    {"walk", "read_floor"},
    {"cpp_snapshot", "read_floor"},
    {"cpp_check", "read_floor"},
    {"line_floor", "read_floor"},
    {"walk", "line_floor"},
    {"cpp_snapshot", "line_floor"},
    {"cpp_check", "line_floor"},
    {"rewrite", "rewrite_floor"},
    {"unchanged_set", "read_floor"},
    {"batch_of_8", "rewrite_floor"},
    {"8_one_by_one", "rewrite_floor"},
    {"merge_1000", "rewrite_floor"},
    {"merge_10000", "rewrite_floor"},
};
const char* const kFloors[] = {"memchr_pass", "copy_floor", "read_floor", "line_floor", "rewrite_floor"};

// The reads timed in turns with their floor (BenchPaired), by their ratio.
const char* const kPaired[] = {"paired_safe_floor", "paired_value", "paired_integer", "paired_keys"};

// The same reads from 1 and from 2 threads at once, on one file (and the
// floor on a file for each thread): the throughput of 2 threads as a
// multiple of 1 thread's.
const char* const kThreaded[] = {"threads_read_floor", "threads_keyed_read", "threads_read_floor_apart"};

// The console output as usual, then the tables of ratios to the floors from
// the medians (or the single runs when there are no repetitions): one for
// real time, which is what a caller waits, and one for the CPU time of the
// thread, user and system, which other work on a loaded machine disturbs
// less.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool wanted = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1;
            if (wanted && !run.error_occurred) {
                const double scale = NanosecondsPer(run.time_unit);
                times_[run.run_name.function_name] = {run.GetAdjustedRealTime() * scale, run.GetAdjustedCPUTime() * scale};
                const auto ratio = run.counters.find("ratio");
                if (ratio != run.counters.end()) {
                    paired_[run.run_name.function_name] = ratio->second;
                }
                const auto items = run.counters.find("items_per_second");
                if (items != run.counters.end()) {
                    throughput_[run.run_name.function_name + "/threads:" + std::to_string(run.threads)] = items->second;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nLine search: %s (QUARNEL_SEARCH %s)\n", SearchName(profile::ActiveLeadSearchWidth()),
                    std::getenv("QUARNEL_SEARCH") != nullptr ? std::getenv("QUARNEL_SEARCH") : "unset");
        PrintTable("Ratio to the floor, median real time per operation", &Times::real);
        PrintTable("Ratio to the floor, median CPU time per operation", &Times::cpu);
        PrintPairedTable();
        PrintMergeTable();
        PrintThreadTable();
        std::fflush(stdout);
    }

private:
    struct Times {
        double real = 0;
        double cpu = 0;
    };

    void PrintTable(const char* title, double Times::*which) const {
        std::printf("\n%s:\n\n| operation |", title);
        for (const Size& size : kSizes) {
            std::printf(" %s |", size.label);
        }
        std::printf("\n|---|");
        for (std::size_t i = 0; i < std::size(kSizes); ++i) {
            std::printf("---|");
        }
        std::printf("\n");
        // Rows of benchmarks this run left out (--benchmark_filter) are not
        // printed.
        const auto measured = [&](const char* name) {
            for (const Size& size : kSizes) {
                if (Time(name, size, which) > 0) {
                    return true;
                }
            }
            return false;
        };
        for (const char* floor : kFloors) {
            if (!measured(floor)) {
                continue;
            }
            std::printf("| %s |", floor);
            for (const Size& size : kSizes) {
                const double t = Time(floor, size, which);
                t > 0 ? std::printf(" %s |", Format(t).c_str()) : std::printf(" - |");
            }
            std::printf("\n");
        }
        for (const auto& [operation, floor] : kOperations) {
            if (!measured(operation)) {
                continue;
            }
            // The whole-file operations again, against the line floor.
            std::strcmp(floor, "line_floor") == 0 ? std::printf("| %s / line_floor |", operation)
                                                  : std::printf("| %s |", operation);
            for (const Size& size : kSizes) {
                const double t = Time(operation, size, which);
                const double f = Time(floor, size, which);
                t > 0 && f > 0 ? std::printf(" %.2fx (%s) |", t / f, Format(t).c_str()) : std::printf(" - |");
            }
            std::printf("\n");
        }
    }

    // A table row of `name` with `ratio` for each size, "-" where it is 0;
    // empty when every size's is.
    template <typename Ratio>
    static std::string RatioRow(const char* name, const Ratio& ratio) {
        std::string row = std::string("| ") + name + " |";
        bool any = false;
        for (const Size& size : kSizes) {
            const double value = ratio(size);
            char cell[32];
            value > 0 ? std::snprintf(cell, sizeof cell, " %.2fx |", value) : std::snprintf(cell, sizeof cell, " - |");
            any = any || value > 0;
            row += cell;
        }
        return any ? row + "\n" : std::string();
    }

    void PrintPairedTable() const {
        std::string rows;
        for (const char* name : kPaired) {
            rows += RatioRow(name, [&](const Size& size) {
                const auto found = paired_.find(std::string(name) + "/" + size.label);
                return found == paired_.end() ? 0.0 : found->second;
            });
        }
        if (!rows.empty()) {
            std::printf("\nThe C++ reads (and the safe floor) timed in turns with the read floor, median ratio of their times:\n\n"
                        "| operation | 1KiB | 32KiB | 1MiB |\n|---|---|---|---|\n%s",
                        rows.c_str());
        }
    }

    // The merges as multiples of one set on the same size of file, which
    // is what a merge of 10,000 keys is bound by: at most 3x.
    void PrintMergeTable() const {
        const Size& largest = kSizes[std::size(kSizes) - 1];
        const double setReal = Time("rewrite", largest, &Times::real);
        const double setCpu = Time("rewrite", largest, &Times::cpu);
        std::string rows;
        for (const char* merge : {"merge_1000", "merge_10000"}) {
            const double real = Time(merge, largest, &Times::real);
            const double cpu = Time(merge, largest, &Times::cpu);
            if (real > 0 && setReal > 0 && setCpu > 0) {
                char row[128];
                std::snprintf(row, sizeof row, "| %s | %.2fx | %.2fx |\n", merge, real / setReal, cpu / setCpu);
                rows += row;
            }
        }
        if (!rows.empty()) {
            std::printf("\nMerges into the %s file over one set (rewrite) on it, median real and CPU time (bound: "
                        "merge_10000 at most 3x):\n\n| operation | real | CPU |\n|---|---|---|\n%s",
                        largest.label, rows.c_str());
        }
    }

    void PrintThreadTable() const {
        const auto rate = [&](const char* name, const Size& size, int threads) {
            const auto found = throughput_.find(std::string(name) + "/" + size.label + "/threads:" + std::to_string(threads));
            return found == throughput_.end() ? 0.0 : found->second;
        };
        std::string rows;
        for (const char* name : kThreaded) {
            rows += RatioRow(name, [&](const Size& size) {
                const double one = rate(name, size, 1);
                const double two = rate(name, size, 2);
                return one > 0 && two > 0 ? two / one : 0.0;
            });
        }
        if (rows.empty()) {
            return;
        }
        std::printf("\nThroughput of 2 threads over 1 thread, one file shared (apart: a file each), median real time:\n\n| operation |");
        for (const Size& size : kSizes) {
            std::printf(" %s |", size.label);
        }
        std::printf("\n|---|---|---|---|\n%s", rows.c_str());
    }

    // The width the library's searches took in this run.
    static const char* SearchName(profile::LeadSearchWidth width) {
        switch (width) {
            case profile::LeadSearchWidth::kAvx512: return "avx512";
            case profile::LeadSearchWidth::kAvx2: return "avx2";
            case profile::LeadSearchWidth::kSse2: return "sse2";
            default: return "bytes";
        }
    }
    static double NanosecondsPer(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1;
        }
    }
    static std::string Format(double ns) {
        char text[32];
        if (ns >= 1e6) {
            std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
        } else {
            std::snprintf(text, sizeof text, "%.1f us", ns / 1e3);
        }
        return text;
    }
    double Time(const char* name, const Size& size, double Times::*which) const {
        const auto found = times_.find(std::string(name) + "/" + size.label);
        return found == times_.end() ? 0 : found->second.*which;
    }

    std::map<std::string, Times> times_;
    // Items per second of each threaded run, by name and thread count.
    std::map<std::string, double> throughput_;
    std::map<std::string, double> paired_;
};

}  // namespace

int main(int argc, char** argv) {
    // Flags first: --help ends the program here, before any file is made.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string dir = pattern;
    for (const Size& size : kSizes) {
        const std::string path = dir + "/" + size.label + ".ini";
        WriteWholeFile(path, MakeProfile(size.bytes));
        const std::string suffix = std::string("/") + size.label;
        benchmark::RegisterBenchmark(("memchr_pass" + suffix).c_str(), BenchMemchrPass, size.bytes)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("lead_search" + suffix).c_str(), BenchLeadSearch, size.bytes)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("read_floor" + suffix).c_str(), BenchReadFloor, path, size.bytes)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("line_floor" + suffix).c_str(), BenchLineFloor, path, size.bytes)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("safe_read_floor" + suffix).c_str(), BenchFloor<SafeReadFloor>, path, size.bytes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("copy_floor" + suffix).c_str(), BenchCopyFloor, size.bytes)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("keyed_read" + suffix).c_str(), BenchKeyedRead, path)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("key_list" + suffix).c_str(), BenchKeyList, path)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("int_read" + suffix).c_str(), BenchIntRead, path)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("section_read" + suffix).c_str(), BenchSectionRead, path)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("cpp_value" + suffix).c_str(), BenchCppValue, path)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("cpp_value_text" + suffix).c_str(), BenchCppValueText, size.bytes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("cpp_keys" + suffix).c_str(), BenchCppList<&quarnel::Profile::Keys>, path)
            ->Unit(benchmark::kMicrosecond);
        WriteWholeFile(path + ".integer", IntegerProfile(size.bytes));
        benchmark::RegisterBenchmark(("cpp_integer" + suffix).c_str(), BenchCppInteger, path + ".integer")
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("paired_safe_floor" + suffix).c_str(), BenchPairedSafeFloor, path, size.bytes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("paired_value" + suffix).c_str(), BenchPairedValue, path, size.bytes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("paired_integer" + suffix).c_str(), BenchPairedInteger, path, size.bytes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("paired_keys" + suffix).c_str(), BenchPairedKeys, path, size.bytes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("cpp_section" + suffix).c_str(), BenchCppList<&quarnel::Profile::Section>, path)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("walk" + suffix).c_str(), BenchWalk, path)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("cpp_snapshot" + suffix).c_str(), BenchCppSnapshot, path)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("cpp_check" + suffix).c_str(), BenchCppCheck, path)->Unit(benchmark::kMicrosecond);
    }
    // Reads from 1 and 2 threads at once, each size's file shared by both.
    for (const Size& size : kSizes) {
        const std::string path = dir + "/" + size.label + ".ini";
        const std::string suffix = std::string("/") + size.label;
        benchmark::RegisterBenchmark(("threads_read_floor" + suffix).c_str(), BenchReadFloor, path, size.bytes)
            ->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(2)->UseRealTime();
        benchmark::RegisterBenchmark(("threads_keyed_read" + suffix).c_str(), BenchKeyedRead, path)
            ->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(2)->UseRealTime();
        for (const char* own : {".0", ".1"}) {
            WriteWholeFile(path + own, MakeProfile(size.bytes));
        }
        benchmark::RegisterBenchmark(("threads_read_floor_apart" + suffix).c_str(), BenchReadFloorApart, path, size.bytes)
            ->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(2)->UseRealTime();
    }
    // The rewrites change their files, so they get their own.
    for (const Size& size : kSizes) {
        const std::string path = dir + "/" + size.label + "-rewrite.ini";
        WriteWholeFile(path, MakeProfile(size.bytes));
        const std::string suffix = std::string("/") + size.label;
        benchmark::RegisterBenchmark(("rewrite_floor" + suffix).c_str(), BenchRewriteFloor, path, size.bytes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("rewrite" + suffix).c_str(), BenchRewrite, path)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("unchanged_set" + suffix).c_str(), BenchUnchangedSet, path + ".unchanged")
            ->Unit(benchmark::kMicrosecond);
        WriteWholeFile(path + ".unchanged", MakeProfile(size.bytes));
        benchmark::RegisterBenchmark(("batch_of_8" + suffix).c_str(), BenchBatch, path)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("8_one_by_one" + suffix).c_str(), BenchOneByOne, path)
            ->Unit(benchmark::kMicrosecond);
    }
    // Merges into the largest file only: the batches' growth with the edits.
    const Size& largest = kSizes[std::size(kSizes) - 1];
    const std::string mergePath = dir + "/" + largest.label + "-merge.ini";
    for (const int keys : {1000, 10000}) {
        benchmark::RegisterBenchmark(("merge_" + std::to_string(keys) + "/" + largest.label).c_str(), BenchMerge,
                                     mergePath, largest.bytes, keys)
            ->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
