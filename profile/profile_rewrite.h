// The pieces of a rewrite of a profile: the lines it composes, the plan of
// writes it derives from the located image, and the writing of that plan
// under the DOS layer's write protocol (dos.h). Private to profile/.
//
// Sequence, all inside RewriteProfile, which runs it again from step 1 when
// the file was not as the write found it (see dos::kDosStartOver):
//   1. DosBeginWrite: the file resolved and locked (a new file: nothing
//      locked), then its text read through the write's handle;
//   2. the caller's planner: LocateProfileEntry and PlanProfileRewrite, or
//      any other plan of writes over the loaded image;
//   3. WriteProfileRewrite(plan, write), unless the plan changes nothing;
//   4. FreeProfileImage and DosEndWrite.
#ifndef QUARNEL_PROFILE_PROFILE_REWRITE_H
#define QUARNEL_PROFILE_PROFILE_REWRITE_H

#include <cstddef>
#include <string>

#include "dos/dos.h"

namespace profile {

// The two write messages; each belongs to its own steps (see the plan).
// Both spellings are the design's own messages and differ on purpose: the
// second is misspelt deliberately, and callers may tell the two apart by
// their text, so neither is corrected.
inline constexpr const char kWritingFailed[] = "Error writing to output file!";
inline constexpr const char kWriteingFailed[] = "Error writeing to output file!";

// What a rewrite does to the file.
enum class RewriteCase {
    kNothing,           // a removal with nothing to remove: no write at all
    kNewFile,           // the file is missing or holds no line of text
    kNewSection,        // section and key appended at the end
    kNewKey,            // key line added as the section's last line
    kKeyRemoval,        // the key's line taken out
    kValueReplacement,  // the value after the key's "=" replaced
};

// One step of the write: its bytes and the message passed on when the write
// stops in it. The steps go to the host as one request.
struct RewriteStep {
    const char* bytes;
    std::size_t length;
    const char* message;
};

// The writes of one rewrite, in file order. Steps point into the image and
// into the plan's own composed lines, so the plan lives no longer than the
// image and is not copied.
struct RewritePlan {
    static constexpr int kMaxSteps = 6;
    RewriteCase change = RewriteCase::kNothing;
    std::string header;  // the composed header line, when there is one
    std::string entry;   // the composed key line or value
    RewriteStep steps[kMaxSteps] = {};
    int stepCount = 0;

    RewritePlan() = default;
    RewritePlan(const RewritePlan&) = delete;
    RewritePlan& operator=(const RewritePlan&) = delete;

    // Appends a step; an empty one is no request at all and is left out.
    void Add(const char* bytes, std::size_t length, const char* message) {
        if (length != 0) {
            steps[stepCount++] = RewriteStep{bytes, length, message};
        }
    }
    void Add(const std::string& line, const char* message) { Add(line.data(), line.size(), message); }
};

// The composed lines, each ended by `lineEnd` (ComposedLineEnd) and appended
// to what `line` holds. Any length is composed; allocation failure throws
// std::bad_alloc.
//   header line         "[" section "]" lineEnd
//   new key line        "   " key " = " value lineEnd
// and, for a key line without "=", the text put before that line's own end:
//   appended value      "=" value
void AppendHeaderLine(std::string& line, const char* section, const char* lineEnd);
void AppendNewKeyLine(std::string& line, const char* key, const char* value, const char* lineEnd);
void ComposeAppendedValue(std::string& text, const char* value);

// The end of the loaded file's text, which a rewrite keeps as it is.
//
// The line end of composed lines: LF when the file's first line end is an
// LF alone, CR LF otherwise, a new file's included.
const char* ComposedLineEnd();
// True when the text's last line has no line end (and is more than a byte
// order mark): a line added after it needs one first.
bool LastLineUnended();
// Adds to `plan` the writes of the file's end-of-file mark and whatever
// follows it, byte for byte; nothing when the file has no mark.
void AddBytesAfterText(RewritePlan& plan);

// Chooses the case and fills `plan` from the located image. Returns 0, or,
// when a line cannot be composed for want of memory, the hook's result 1.
int PlanProfileRewrite(RewritePlan& plan, const char* section, const char* key, const char* value);

// What WriteProfileRewrite returns when the file must be read again: it is no
// longer the one the write locked and read, or it was created by another
// writer first. Nothing was written.
inline constexpr int kRewriteStartOver = 2;

// The message of a write whose new text is in place but whose directory
// could not be flushed: the call succeeds, and ProfileLastError says so.
inline constexpr const char kNotFlushed[] =
    "the new text is in place, but its directory could not be flushed";

// Writes the plan's steps to a replacement of the file the begun `write`
// holds and puts it in the file's place. Returns 0 when the file holds the
// new text (reporting kNotFlushed where the directory's flush failed); the
// hook's result 1 after passing the failing step's message, the file as it
// was; or kRewriteStartOver.
int WriteProfileRewrite(const RewritePlan& plan, dos::DosFileWrite& write);

// Plans the writes of one rewrite from the loaded image (gProfile), for the
// `request` the caller passed to RewriteProfile. Returns 0, or 1 after
// reporting.
using PlanRewrite = int (*)(RewritePlan& plan, const void* request);

// Rewrites the file `fileName` names: composes its path, then, under one
// write (dos.h), reads the file through the write's lock, has `planRewrite`
// plan the change and writes the plan. When the file was not as the write
// found it (changed by a program outside the writers, or created first by
// another writer), everything is read and planned again, a bounded number of
// times. Returns 0 when done or nothing was to be done, or 1 after
// reporting; the write is ended either way. May throw std::bad_alloc (the
// write is then ended, and the image is the operation's to free).
int RewriteProfile(const char* fileName, PlanRewrite planRewrite, const void* request);

}  // namespace profile

#endif  // QUARNEL_PROFILE_PROFILE_REWRITE_H
