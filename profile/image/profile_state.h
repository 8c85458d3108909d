// An operation's working record, the profile image it holds, and the byte
// rules every layer of the library reads the image by. Private to profile/:
// never installed, never included by callers.
//
// Sequence of every public operation:
//   1. BeginProfileOperation() (errors layer), then a ProfileState of its
//      own, a local value that every later step is handed;
//   2. LoadProfileImage(state, fileName): ProfileResult::kDone on success
//      (a missing file included, with no block), kFailed on failure (message
//      already reported, no block held); a rewrite takes it in two steps,
//      ComposeProfilePath and ReadLockedProfileImage, with the write begun
//      in between (see profile_rewrite.h);
//   3. state.located = LocateProfileEntry(state.image, section, key):
//      positions into the image;
//   4. the operation's own work on the image;
//   5. the state goes out of scope: its image frees its block (the thread
//      keeps it for its next load; see AllocateImageBlock) and an input
//      handle still open is closed.
// An exception (no memory) anywhere in 2 to 4 ends in RunProfileOperation's
// report, never in the caller; the state's owner releases it on the way out.
//
// What outlives an operation belongs to its thread and is named for what it
// is: the kept block (image_block.cpp), the composed-name memo
// (load_profile_image.cpp), the last failure's message and reason and, for
// tests, the hook's observer (report_profile_error.cpp), and in the DOS
// layer, the read's spelled-path memo (DosOpenRead, file_services.cpp) and
// the one record of the last failed file service, its host error and host
// file (DosLastHostError, dos_host_calls.cpp).
// Any number of operations may run at once, each in its own thread, on the
// same file or on others.
#ifndef QUARNEL_PROFILE_IMAGE_PROFILE_STATE_H
#define QUARNEL_PROFILE_IMAGE_PROFILE_STATE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "profile/errors/report_profile_error.h"

namespace profile {

// Bytes an image block holds beyond the file's: the final LF and the two
// sentinel bytes, which may all lie past the file's last byte.
inline constexpr std::size_t kImageSpareBytes = 3;

// The profile image: the block holding the loaded file, and what the loader
// learnt of it. Owns the block: it is released (FreeProfileImage) when the
// image goes out of scope, or is replaced or released by hand. Move-only.
//
// Layout after a load: text [0, imageLength), LF at imageLength, sentinel
// "[" "]" at imageLength + 1 and + 2. No NUL follows the text, and the text
// may hold NUL bytes of the file's own: no scan may stop at a NUL as if the
// text ended there. The LF is the file's last one when its text ends with
// one; otherwise the loader puts it there, so a last line without a line end
// is read like any other (imageLength is then textLength).
struct ProfileImage {
    // The block, or null when none is held: every length is then 0.
    char* block = nullptr;
    // Wide enough for any file that fits in memory.
    std::size_t imageLength = 0;
    // Bytes the loader read (the file's size), and those of them that are
    // text: all but an end-of-file mark (a byte 26 after the last LF) and
    // whatever follows it. The file's own bytes at imageLength, + 1 and + 2,
    // which the final LF and the sentinel overwrite, are kept in
    // displacedBytes (those at or past fileLength are NUL), so a rewrite can
    // still write the mark and what follows it back.
    std::size_t fileLength = 0;
    std::size_t textLength = 0;
    char displacedBytes[3] = {};

    ProfileImage() = default;
    ProfileImage(const ProfileImage&) = delete;
    ProfileImage& operator=(const ProfileImage&) = delete;
    ProfileImage(ProfileImage&& other) noexcept { Take(other); }
    ProfileImage& operator=(ProfileImage&& other) noexcept {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }
    ~ProfileImage() { Release(); }

    // Frees the block, if any, and forgets everything about it.
    void Release() noexcept;

    // The final LF; meaningful only while a block is held.
    const char* FinalLf() const { return block + imageLength; }
    // One past the sentinel: no scan reads at or past it.
    const char* End() const { return block + imageLength + kImageSpareBytes; }

private:
    void Take(ProfileImage& other) noexcept {
        block = std::exchange(other.block, nullptr);
        imageLength = std::exchange(other.imageLength, 0);
        fileLength = std::exchange(other.fileLength, 0);
        textLength = std::exchange(other.textLength, 0);
        std::memcpy(displacedBytes, other.displacedBytes, sizeof displacedBytes);
    }
};

// Where LocateProfileEntry found the section, the key's line and the value
// in an image, every one set by every search (null where nothing was found).
// See locate_profile_entry.cpp for the results by situation.
struct ProfilePositions {
    const char* sectionStart = nullptr;  // "[" of the matched header
    const char* keyLine = nullptr;       // first byte of the matched key
    const char* valueStart = nullptr;    // first byte of the value
    const char* textEnd = nullptr;       // the value's line's first CR or LF
    const char* regionEnd = nullptr;     // section end, or line after key
};

// An operation's working record, on its own stack.
struct ProfileState {
    ProfileImage image;
    ProfilePositions located;
    // The composed path of the file, from the thread's composed-name memo
    // (ComposeProfilePath): valid until the thread composes another name.
    const char* fullPath = nullptr;
    // The file being read, while it is; closed by the state when a failure
    // leaves it open.
    int inputHandle = -1;

    ProfileState() = default;
    ProfileState(const ProfileState&) = delete;
    ProfileState& operator=(const ProfileState&) = delete;
    ~ProfileState();
};

// Whitespace for every search: bytes 9 to 13 and 32.
inline bool IsProfileWhitespace(unsigned char byte) { return byte == 32 || (byte >= 9 && byte <= 13); }

// True when `byte`, as a line's first byte other than whitespace, makes the
// line a comment: ";", and "#", with which most files on this host comment.
// The one test of it for every operation that tells comment lines from
// others by looking at them.
inline bool StartsProfileComment(unsigned char byte) { return byte == ';' || byte == '#'; }

// The bytes a read passes over after a key's "=" before its value: every
// byte up to 32 but a line's end. A value written with one in front would
// read back without it.
inline bool SkippedBeforeValue(unsigned char byte) { return byte <= 32 && byte != '\r' && byte != '\n'; }

// A UTF-8 byte order mark, which some editors put at the start of a file, is
// passed over like whitespace there: its length at the start of the `length`
// bytes at `text`, or 0.
inline std::size_t ByteOrderMarkLength(const char* text, std::size_t length) {
    return (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) ? 3 : 0;
}

// The end-of-file mark: the last one after the file's last LF ends its text.
inline constexpr char kEndOfFileMark = 26;

// Folds a-z to A-Z; every other byte, 128-255 included, is itself.
inline unsigned char FoldProfileByte(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

// Whether two bytes are equal with a-z folded: names are mostly written in
// the file's own case, so the bytes are compared as they are first.
inline bool EqualFolded(char a, char b) {
    return a == b || FoldProfileByte(static_cast<unsigned char>(a)) == FoldProfileByte(static_cast<unsigned char>(b));
}

// FoldProfileByte on each of a word's eight bytes at once.
inline std::uint64_t FoldProfileWord(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    // Each byte's low seven bits moved so that its top bit tells whether
    // they reach "a", and whether they pass "z"; no sum carries into the
    // next byte.
    const std::uint64_t low = word & (kOnes * 0x7F);
    const std::uint64_t fromA = low + kOnes * (0x80 - 'a');
    const std::uint64_t pastZ = low + kOnes * (0x80 - 'z' - 1);
    const std::uint64_t lower = fromA & ~pastZ & ~word & (kOnes * 0x80);
    return word ^ (lower >> 2);
}

// A name's hash as names are compared, a-z folded: eight bytes a step, for
// the tables that index thousands of names. Equal under FoldProfileByte,
// equal hashes.
inline std::uint64_t FoldedNameHash(std::string_view name) {
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = name.size() * kMix;
    const char* at = name.data();
    std::size_t left = name.size();
    for (; left >= 8; left -= 8, at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, 8);
        hash = (hash ^ FoldProfileWord(word)) * kMix;
        hash ^= hash >> 29;
    }
    if (left != 0) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < left; ++i) {
            word |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
        }
        hash = (hash ^ FoldProfileWord(word)) * kMix;
    }
    hash ^= hash >> 32;
    return hash * kMix ^ (hash >> 29);
}

// True when the names are the same, a-z folded.
inline bool SameFoldedName(std::string_view one, std::string_view other) {
    if (one.size() != other.size()) {
        return false;
    }
    std::size_t i = 0;
    for (; i + 8 <= one.size(); i += 8) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, one.data() + i, 8);
        std::memcpy(&b, other.data() + i, 8);
        if (a != b && FoldProfileWord(a) != FoldProfileWord(b)) {
            return false;
        }
    }
    for (; i < one.size(); ++i) {
        if (FoldProfileByte(static_cast<unsigned char>(one[i])) !=
            FoldProfileByte(static_cast<unsigned char>(other[i]))) {
            return false;
        }
    }
    return true;
}

// The LF that ends the line holding `at`, a position in a loaded image's
// text up to its final LF `finalLf`, which bounds every line, so there
// always is one.
inline const char* LineFeedAfter(const char* at, const char* finalLf) {
    return static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(finalLf - at) + 1));
}

// Directory part of `name`: up to and including its last separator, empty
// when that separator is the first character or there is none.
void GetDirectoryPart(std::string& out, const char* name);

// File-name part of `name`: the text after its last separator, or all of it.
void GetFileNamePart(std::string& out, const char* name);

// The largest block a thread keeps from one load to the next (see
// profile.h): loads of files up to about this size reuse it.
inline constexpr std::size_t kHeldBlockBound = 2 * 1024 * 1024;

// Obtains a block of more than `byteCount` bytes, in whole paragraphs, or null:
// the calling thread's kept block when it is free and `byteCount` is within
// kHeldBlockBound (it grows to that size), otherwise one of its own. Only the
// first `byteCount` bytes may be used.
char* AllocateImageBlock(std::size_t byteCount);

// Releases `block` (null is nothing), keeping it for the thread's next load
// when it is the thread's kept block. Only ProfileImage::Release and the
// loader, as it moves a growing file to a larger block, call it.
void FreeProfileImage(char* block);

// For tests: the size of the calling thread's kept block (0 when it has
// none), and its release, so that the next load asks the host for memory.
std::size_t HeldImageBlockSize();
void ReleaseHeldImageBlock();

// Ends the text in `image`, whose block holds the file's fileLength bytes
// in a block of fileLength + kImageSpareBytes: finds where the text ends
// (textLength), puts the final LF and the sentinel after it (imageLength)
// and keeps the file's bytes they cover in displacedBytes. The loader's last
// step, and a batch of edits' after each edit made in memory.
void EndProfileImage(ProfileImage& image);

// Composes the path of `fileName` and reads the whole file into
// state.image, which it resets first. kDone on success (a missing file
// included), kFailed after reporting.
ProfileResult LoadProfileImage(ProfileState& state, const char* fileName);

// LoadProfileImage for a host path, used exactly as given: nothing is
// composed, state.fullPath is `hostPath` itself (it must outlive the state's
// use). The same results.
ProfileResult LoadHostProfileImage(ProfileState& state, const char* hostPath);

// LoadProfileImage for a text already in memory, the `length` bytes at
// `text`, read as a file holding them would be: kDone, or kFailed after
// reporting that memory was refused. state.fullPath stays as the caller set
// it, a name for failures.
ProfileResult LoadTextProfileImage(ProfileState& state, const char* text, std::size_t length);

// A write's two steps in place of LoadProfileImage, with the write begun in
// between. ComposeProfilePath applies the name rules and composes the path
// into the thread's composed-name memo, setting state.fullPath: kDone, or
// kFailed after reporting. ReadLockedProfileImage reads the file into
// state.image through `source`, the handle a write of that file holds open
// and locked (DosWriteSource; -1 for a file still to be created, an empty
// profile), and leaves the handle open: kDone (for -1, with no block), or
// kFailed after reporting.
ProfileResult ComposeProfilePath(ProfileState& state, const char* fileName);
ProfileResult ReadLockedProfileImage(ProfileState& state, int source);

}  // namespace profile

#endif  // QUARNEL_PROFILE_IMAGE_PROFILE_STATE_H
