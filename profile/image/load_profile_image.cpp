// LoadProfileImage: composing the file's path and reading the whole file
// into one block, the profile image.
//
// Divisions: name rules and path composition; reading; end trimming and
// sentinel.
//
// The file is opened first and everything else is taken from that handle:
// its size, and its bytes up to its end. A writer replaces the file by
// renaming a new one over it, so the handle's file is the old text or the
// new, whole, however long the read takes.
#include <cstdint>
#include <cstring>

#include "dos/dos.h"
#include "profile/errors/report_profile_error.h"
#include "profile/image/profile_state.h"

namespace profile {
namespace {

// The composed-name memo: the calling thread's last composed name, its parts
// and its path. The strings keep their capacity from one operation to the
// next, so a warm compose allocates nothing.
struct ComposedNameMemo {
    std::string dirPart;
    std::string namePart;
    std::string fullPath;
    // The caller's name the three fields above were composed from, when it
    // has a directory of its own (so ETC played no part); empty otherwise.
    // The same name composes the same path, so a load of it again takes them
    // as they are.
    std::string composedName;
};

thread_local ComposedNameMemo gComposedNames;

// Builds the memo's fullPath from the split name, ETC and the default
// extension.
void ComposeFullPath(ComposedNameMemo& names) {
    std::string& path = names.fullPath;
    const char* etc = nullptr;
    if (!names.dirPart.empty()) {
        // The directory part ends with its own separator, so two stand in a
        // row; the DOS layer takes them as one.
        path.assign(names.dirPart).append(1, '\\').append(names.namePart);
    } else if ((etc = dos::DosGetEnvironment("ETC")) != nullptr) {
        path.assign(etc).append(1, '\\').append(names.namePart);
    } else {
        path.assign(names.namePart);
    }
    if (path.find('.') == std::string::npos) {
        path.append(".INI");
    }
}

// Where the file's text ends: at its end-of-file mark, a byte 26 nearer the
// end than its last LF, or at its end. What follows the mark is not text.
std::size_t FindTextEnd(const char* text, std::size_t length) {
    for (std::size_t i = length; i-- > 0;) {
        if (text[i] == '\n') {
            return length;
        }
        if (text[i] == kEndOfFileMark) {
            return i;
        }
    }
    return length;
}

// Room added past what a file that grew while being read has shown so far.
constexpr std::size_t kGrowthRoom = 4096;

// Obtains a block for `capacity` bytes of text, or null.
char* BlockFor(std::size_t capacity) {
    return capacity <= SIZE_MAX - kImageSpareBytes ? AllocateImageBlock(capacity + kImageSpareBytes) : nullptr;
}

// The next read's room for a file that filled `length` bytes: what its status
// tells now, and at least a little more than it has shown. 0 when that cannot
// be represented.
std::size_t RoomAfterGrowth(int handle, std::size_t length) {
    std::uint64_t size = 0;
    if (dos::DosHandleStatus(handle, &size) != dos::DosResult::kDone || size < length) {
        size = length;
    }
    if (size >= SIZE_MAX - kGrowthRoom) {
        return 0;
    }
    const std::size_t room = static_cast<std::size_t>(size) + 1;
    return room > length + kGrowthRoom ? room : length + kGrowthRoom;
}

// Reads the open file, of `size` bytes when its status was taken, to its end
// into a block held in state.image: at most the file's size and a few pages.
// A file that grew since is read whole, in a larger block; one that came up
// short was cut while being read. kDone, or kFailed after reporting (no
// block held); the handle stays open.
ProfileResult ReadToEnd(ProfileState& state, int handle, std::uint64_t size) {
    ProfileImage& image = state.image;
    // One byte of room past the size shows whether the file has grown.
    std::size_t capacity = size < SIZE_MAX ? static_cast<std::size_t>(size) + 1 : 0;
    std::size_t expected = capacity - 1;
    image.block = capacity != 0 ? BlockFor(capacity) : nullptr;
    std::size_t length = 0;
    while (image.block != nullptr) {
        std::size_t got = 0;
        if (dos::DosReadFile(handle, image.block + length, capacity - length, expected - length, &got) != 0) {
            image.Release();
            return ReportProfileError("read error");
        }
        length += got;
        if (length < capacity) {
            break;  // the end of the file
        }
        const std::size_t room = RoomAfterGrowth(handle, length);
        char* const larger = room != 0 ? BlockFor(room) : nullptr;
        if (larger != nullptr) {
            std::memcpy(larger, image.block, length);
            capacity = room;
            expected = room - 1;
        }
        FreeProfileImage(image.block);
        image.block = larger;
    }
    if (image.block == nullptr) {
        return ReportProfileError("Unable to malloc file IO buffer!");
    }
    if (length < size) {
        image.Release();
        return ReportProfileError("read error");
    }
    image.imageLength = length;
    image.fileLength = length;
    return ProfileResult::kDone;
}

// Closes the state's input handle and passes the result on.
ProfileResult CloseInput(ProfileState& state, ProfileResult result) {
    dos::DosClose(state.inputHandle);
    state.inputHandle = -1;
    return result;
}

// Reads the open file `handle` whole into the image and ends the text with
// the final LF and the sentinel; the handle stays open. kDone, or kFailed
// after reporting: an entry that is no file (a directory, a FIFO, a device) is
// one that cannot be read, never a missing or empty profile.
ProfileResult ReadOpenFile(ProfileState& state, int handle) {
    std::uint64_t fileSize = 0;
    if (dos::DosHandleStatus(handle, &fileSize) != dos::DosResult::kDone) {
        return ReportProfileError("can't open input file");
    }
    if (ReadToEnd(state, handle, fileSize) != ProfileResult::kDone) {
        return ProfileResult::kFailed;
    }
    EndProfileImage(state.image);
    return ProfileResult::kDone;
}

// Reads the file state.fullPath names, opened by `open` (a DOS path's
// opener or a host path's), into state.image, which holds no block: kDone
// (a missing file, with no block), or kFailed after reporting.
ProfileResult ReadProfileImage(ProfileState& state, int (*open)(const char*)) {
    const int handle = open(state.fullPath);
    if (handle == dos::kDosNoSuchFile) {
        // A missing file is an empty profile, not a failure.
        return ProfileResult::kDone;
    }
    if (handle < 0) {
        return ReportProfileError("can't open input file");
    }
    state.inputHandle = handle;
    return CloseInput(state, ReadOpenFile(state, handle));
}

}  // namespace

ProfileState::~ProfileState() {
    if (inputHandle >= 0) {
        dos::DosClose(inputHandle);
    }
}

void EndProfileImage(ProfileImage& image) {
    image.textLength = FindTextEnd(image.block, image.fileLength);
    // The text's own last LF is the final LF; a text that does not end with
    // one (a last line without a line end) gets it after its last byte, so
    // that line is read like any other. Only a text of at most one empty line
    // leaves no text in the image.
    const std::size_t textLength = image.textLength;
    const bool endsWithLineFeed = textLength > 0 && image.block[textLength - 1] == '\n';
    image.imageLength = endsWithLineFeed ? textLength - 1 : textLength;
    // The final LF and the sentinel overwrite up to three bytes of the file
    // (the end-of-file mark and what follows it); keep them for a rewrite.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = image.imageLength + i;
        image.displacedBytes[i] = (at < image.fileLength) ? image.block[at] : '\0';
    }
    image.block[image.imageLength] = '\n';
    image.block[image.imageLength + 1] = '[';
    image.block[image.imageLength + 2] = ']';
}

ProfileResult ComposeProfilePath(ProfileState& state, const char* fileName) {
    // A null name is refused like the empty one.
    if (fileName == nullptr) {
        fileName = "";
    }
    state.fullPath = nullptr;
    ComposedNameMemo& names = gComposedNames;
    if (!names.composedName.empty() && names.composedName == fileName) {
        state.fullPath = names.fullPath.c_str();
        return ProfileResult::kDone;
    }
    names.composedName.clear();
    GetDirectoryPart(names.dirPart, fileName);
    GetFileNamePart(names.namePart, fileName);
    if (names.namePart.empty()) {
        return ReportProfileError("Invalid INI filename!");
    }
    if (names.dirPart.size() + names.namePart.size() >= 200) {
        return ReportProfileError("Path + filename must total less than 200 characters!");
    }
    ComposeFullPath(names);
    if (!names.dirPart.empty()) {
        names.composedName.assign(fileName);
    }
    state.fullPath = names.fullPath.c_str();
    return ProfileResult::kDone;
}

ProfileResult ReadLockedProfileImage(ProfileState& state, int source) {
    state.image.Release();
    // A file still to be created has no handle: an empty profile, as for a
    // missing file.
    return source < 0 ? ProfileResult::kDone : ReadOpenFile(state, source);
}

ProfileResult LoadProfileImage(ProfileState& state, const char* fileName) {
    // Nothing of an earlier load stays, whatever this one finds.
    state.image.Release();
    state.located = ProfilePositions{};
    if (ComposeProfilePath(state, fileName) != ProfileResult::kDone) {
        return ProfileResult::kFailed;
    }
    return ReadProfileImage(state, dos::DosOpenRead);
}

ProfileResult LoadHostProfileImage(ProfileState& state, const char* hostPath) {
    state.image.Release();
    state.located = ProfilePositions{};
    state.fullPath = hostPath;
    return ReadProfileImage(state, dos::DosOpenHostRead);
}

ProfileResult LoadTextProfileImage(ProfileState& state, const char* text, std::size_t length) {
    state.image.Release();
    state.located = ProfilePositions{};
    char* const block = BlockFor(length);
    if (block == nullptr) {
        return ReportProfileError("Unable to malloc file IO buffer!");
    }
    std::memcpy(block, text, length);
    state.image.block = block;
    state.image.fileLength = length;
    EndProfileImage(state.image);
    return ProfileResult::kDone;
}

}  // namespace profile
