// The rewrite, WritePrivateProfileString. Its input's two size bytes choose
// a host failure to inject instead of a size: the low byte which one (a
// write refused for want of space, the replacement's flush, the rename,
// memory, or the file made read-only), the high byte how many writes pass
// before the refused one. Whatever the file holds and whatever fails:
//   - a refused or failed rewrite leaves the file byte for byte as it was,
//     and so does any rewrite of a read-only file;
//   - no temporary file stays behind;
//   - a null name or a CR or LF in an argument is refused;
//   - after a rewrite that set a value, reading the same section and key
//     gives that value back, for every key the file's format can carry
//     (see Readable below).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "dos/dos_host_calls.h"
#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

using namespace fuzz_support;

namespace {

// The injected failure, and whether the rewrite reached it.
enum class Fault { kNone, kWrite, kFlush, kRename, kMemory, kReadOnly };
Fault gFault = Fault::kNone;
int gWritesBeforeFault = 0;
bool gFaultHit = false;

ssize_t FailingWrite(int fd, const void* bytes, std::size_t count) {
    if (gWritesBeforeFault-- == 0) {
        gFaultHit = true;
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, bytes, count);
}

// Flushes to disk are skipped: they guard against power cuts, which no run
// here has, and they would cost most of the time of each run.
int SkippedFlush(int) { return 0; }

// Only the first flush is the replacement's own; a later one is its
// directory's, after the rename.
int FailingFlush(int) {
    if (!gFaultHit) {
        gFaultHit = true;
        errno = EIO;
        return -1;
    }
    return 0;
}

int FailingRename(const char*, const char*) {
    gFaultHit = true;
    errno = EXDEV;
    return -1;
}

void* FailingMalloc(std::size_t) {
    gFaultHit = true;
    return nullptr;
}

Fault FaultFrom(std::uint16_t word) {
    switch (word & 7) {
        case 4: return Fault::kWrite;
        case 5: return Fault::kFlush;
        case 6: return Fault::kRename;
        case 7: return (word & 8) != 0 ? Fault::kReadOnly : Fault::kMemory;
        default: return Fault::kNone;
    }
}

void InjectFault(Fault fault, std::uint16_t word) {
    gFault = fault;
    gFaultHit = false;
    gWritesBeforeFault = (word >> 8) % 4;
    dos::DosHostCalls& host = dos::DosHostCallTable();
    host.fsync = &SkippedFlush;
    switch (fault) {
        case Fault::kWrite: host.write = &FailingWrite; break;
        case Fault::kFlush: host.fsync = &FailingFlush; break;
        case Fault::kRename: host.rename = &FailingRename; break;
        case Fault::kMemory: host.malloc = &FailingMalloc; break;
        case Fault::kReadOnly: ::chmod(ProfileFile::Get().hostPath().c_str(), 0444); break;
        case Fault::kNone: break;
    }
}

bool HoldsLineEnd(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool IsBlank(unsigned char byte) { return byte == 32 || (byte >= 9 && byte <= 13); }

// True when a key line "   key = value" written for `key` is found again by
// the key: a key that is empty, starts with a blank, ";" or "[", or holds
// an "=" (which would end the name early) reads as something else.
bool Readable(const std::string& key) {
    return !key.empty() && !IsBlank(static_cast<unsigned char>(key[0])) && key[0] != ';' && key[0] != '[' &&
           key.find('=') == std::string::npos;
}

// The value as it reads back: the bytes of 0 to 32 after "=" are passed over.
std::string AsRead(const std::string& value) {
    const auto first = std::find_if(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) > 32; });
    return std::string(first, value.end());
}

// The profile file's name in the directory after the call ("" when there
// is none). Any other entry is a temporary file left behind.
std::string ProfileFileAfter() {
    std::string found;
    for (const std::string& name : ProfileFile::Get().Entries()) {
        std::string folded = name;
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
        Require(folded == "p.ini" && found.empty(), "no temporary file stays behind");
        found = name;
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const std::uint8_t flags = input.Byte();
    const std::uint16_t faultWord = input.Word();
    const std::string section = input.Text();
    const std::string key = input.Text();
    const std::string value = input.Text();
    const std::string file = input.Rest();

    ProfileFile& profileFile = ProfileFile::Get();
    const bool present = (flags & kMissingFile) == 0;
    profileFile.Write(file, present);

    const char* const sectionArg = (flags & kNullSection) != 0 ? nullptr : section.c_str();
    const char* const keyArg = (flags & kNullKey) != 0 ? nullptr : key.c_str();
    const char* const valueArg = (flags & kNullText) != 0 ? nullptr : value.c_str();
    const char* const name = profileFile.Name(flags);

    const Fault fault = FaultFrom(faultWord);
    InjectFault(fault, faultWord);
    const std::int16_t result = WritePrivateProfileString(sectionArg, keyArg, valueArg, name);
    dos::DosResetHostCalls();
    ::chmod(profileFile.hostPath().c_str(), 0644);

    Require(result == 0 || result == 1, "the rewrite answers 0 or 1");
    const std::string nameAfter = ProfileFileAfter();
    const bool refused = sectionArg == nullptr || keyArg == nullptr || HoldsLineEnd(section) || HoldsLineEnd(key) ||
                         (valueArg != nullptr && HoldsLineEnd(value));
    if (refused) {
        Require(result == 0, "a null name or a line end in an argument is refused");
    }
    if (gFaultHit) {
        Require(result == 0, "a failure of the host fails the rewrite");
    }
    bool presentAfter = false;
    const std::string after = nameAfter.empty() ? std::string() : profileFile.Read(nameAfter, &presentAfter);
    const bool unchanged = presentAfter == present && (!present || after == file);
    if (result == 0 || (fault == Fault::kReadOnly && present)) {
        Require(unchanged, "a refused or failed rewrite, or one of a read-only file, leaves the file as it was");
        return 0;
    }
    if (valueArg == nullptr) {
        Require(present || !presentAfter, "removing from a missing file creates none");
        return 0;
    }
    if (!Readable(key)) {
        return 0;
    }
    Require(presentAfter, "a rewrite that set a value leaves a file");
    const auto bufferSize = static_cast<std::int16_t>(std::min<std::size_t>(after.size() + 2, 32767));
    std::string text(static_cast<std::size_t>(bufferSize), '\0');
    GetPrivateProfileString(sectionArg, keyArg, "\n", text.data(), bufferSize, name);
    text.resize(std::strlen(text.c_str()));
    Require(text == AsRead(value), "the value written reads back");
    return 0;
}
