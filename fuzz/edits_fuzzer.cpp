// The batch, WritePrivateProfileEdits. Its input, after the flags byte and
// the two size bytes, holds a count byte (1 to 8 edits), then for each edit
// its section, key and value as three NUL-ended texts, each null when it is
// the one byte 0x01; whatever is left is the file. The size bytes choose a
// host failure for the batch: none, a write refused for want of space, a
// failed rename, or memory refused after the file's block. Whatever the
// file holds and whatever fails:
//   - the same edits made one by one with WritePrivateProfileString leave
//     the file exactly as the batch does, when the batch makes them;
//   - a batch answering N refuses edit N, which made alone is refused too,
//     and no edit before it is;
//   - a batch that answers anything but 0 leaves the file byte for byte as
//     it was, and one that meets a failure answers -1;
//   - no temporary file stays behind.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_host_calls.h"
#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

using namespace fuzz_support;

namespace {

bool gFaultHit = false;
int gBlocksLeft = 0;

ssize_t NoSpace(int, const struct iovec*, int) {
    gFaultHit = true;
    errno = ENOSPC;
    return -1;
}

int FailingRename(int, const char*, int, const char*, unsigned) {
    gFaultHit = true;
    errno = EXDEV;
    return -1;
}

void* CountedMalloc(std::size_t size) {
    if (gBlocksLeft-- > 0) {
        return std::malloc(size);
    }
    gFaultHit = true;
    return nullptr;
}

int SkippedFlush(int) { return 0; }

// Flushes are skipped, as in the rewrite target; `fault` 1 to 3 adds a
// failure.
void UseHost(int fault) {
    SetHostCall("fsync", &SkippedFlush);
    gFaultHit = false;
    gBlocksLeft = 1;
    switch (fault) {
        case 1: SetHostCall("writev", &NoSpace); break;
        case 2: SetHostCall("renameat2", &FailingRename); break;
        case 3: SetHostCall("malloc", &CountedMalloc); break;
        default: break;
    }
}

// The only entry of the directory, or "" when there is none.
std::string OnlyEntry() {
    const std::vector<std::string> entries = ProfileFile::Get().Entries();
    Require(entries.size() <= 1, "no temporary file stays behind");
    return entries.empty() ? std::string() : entries.front();
}

// True when `message` is one of the refusals of a write's arguments, which
// the library names apart from the failures of a file.
bool IsRefusal(const char* message) {
    for (const char* refusal : {"Invalid section name!", "Invalid key name!", "Invalid value!"}) {
        if (message != nullptr && std::strcmp(message, refusal) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const std::uint8_t flags = input.Byte();
    const int fault = input.Word() % 4;
    const int count = input.Byte() % 8 + 1;
    std::vector<std::optional<std::string>> texts;
    for (int i = 0; i < 3 * count; ++i) {
        texts.push_back(NullableText(input));
    }
    const std::string file = input.Rest();
    std::vector<ProfileEdit> edits;
    for (int i = 0; i < count; ++i) {
        edits.push_back({Pointer(texts[3 * i]), Pointer(texts[3 * i + 1]), Pointer(texts[3 * i + 2])});
    }
    ProfileFile& profileFile = ProfileFile::Get();
    const bool present = (flags & kMissingFile) == 0;
    const char* const name = profileFile.Name(flags);

    // One by one first, through the file's host path.
    profileFile.Write(file, present);
    UseHost(0);
    int firstRefused = 0;
    for (int i = 0; i < count && firstRefused == 0; ++i) {
        if (WritePrivateProfileString(edits[i].section, edits[i].key, edits[i].value, profileFile.hostPath().c_str()) != 1) {
            firstRefused = IsRefusal(ProfileLastError()) ? i + 1 : -1;
        }
    }
    const std::string oneByOneName = OnlyEntry();
    bool oneByOnePresent = false;
    const std::string oneByOne = oneByOneName.empty() ? std::string() : profileFile.Read(oneByOneName, &oneByOnePresent);
    RestoreHostCalls();
    if (firstRefused < 0) {
        return 0;  // a failure with no fault injected: a name the host cannot take
    }

    profileFile.Write(file, present);
    UseHost(fault);
    const std::int32_t result = WritePrivateProfileEdits(edits.data(), count, name);
    RestoreHostCalls();
    const std::string afterName = OnlyEntry();
    bool presentAfter = false;
    const std::string after = afterName.empty() ? std::string() : profileFile.Read(afterName, &presentAfter);

    if (firstRefused > 0) {
        Require(result == firstRefused, "the batch names the first edit refused alone");
    } else if (gFaultHit) {
        Require(result == -1, "a failure of the host fails the batch");
    } else {
        Require(result == 0, "a batch of accepted edits is made");
        Require(presentAfter == oneByOnePresent && after == oneByOne,
                "the batch leaves the file as the edits one by one do");
    }
    if (result != 0) {
        Require(presentAfter == present && (!present || after == file), "a batch not made leaves the file as it was");
    }
    return 0;
}
