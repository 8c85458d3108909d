// The rewrite, WritePrivateProfileString. Its input's two size bytes choose
// a host failure to inject instead of a size: the low byte which one (a
// write refused for want of space, the replacement's flush, the rename,
// memory, or the file made read-only), the high byte how many pieces of the
// write pass before the refused one. Whatever the file holds and whatever fails:
//   - a refused or failed rewrite leaves the file byte for byte as it was,
//     and so does any rewrite of a read-only file;
//   - no temporary file stays behind;
//   - a null section, a null key with a value, a CR or LF in an argument,
//     and a name the file cannot carry (see CanCarry below) are refused;
//   - a null key with a null value removes the section: no section of that
//     name is left;
//   - after a rewrite that set a value, reading the same section and key
//     gives that value back;
//   - after any rewrite, every other key of the file reads as before (see
//     OtherKeys below), unless the section's header line holds another
//     header (see HeaderLineHoldsAnother).
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_host_calls.h"
#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

using namespace fuzz_support;

namespace {

// The injected failure, and whether the rewrite reached it.
enum class Fault { kNone, kWrite, kFlush, kRename, kMemory, kReadOnly };
Fault gFault = Fault::kNone;
int gPiecesBeforeFault = 0;
bool gFaultHit = false;

// The rewrite writes its text as one request of several pieces: the pieces
// before the refused one are written, and the host refuses at that one.
ssize_t FailingWritev(int fd, const struct iovec* pieces, int count) {
    if (gPiecesBeforeFault >= count) {
        gPiecesBeforeFault -= count;
        return ::writev(fd, pieces, count);
    }
    gFaultHit = true;
    const int passed = gPiecesBeforeFault;
    gPiecesBeforeFault = 0;
    if (passed == 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::writev(fd, pieces, passed);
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

int FailingRename(int, const char*, int, const char*, unsigned) {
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
    gPiecesBeforeFault = (word >> 8) % 4;
    SetHostCall("fsync", &SkippedFlush);
    switch (fault) {
        case Fault::kWrite: SetHostCall("writev", &FailingWritev); break;
        case Fault::kFlush: SetHostCall("fsync", &FailingFlush); break;
        case Fault::kRename: SetHostCall("renameat2", &FailingRename); break;
        case Fault::kMemory: SetHostCall("malloc", &FailingMalloc); break;
        case Fault::kReadOnly: ::chmod(ProfileFile::Get().hostPath().c_str(), 0444); break;
        case Fault::kNone: break;
    }
}

bool HoldsLineEnd(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// True when the library takes `section` and `key` as names a file can
// carry: a key that is not empty, does not begin with whitespace, ";", "#" or
// "[", and holds no "="; a section that is not empty and holds no "]".
bool CanCarry(const std::string& section, const char* key) {
    const bool keyCarried = key == nullptr || (key[0] != '\0' && !IsBlank(static_cast<unsigned char>(key[0])) &&
                                               key[0] != ';' && key[0] != '#' && key[0] != '[' &&
                                               std::strchr(key, '=') == nullptr);
    return keyCarried && !section.empty() && section.find(']') == std::string::npos;
}

// One key of the file and what reading it gave before the rewrite.
struct KeyRead {
    std::string section;
    std::string key;
    std::string value;
};

// Every other key of the file, read before the rewrite: for each section
// named by a line whose first bytes other than whitespace (and a byte order
// mark at the file's start) are "[", its name up to the first "]", each
// name of its key list (see NameOf), except the key the rewrite names.
// That key is every name that is the written key without its trailing
// blanks, since such a name's first line may be the written key's line.
// A name is read once, for its first section of that name; at most 8
// sections and 16 names each, so a run stays short. A null key (the
// section's removal) excepts every key of the section.
std::vector<KeyRead> OtherKeys(const std::string& file, const std::string& section, const char* key,
                               const char* name) {
    std::vector<KeyRead> reads;
    std::vector<std::string> seen;
    const std::string written = key != nullptr ? Folded(NameOf(key)) : std::string();
    std::size_t lineStart = file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (lineStart < file.size() && seen.size() < 8) {
        const std::size_t lineEnd = std::min(file.find('\n', lineStart), file.size());
        const std::string line = NameOf(file.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        const std::size_t close = line.find(']');
        if (line.empty() || line[0] != '[' || close == std::string::npos) {
            continue;
        }
        // The library takes names as C strings: a NUL ends the name.
        const std::string sectionName = line.substr(1, close - 1).c_str();
        if (std::find(seen.begin(), seen.end(), Folded(sectionName)) != seen.end()) {
            continue;
        }
        seen.push_back(Folded(sectionName));
        const std::vector<std::string> listed = ListedNames(sectionName, name);
        for (std::size_t i = 0; i < listed.size() && i < 16; ++i) {
            const std::string keyName = NameOf(listed[i]);
            if (Folded(sectionName) == Folded(section) && (key == nullptr || Folded(keyName) == written)) {
                continue;
            }
            reads.push_back({sectionName, keyName, ReadKey(sectionName.c_str(), keyName.c_str(), name, file.size())});
        }
    }
    return reads;
}

// True when a header line of `section` holds another header after its
// "]" ("[S] [T]"): the section ends on its own header line, so a key added
// to it goes in before that second "[", which then begins a line of its
// own, and [T] may be found there first. The one case where adding a key
// changes what other names read.
bool HeaderLineHoldsAnother(const std::string& file, const std::string& section) {
    const std::string header = "[" + Folded(section) + "]";
    for (std::size_t lineStart = 0; lineStart < file.size();) {
        const std::size_t lineEnd = std::min(file.find('\n', lineStart), file.size());
        const std::string line = Folded(NameOf(file.substr(lineStart, lineEnd - lineStart)));
        lineStart = lineEnd + 1;
        // A byte order mark or a NUL makes no difference to the answer
        // that matters here: whether the check below may be skipped.
        const std::size_t at = line.find(header);
        if (at == std::string::npos) {
            continue;
        }
        const std::size_t next = line.find_first_not_of(" \t\v\f\r", at + header.size());
        if (next != std::string::npos && line[next] == '[') {
            return true;
        }
    }
    return false;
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
    const ProfileCall call = OpenProfileCall(data, size);
    const std::uint16_t faultWord = call.word;
    const std::string& section = call.section;
    const std::string& key = call.key;
    const std::string& value = call.text;
    const std::string& file = call.file;
    const bool present = call.present();

    const char* const sectionArg = call.sectionArg();
    const char* const keyArg = call.keyArg();
    const char* const valueArg = call.textArg();
    const char* const name = call.name();
    ProfileFile& profileFile = ProfileFile::Get();

    const bool refused = sectionArg == nullptr || (keyArg == nullptr && valueArg != nullptr) ||
                         HoldsLineEnd(section) || (keyArg != nullptr && HoldsLineEnd(key)) ||
                         (valueArg != nullptr && HoldsLineEnd(value)) ||
                         !CanCarry(section, keyArg);
    std::vector<KeyRead> others;
    if (!refused && present && !HeaderLineHoldsAnother(file, section)) {
        others = OtherKeys(file, section, keyArg, name);
    }

    const Fault fault = FaultFrom(faultWord);
    InjectFault(fault, faultWord);
    const std::int16_t result = WritePrivateProfileString(sectionArg, keyArg, valueArg, name);
    RestoreHostCalls();
    ::chmod(profileFile.hostPath().c_str(), 0644);

    Require(result == 0 || result == 1, "the rewrite answers 0 or 1");
    const std::string nameAfter = ProfileFileAfter();
    if (refused) {
        Require(result == 0, "a null section, a null key with a value, a line end in an argument or a name a file "
                             "cannot carry is refused");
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
    for (const KeyRead& other : others) {
        Require(ReadKey(other.section.c_str(), other.key.c_str(), name, after.size()) == other.value,
                "every other key of the file reads as before");
    }
    if (valueArg == nullptr) {
        Require(present || !presentAfter, "removing from a missing file creates none");
        if (keyArg == nullptr) {
            char list[2];
            Require(ReadPrivateProfileSection(section.c_str(), list, sizeof list, name) == -2,
                    "no section of the removed section's name is left");
        }
        return 0;
    }
    Require(presentAfter, "a rewrite that set a value leaves a file");
    Require(ReadKey(section.c_str(), key.c_str(), name, after.size()) == AsRead(value), "the value written reads back");
    return 0;
}
