// LoadProfileImage: composing the file's path and reading the whole file
// into one block, the profile image.
//
// Divisions: name rules and path composition; reading; end trimming and
// sentinel.
#include <cstring>

#include "dos/dos.h"
#include "profile/profile_state.h"

namespace profile {
namespace {

constexpr unsigned char kEndOfFileMark = 26;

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
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            return length;
        }
        if (byte == kEndOfFileMark) {
            return i;
        }
    }
    return length;
}

// Reads the whole file into the held block; 0, or 1 after reporting.
int ReadWholeFile() {
    gProfile.inputHandle = dos::DosOpenRead(gProfile.fullPath.c_str());
    if (gProfile.inputHandle < 0) {
        FreeProfileImage(gProfile.image);
        return ReportProfileError("can't open input file");
    }
    std::size_t got = 0;
    const int status = dos::DosRead(gProfile.inputHandle, gProfile.image, gProfile.imageLength, &got);
    dos::DosClose(gProfile.inputHandle);
    gProfile.inputHandle = -1;
    if (status != 0 || got != gProfile.imageLength) {
        FreeProfileImage(gProfile.image);
        return ReportProfileError("read error");
    }
    return 0;
}

}  // namespace

int LoadProfileImage(const char* fileName) {
    // A null name is refused like the empty one.
    if (fileName == nullptr) {
        fileName = "";
    }
    GetDirectoryPart(gProfile.dirPart, fileName);
    GetFileNamePart(gProfile.namePart, fileName);
    if (gProfile.namePart.empty()) {
        return ReportProfileError("Invalid INI filename!");
    }
    if (gProfile.dirPart.size() + gProfile.namePart.size() >= 200) {
        return ReportProfileError("Path + filename must total less than 200 characters!");
    }
    ComposeFullPath();

    std::uint64_t fileSize = 0;
    if (dos::DosFileStatus(gProfile.fullPath.c_str(), &fileSize) != 0) {
        // A missing file is an empty profile, not a failure.
        gProfile.imageLength = 0;
        gProfile.fileLength = 0;
        gProfile.image = nullptr;
        return 0;
    }
    gProfile.imageLength = static_cast<std::size_t>(fileSize);
    gProfile.fileLength = gProfile.imageLength;

    // Room for the text, its final LF and the two sentinel bytes.
    gProfile.image = (fileSize <= SIZE_MAX - 5) ? AllocateImageBlock(gProfile.imageLength + 5) : nullptr;
    if (gProfile.image == nullptr) {
        return ReportProfileError("Unable to malloc file IO buffer!");
    }
    if (ReadWholeFile() != 0) {
        return 1;
    }

    gProfile.textLength = FindTextEnd(gProfile.image, gProfile.fileLength);
    // The text's own last LF is the final LF; a text that does not end with
    // one (a last line without a line end) gets it after its last byte, so
    // that line is read like any other. Only a text of at most one empty line
    // leaves no text in the image.
    const std::size_t textLength = gProfile.textLength;
    const bool endsWithLineFeed = textLength > 0 && gProfile.image[textLength - 1] == '\n';
    gProfile.imageLength = endsWithLineFeed ? textLength - 1 : textLength;
    // The final LF and the sentinel overwrite up to three bytes of the file
    // (the end-of-file mark and what follows it); keep them for a rewrite.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = gProfile.imageLength + i;
        gProfile.displacedBytes[i] = (at < gProfile.fileLength) ? gProfile.image[at] : '\0';
    }
    gProfile.image[gProfile.imageLength] = '\n';
    gProfile.image[gProfile.imageLength + 1] = '[';
    gProfile.image[gProfile.imageLength + 2] = ']';
    return 0;
}

}  // namespace profile
