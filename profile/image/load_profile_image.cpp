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
#include "profile/image/profile_state.h"

namespace profile {
namespace {

// Builds gProfile.fullPath from the split name, ETC and the default
// extension.
void ComposeFullPath() {
    std::string& path = gProfile.fullPath;
    const char* etc = nullptr;
    if (!gProfile.dirPart.empty()) {
        // The directory part ends with its own separator, so two stand in a
        // row; the DOS layer takes them as one.
        path.assign(gProfile.dirPart).append(1, '\\').append(gProfile.namePart);
    } else if ((etc = dos::DosGetEnvironment("ETC")) != nullptr) {
        path.assign(etc).append(1, '\\').append(gProfile.namePart);
    } else {
        path.assign(gProfile.namePart);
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
    if (dos::DosHandleStatus(handle, &size) != 0 || size < length) {
        size = length;
    }
    if (size >= SIZE_MAX - kGrowthRoom) {
        return 0;
    }
    const std::size_t room = static_cast<std::size_t>(size) + 1;
    return room > length + kGrowthRoom ? room : length + kGrowthRoom;
}

// Reads the open file, of `size` bytes when its status was taken, to its end
// into a block held in gProfile.image: at most the file's size and a few
// pages. A file that grew since is read whole, in a larger block; one that
// came up short was cut while being read. 0, or 1 after reporting; the handle
// stays open.
int ReadToEnd(int handle, std::uint64_t size) {
    ProfileState& state = gProfile;
    // One byte of room past the size shows whether the file has grown.
    std::size_t capacity = size < SIZE_MAX ? static_cast<std::size_t>(size) + 1 : 0;
    std::size_t expected = capacity - 1;
    state.image = capacity != 0 ? BlockFor(capacity) : nullptr;
    std::size_t length = 0;
    while (state.image != nullptr) {
        std::size_t got = 0;
        if (dos::DosReadFile(handle, state.image + length, capacity - length, expected - length, &got) != 0) {
            FreeProfileImage(state.image);
            return ReportProfileError("read error");
        }
        length += got;
        if (length < capacity) {
            break;  // the end of the file
        }
        const std::size_t room = RoomAfterGrowth(handle, length);
        char* const larger = room != 0 ? BlockFor(room) : nullptr;
        if (larger != nullptr) {
            std::memcpy(larger, state.image, length);
            capacity = room;
            expected = room - 1;
        }
        FreeProfileImage(state.image);
        state.image = larger;
    }
    if (state.image == nullptr) {
        return ReportProfileError("Unable to malloc file IO buffer!");
    }
    if (length < size) {
        FreeProfileImage(state.image);
        return ReportProfileError("read error");
    }
    state.imageLength = length;
    state.fileLength = length;
    return 0;
}

// Closes the input handle and passes the result on.
int CloseInput(int result) {
    dos::DosClose(gProfile.inputHandle);
    gProfile.inputHandle = -1;
    return result;
}

// Reads the open file `handle` whole into the image and ends the text with
// the final LF and the sentinel; the handle stays open. 0 (an entry that is
// no file, a directory, a FIFO or a device, is an empty profile, `image`
// null), or 1 after reporting.
int ReadOpenFile(int handle) {
    std::uint64_t fileSize = 0;
    const int status = dos::DosHandleStatus(handle, &fileSize);
    if (status != 0) {
        return status == 1 ? 0 : ReportProfileError("can't open input file");
    }
    if (ReadToEnd(handle, fileSize) != 0) {
        return 1;
    }
    EndProfileImage();
    return 0;
}

}  // namespace

void EndProfileImage() {
    ProfileState& state = gProfile;
    state.textLength = FindTextEnd(state.image, state.fileLength);
    // The text's own last LF is the final LF; a text that does not end with
    // one (a last line without a line end) gets it after its last byte, so
    // that line is read like any other. Only a text of at most one empty line
    // leaves no text in the image.
    const std::size_t textLength = state.textLength;
    const bool endsWithLineFeed = textLength > 0 && state.image[textLength - 1] == '\n';
    state.imageLength = endsWithLineFeed ? textLength - 1 : textLength;
    // The final LF and the sentinel overwrite up to three bytes of the file
    // (the end-of-file mark and what follows it); keep them for a rewrite.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = state.imageLength + i;
        state.displacedBytes[i] = (at < state.fileLength) ? state.image[at] : '\0';
    }
    state.image[state.imageLength] = '\n';
    state.image[state.imageLength + 1] = '[';
    state.image[state.imageLength + 2] = ']';
}

int ComposeProfilePath(const char* fileName) {
    // A null name is refused like the empty one.
    if (fileName == nullptr) {
        fileName = "";
    }
    ProfileState& state = gProfile;
    if (!state.composedName.empty() && state.composedName == fileName) {
        return 0;
    }
    state.composedName.clear();
    GetDirectoryPart(state.dirPart, fileName);
    GetFileNamePart(state.namePart, fileName);
    if (state.namePart.empty()) {
        return ReportProfileError("Invalid INI filename!");
    }
    if (state.dirPart.size() + state.namePart.size() >= 200) {
        return ReportProfileError("Path + filename must total less than 200 characters!");
    }
    ComposeFullPath();
    if (!state.dirPart.empty()) {
        state.composedName.assign(fileName);
    }
    return 0;
}

int ReadProfileImage() {
    ProfileState& state = gProfile;
    state.image = nullptr;
    state.imageLength = 0;
    state.fileLength = 0;
    const int handle = dos::DosOpenRead(state.fullPath.c_str());
    if (handle == dos::kDosNoSuchFile) {
        // A missing file is an empty profile, not a failure.
        return 0;
    }
    if (handle < 0) {
        return ReportProfileError("can't open input file");
    }
    state.inputHandle = handle;
    return CloseInput(ReadOpenFile(handle));
}

int ReadLockedProfileImage(int source) {
    ProfileState& state = gProfile;
    state.image = nullptr;
    state.imageLength = 0;
    state.fileLength = 0;
    // A file still to be created has no handle: an empty profile, as for a
    // missing file.
    return source < 0 ? 0 : ReadOpenFile(source);
}

int LoadProfileImage(const char* fileName) {
    if (ComposeProfilePath(fileName) != 0) {
        return 1;
    }
    return ReadProfileImage();
}

}  // namespace profile
