// The library's working record and the routines every operation shares.
// Private to profile/: never installed, never included by callers.
//
// Sequence of every public operation:
//   1. BeginProfileOperation();
//   2. LoadProfileImage(fileName): 0 on success (a missing file included,
//      with `image` null), 1 on failure (message already reported, no block
//      held); a rewrite takes it in two steps, ComposeProfilePath and
//      ReadLockedProfileImage, with the write begun in between (see
//      profile_rewrite.h);
//   3. LocateProfileEntry(section, key): positions into the image;
//   4. the operation's own work on the image;
//   5. FreeProfileImage(gProfile.image) before returning (the thread keeps
//      the block for its next load; see AllocateImageBlock).
// An exception (no memory) anywhere in 2 to 4 ends in
// AbandonProfileOperation(), never in the caller.
//
// The record belongs to the calling thread: any number of operations may run
// at once, each in its own thread, on the same file or on others. The image
// block belongs to the operation in progress; positions into it mean nothing
// after the release.
#ifndef QUARNEL_PROFILE_PROFILE_STATE_H
#define QUARNEL_PROFILE_PROFILE_STATE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace profile {

struct ProfileState {
    // The block holding the profile image, or null when none is held.
    // Layout after a load: text [0, imageLength), LF at imageLength,
    // sentinel "[" "]" at imageLength + 1 and + 2. No NUL follows the text,
    // and the text may hold NUL bytes of the file's own: no scan may stop
    // at a NUL as if the text ended there. The LF is the file's last one when
    // its text ends with one; otherwise the loader puts it there, so a last
    // line without a line end is read like any other (imageLength is then
    // textLength).
    char* image = nullptr;
    const char* sectionStart = nullptr;  // "[" of the matched header
    const char* keyLine = nullptr;       // first byte of the matched key
    const char* valueStart = nullptr;    // first byte of the value
    const char* regionEnd = nullptr;     // section end, or line after key
    // Sized strings where the original design had fixed fields, so no name
    // or path of any length can overflow them. They keep their capacity
    // between operations.
    std::string dirPart;
    std::string namePart;
    std::string fullPath;
    // The caller's name the three fields above were composed from, when it
    // has a directory of its own (so ETC played no part); empty otherwise.
    // The same name composes the same path, so a load of it again takes them
    // as they are.
    std::string composedName;
    int inputHandle = -1;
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
};

// The calling thread's record. Every operation in that thread overwrites it.
extern thread_local ProfileState gProfile;

// Whitespace for every search: bytes 9 to 13 and 32.
inline bool IsProfileWhitespace(unsigned char byte) { return byte == 32 || (byte >= 9 && byte <= 13); }

// True when `byte`, as a line's first byte other than whitespace, makes the
// line a comment: ";", and "#", with which most files on this host comment.
// The one test of it for every operation that tells comment lines from
// others by looking at them.
inline bool StartsProfileComment(unsigned char byte) { return byte == ';' || byte == '#'; }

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

// The LF that ends the line holding `at`, a position in the loaded image's
// text. The image's final LF bounds every line, so there always is one. A
// loop over lines passes the final LF itself, so as to reach the thread's
// record once rather than on every line.
inline const char* LineFeedAfter(const char* at, const char* finalLf) {
    return static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(finalLf - at) + 1));
}
inline const char* LineFeedAfter(const char* at) { return LineFeedAfter(at, gProfile.image + gProfile.imageLength); }

// Entry of every public operation: forgets the calling thread's last failure.
void BeginProfileOperation();

// The error hook: receives the message of a failure, shows nothing, returns 1.
// The first message of an operation is the calling thread's last failure
// (ProfileLastError).
int ReportProfileError(const char* message);

// Ends an operation that an exception (no memory) interrupted: releases
// whatever the calling thread's record still holds (the image, the input
// handle; a write in progress is ended by its own object as the exception
// leaves RewriteProfile) and reports "Unable to malloc file IO buffer!".
// Returns the hook's result, 1.
int AbandonProfileOperation();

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

// Releases `block`, keeping it for the thread's next load when it is the
// thread's kept block; `gProfile.image` is null afterwards.
void FreeProfileImage(char* block);

// For tests: the size of the calling thread's kept block (0 when it has
// none), and its release, so that the next load asks the host for memory.
std::size_t HeldImageBlockSize();
void ReleaseHeldImageBlock();

// Bytes an image block holds beyond the file's: the final LF and the two
// sentinel bytes, which may all lie past the file's last byte.
inline constexpr std::size_t kImageSpareBytes = 3;

// Ends the text in gProfile.image, which holds the file's fileLength bytes
// in a block of fileLength + kImageSpareBytes: finds where the text ends
// (textLength), puts the final LF and the sentinel after it (imageLength)
// and keeps the file's bytes they cover in displacedBytes. The loader's last
// step, and a batch of edits' after each edit made in memory.
void EndProfileImage();

// Composes the path of `fileName` and reads the whole file into one block.
// 0 on success (a missing file included), 1 on failure.
int LoadProfileImage(const char* fileName);

// The two steps of LoadProfileImage. ComposeProfilePath applies the name
// rules and composes fullPath: 0, or 1 after reporting. ReadProfileImage
// reads the file fullPath names into the image: 0 (a missing file, or an
// entry that is no file, with `image` null), or 1 after reporting.
// ReadLockedProfileImage does the same through `source`, the handle a
// write of that file holds open and locked (DosWriteSource; -1 for a file
// still to be created), and leaves the handle open.
int ComposeProfilePath(const char* fileName);
int ReadProfileImage();
int ReadLockedProfileImage(int source);

// First line at or after `start` whose first non-whitespace bytes are
// `pattern` (a-z folded), skipping comment lines, while the count of bytes
// passed stays below `limit`; null when none. Never reads past the sentinel.
const char* FindProfileLine(const char* start, const char* pattern, std::ptrdiff_t limit);

// The key search: the first line FindProfileLine compares that is the key
// line of `pattern` (its first bytes other than whitespace are `pattern`, a-z
// folded, followed on that line by nothing but blanks, space or TAB, up to
// an "=" or the line's end, CR or LF), or that begins with "[" (a section's
// end), whichever comes first: null only when it compares no such line.
const char* FindProfileLineOrHeader(const char* start, const char* pattern, std::ptrdiff_t limit);

// The first position in [from, to) whose byte equals the first byte of `lead`
// (a text of at least one byte) and, when `lead` has a second byte, whose
// next byte, also before `to`, equals that one, both with a-z folded; or,
// when `orBracket`, whose byte is "[". Null when there is none.
const char* FindLineLead(const char* from, const char* to, const char* lead, bool orBracket);

// The step FindLineLead takes. kWidest, the default, is the widest the
// processor has (AVX-512BW's 64 bytes, AVX2's 32, SSE2's 16), with the C
// library's memchr for a lone byte that has no other case. Each other width
// is the library's own search at that width, or at the widest the processor
// has when it lacks that one; kBytes is the byte-by-byte search every other
// is checked against. The result is the same with each.
enum class LeadSearchWidth { kWidest, kAvx512, kAvx2, kSse2, kBytes };

// The width the text QUARNEL_SEARCH holds names ("avx512", "avx2", "sse2",
// "bytes"); kWidest for null or any other text.
LeadSearchWidth LeadSearchWidthNamed(const char* name);

// The width a process searches with: QUARNEL_SEARCH's, read once, on the
// first search, through the DOS layer's environment; SetLeadSearchWidth's
// once that is called (tests, from one thread while no search runs).
void SetLeadSearchWidth(LeadSearchWidth width);

// The width searches take now, after the processor's fall-back: never
// kWidest (for a benchmark to name).
LeadSearchWidth ActiveLeadSearchWidth();

// Finds section, key line, value and region end in the loaded image and
// leaves them in gProfile.
void LocateProfileEntry(const char* section, const char* key);

// Lists the names of the located section's keys into the `size` bytes of
// `buffer`, closing NULs included, releases the image and returns the count.
std::int16_t ListSectionKeys(char* buffer, std::int16_t size);

// Appends `text` to `buffer` when it fits in `size` bytes with its NUL:
// 0 when appended (or `text` is null), else the hook's result, 1.
int AppendIfRoom(char* buffer, const char* text, std::int16_t size);

}  // namespace profile

#endif  // QUARNEL_PROFILE_PROFILE_STATE_H
