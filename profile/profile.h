/*
 * The profile library: reading and rewriting profile (INI) files.
 *
 * A profile is a text file of sections and keys:
 *
 *     [Version]
 *     NFS=2.1.0.0
 *
 * Many at once. Any number of threads and processes may call the library at
 * the same time, on one file or on several. A call's working state is its
 * own, and nothing of the file is kept from one call to the next.
 *
 *   - A reader takes no lock and never waits for a writer. It opens the
 *     file and reads that open file to its end, and a writer never changes
 *     a file in place: it renames a complete new file over it. A reader
 *     therefore sees the text from before a write or the text after it,
 *     whole: never a part, never a mix of the two.
 *   - Writers of one file take turns. WritePrivateProfileString and
 *     WritePrivateProfileEdits hold the file's writers' lock from reading
 *     the file to putting the new text in its place, so of two writers, in
 *     one process or in two, the second starts from the text the first
 *     left and no change is lost. The lock is the host's advisory lock
 *     (flock) on the file itself; a program that changes the file without
 *     this library does not take it. Like the readers of a database, anyone
 *     who may open the file can take that lock too, and writers then wait
 *     for them.
 *   - A new file takes no lock: its text goes to a temporary file, which
 *     takes the file's name only while that name is still free. When
 *     another writer created the file first, the write reads that file and
 *     makes its change there, under that file's lock. Spellings of one new
 *     name that differ only in the case of a-z, created at once, end as one
 *     file holding both changes.
 *   - A write takes 10 seconds at most, its waits for the lock (trying
 *     again after short pauses) and its start-overs together; then
 *     WritePrivateProfileString returns 0 and WritePrivateProfileEdits -1,
 *     with "file is locked by another process" (see ProfileLastError) when
 *     the lock was still held, or with "can't open output file" and
 *     ProfileLastErrorReason "the file was replaced again and again during
 *     the change", and the file is as it was.
 *   - The file's name is looked up once per write: its directory and its
 *     symbolic links are followed to the file, and that file in that
 *     directory is the one read, locked and replaced, whatever the name
 *     comes to mean meanwhile (a link re-pointed, a directory renamed).
 *     When a program outside the writers removes or replaces the file in
 *     the middle of a write, the write reads again what is there now and
 *     makes its change to that, up to 8 times, then fails as above. The
 *     new text takes the name by an exchange of the two files, and a file
 *     such a program put there meanwhile gets its name back at once; where
 *     the file system cannot exchange names, the check comes right before
 *     the rename, and only a program acting in the instant between the two
 *     can still have its file replaced.
 *   - Shared directories. In a sticky directory everyone may write (/tmp),
 *     a symbolic link is followed, by a read or a write, only when it is
 *     the caller's (effective user's) or the directory owner's, and a
 *     write never replaces another user's file there (neither the caller's
 *     nor the directory owner's; a sticky directory the group may write
 *     counts too), for the superuser neither, whatever the host's
 *     fs.protected_symlinks and fs.protected_regular say. Both fail with
 *     EACCES (ProfileLastHostError), nothing read or changed. (A host older
 *     than Linux 5.6 follows a link on the way to the file, a directory,
 *     by its own rules when it is read.)
 *   - A crash or a kill never leaves a part of the file: it holds the old
 *     text until the rename and the new text after it. Locks end with the
 *     process that held them and leave no file behind; a child the process
 *     forks during a write keeps none of them past the write. What a writer
 *     killed before its rename does leave is its temporary file, named "."
 *     NAME ".~" and 16 random hexadecimal digits in the file's directory
 *     (with a long NAME cut). A writer holds its temporary file's lock while
 *     it exists, and the next rewrite of the file removes every such file no
 *     writer holds that is the rewriting user's own, where it may list the
 *     directory and remove the file;
 *     files of any other name stay. A program ended by a signal can remove
 *     its own first: see ProfileRemoveReplacements.
 *   - SIGXFSZ. A write beyond the process's file-size limit (RLIMIT_FSIZE,
 *     "ulimit -f") raises SIGXFSZ, whose default action kills the process
 *     in the middle of the rewrite. A program that may run under such a
 *     limit should ignore the signal (signal(SIGXFSZ, SIG_IGN)): the
 *     rewrite then fails with 0 and "Error writeing to output file!", and
 *     the file is as it was, with no temporary file left.
 *   - A rewrite gives the file's name a new file. Its permission bits
 *     (set-user-ID and set-group-ID included), owner and group, and extended
 *     attributes (access control lists, security labels) are carried over
 *     where the process may set them; other hard links to the old file keep
 *     the old text.
 *
 * Calling sequence. Each operation is complete in itself: it loads the whole
 * file, finds the section and key, does its work and releases everything
 * before it returns. Nothing of the file is kept between calls, so a file
 * changed by another program is seen by the next call.
 *
 * Memory. A load of a file of N bytes holds N bytes and a few pages. Each
 * thread keeps the memory block of its last load for its next one, so that
 * reading a file again neither asks for memory nor touches fresh pages: at
 * most 2 MiB a thread (a larger file gets a block of its own, released
 * before the call returns), released when the thread ends.
 *
 * File names. `fileName` is a DOS path ("C:\NET\orvane.ini") or a host path
 * ("/etc/app/orvane.ini"). A name without a directory is looked up in the
 * directory named by the environment variable ETC, or in the current
 * directory when ETC is not set or empty. A name with no "." anywhere gets
 * ".INI".
 * Names are matched without regard to the case of a-z.
 *
 * Matching. Section and key names are compared with a-z folded to A-Z. A
 * section is the first line that begins with "[" section "]"; a key is the
 * first line of it whose name is the key: the key, then nothing but blanks
 * (space, TAB) up to its "=" or the line's end, so NFS never finds NFSX=1.
 * Lines end with LF or CR LF; the text after the last line end is the last
 * line, and a UTF-8 byte order mark at the file's start is passed over. A
 * line whose first byte other than blanks is ";" or "#" is a comment, which
 * no read finds and no list shows.
 *
 * Errors. Nothing is ever printed and nothing is thrown, not even when
 * memory runs out. A missing file, section or key is not an error: the
 * caller's default applies. Other failures (a name the library refuses, no
 * memory, a file that exists but cannot be read, an entry that is not a
 * regular file, such as a directory or a FIFO) give each operation's
 * failure value, described below, and ProfileLastError names them;
 * ProfileLastHostError and ProfileLastHostPath say why and where.
 */
#ifndef QUARNEL_PROFILE_PROFILE_H
#define QUARNEL_PROFILE_PROFILE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Reads the value of `key` in `section` into `buffer`, which the caller grants
 * `size` bytes.
 *
 * The default (null counts as empty) is placed first and stays when the file,
 * section or key is missing. A value longer than `size` - 1 is cut to
 * `size` - 1 bytes. Nothing is ever written past `size` bytes.
 *
 * Returns the length of the text left in `buffer`, or 0 on failure: when the
 * default does not fit (the buffer is then empty), or when the file cannot be
 * loaded (the buffer then holds the default).
 *
 * With a null `key`, it lists the names of the keys in `section` instead, in
 * file order: each name (the line's text up to its first "=", blanks kept)
 * followed by a NUL, then two more NULs. Comment lines (";" or "#" first)
 * are left out; the header line is not listed. Every other line is listed,
 * an empty line too, as an empty name: a caller walks the list by the
 * result, not to the first double NUL, which an empty line puts before the
 * end. Names are listed while they fit in `size` bytes with their NULs and
 * the two closing NULs: nothing is ever written past `size` bytes (a `size`
 * of 1 gets one NUL, an empty text). The result is the bytes the names and
 * their NULs occupy, without the closing two. When the file or the section
 * is missing, the buffer holds the default as an ordinary text instead.
 */
int16_t GetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                char* buffer, int16_t size, const char* fileName);

/*
 * Reads the value of `key` in `section` as GetPrivateProfileString does, and
 * tells from the same load of the file what that cannot: whether the key is
 * there, and the whole value's length. The value goes into `buffer`, which
 * the caller grants `size` bytes, cut to `size` - 1 bytes and ended by a NUL;
 * the buffer holds the empty text otherwise.
 *
 * Returns the whole value's length in bytes (at most INT32_MAX), whether or
 * not it fitted: the value in `buffer` is whole when the result is less than
 * `size`, and a caller that grants the result + 1 bytes next time gets the
 * whole value of the file as it is then. Returns -1 when the file, the
 * section, the key or the key's "=" is missing (a null `section` or `key`
 * too), and -2 on failure (ProfileLastError names it). A null `buffer` is
 * one of no bytes.
 */
int32_t GetPrivateProfileValue(const char* section, const char* key, char* buffer, int32_t size,
                               const char* fileName);

/*
 * Lists the names of the file's sections into `buffer`, which the caller
 * grants `size` bytes, in file order: each name followed by a NUL, then one
 * more NUL. A section's header is a line whose first byte other than blanks
 * is "["; its name is the text after the "[" up to the first "]" of the line,
 * as it stands in the file. A header line without "]", or whose name is
 * empty or holds a NUL, names no section and is left out; a name that
 * stands in two headers is listed twice (the other operations read the
 * first). Comment lines are not headers; a last line without a line end
 * counts, and a byte order mark before the first line is passed over, as for
 * every read.
 *
 * Returns the bytes the whole list takes without its closing NUL, that is
 * every name with its NUL (32767 when that is more), whether or not it fits:
 * the list in `buffer` is whole when the result is less than `size`.
 * Otherwise the buffer holds the names that fit, up to the first that does
 * not, and the closing NUL. A missing file has no sections: the result is 0.
 * Returns -1 on failure (a file name the library refuses, no memory, a file
 * that cannot be read), with an empty list in the buffer. Nothing is ever
 * written past `size` bytes; a null `buffer` is one of no bytes.
 */
int16_t ListPrivateProfileSections(char* buffer, int16_t size, const char* fileName);

/*
 * Reads the value of `key` in `section` as a signed 16-bit integer: blanks,
 * one optional sign and the digits that follow, wrapping modulo 65536; 0 when
 * the value has no digits. Returns `defaultValue` when the file, section or
 * key is missing, when the key's line has no "=", and on any failure.
 */
int16_t GetPrivateProfileInt(const char* section, const char* key, int16_t defaultValue, const char* fileName);

/*
 * The rule GetPrivateProfileInt reads values by, for any text: the signed
 * 16-bit value of the integer at the start of `text`. Spaces and tabs are
 * skipped, one optional sign must stand directly before the digits, and the
 * digits are read up to the first other byte, wrapping modulo 65536; 0 when
 * no digit follows. Nothing past the byte that ends the number is read, so
 * `text` need not end with a NUL when another byte follows the digits.
 */
int16_t LeadingIntegerValue(const char* text);

/*
 * Sets `key` in `section` of the file to `value` by rewriting the whole file:
 *
 *   - a key already there keeps its line up to and including its "=" and
 *     the blanks after it; the rest of the line's text (a remark too), up to
 *     its CR or LF, becomes `value`. A key line without "=" gets "=" and
 *     `value` before its own line end;
 *   - a missing key is added as the line "   key = value" at the start of
 *     the next section's header line, or after the file's last line end;
 *   - a missing section is added after the file's last line end, as the
 *     line "[section]" and the key's line;
 *   - a missing file is created, holding just the section and the key;
 *   - a null `value` removes the key's line, from its first byte through
 *     its LF (a key on the section's header line: only the key's text).
 *     With nothing to remove nothing is written, and no file is created;
 *   - a null `key` with a null `value` removes the section: its header line
 *     and every line after it up to the next line that begins with "["
 *     (comment and empty lines within it included), or to the end of the
 *     text; a section of that name further on goes the same way, in the
 *     same rewrite. With no such section nothing is written, and the
 *     result is 1.
 *
 * Everything else is written back byte for byte: the lines around the key,
 * a byte order mark, a last line without a line end (which gains one only
 * when a line is added after it), an end-of-file mark (byte 26 after the
 * last LF) and whatever follows it. Composed lines end as the file's first
 * line end does: LF when that is an LF alone, CR LF otherwise and in a new
 * file. Names are matched as GetPrivateProfileString matches them. A change
 * that leaves every byte as it was (the value the key has already) writes
 * nothing: the file keeps its inode and its times.
 *
 * Returns 1 when the file holds the new text (or nothing was to be done), 0
 * when it holds its old text (or, for a new file, none). Refused for its
 * arguments, with nothing written and ProfileLastError "Invalid section
 * name!", "Invalid key name!" or "Invalid value!": a null `section`; a null
 * `key` with a `value`; a `section`, `key` or `value` holding a CR or LF (it
 * would read back as other lines); a `key` that is empty, begins with whitespace (bytes 9 to 13,
 * 32), ";", "#" or "[", or holds "="; a `value` that begins with a byte from
 * 1 to 32, which a read passes over; a `section` that is empty or holds "]"
 * (none of them would read back as written). Failing, with nothing written: a
 * file name the library refuses; an existing file without any write
 * permission bit (read-only, even for the superuser) or one the caller may
 * not write; a file that exists but cannot be read; a file whose writers'
 * lock stays taken (see the top of this header).
 *
 * The file is replaced atomically: the new text goes to a temporary file in
 * the same directory, is flushed to disk and renamed over the file, and the
 * directory is flushed so that the rename survives a power cut. A reader
 * sees the old text or the new, never a part; after a failure reported by
 * the result (a full disk included) the file is exactly as it was and no
 * temporary file remains. When the rename is done but the directory's
 * flush fails, the result is 1, since the file holds the new text, and
 * ProfileLastError says "the new text is in place, but its directory could
 * not be flushed": a power cut may still bring the old text back. A
 * directory the caller may write and search but not read takes new files
 * and rewrites as any other, without that flush, which needs it open for
 * reading. A symbolic link stays a link, and the file it names gets the new
 * text. The rewritten file keeps its permission bits, extended attributes,
 * owner and group where the caller may set them; a created file gets 0666
 * less the umask. The strings stay the caller's; nothing is kept after the
 * call.
 */
int16_t WritePrivateProfileString(const char* section, const char* key, const char* value,
                                  const char* fileName);

/*
 * One change of a batch (WritePrivateProfileEdits), named as
 * WritePrivateProfileString names it: `key` and `value` set a key, `key`
 * alone (a null `value`) removes a key's line, and `section` alone (null
 * `key` and `value`) removes the section.
 */
typedef struct ProfileEdit {
    const char* section;
    const char* key;
    const char* value;
} ProfileEdit;

/*
 * Makes the `count` edits at `edits` to the file in one rewrite, under one
 * writers' lock (a new file takes none, see the top of this header):
 * readers see the file with all of them or with none. The
 * edits are made in order, each on the text the ones before it left, so the
 * file ends exactly as the same calls of WritePrivateProfileString one after
 * another would leave it, and each edit changes only what it names, as
 * there. Nothing is written when the edits leave the file's bytes as they
 * are (a batch of removals with nothing to remove, of values the keys have
 * already, or of no edits): the file keeps its inode and its times.
 *
 * Returns 0 when the file holds every edit. Returns N, from 1 to `count`,
 * when edit N (counted from 1) is refused by WritePrivateProfileString's
 * rules for its arguments (the first such edit): nothing is written and
 * ProfileLastError names the refusal as for one edit. Returns -1 on a
 * failure, which ProfileLastError names (a file name the library refuses,
 * no memory, a file that cannot be read or replaced, a writers' lock that
 * stays taken), and for a negative `count` or null `edits` with a positive
 * `count`, with no failure recorded. Whenever the result is not 0 the file
 * is exactly as it was. As for WritePrivateProfileString, a directory that
 * cannot be flushed after the rename gives 0, with the failure named by
 * ProfileLastError.
 */
int32_t WritePrivateProfileEdits(const ProfileEdit* edits, int32_t count, const char* fileName);

/*
 * A batch's edit with a condition on its key (WritePrivateProfileEditsIf).
 * `condition` is one of:
 *   PROFILE_IF_ALWAYS  no condition: the edit as in WritePrivateProfileEdits;
 *   PROFILE_IF_VALUE   a keyed read of the edit's section and key
 *                      (GetPrivateProfileValue) finds a value, and it is
 *                      `expected`, byte for byte;
 *   PROFILE_IF_ABSENT  that read finds no value: no file, section, key, or
 *                      a key line without "=".
 * `expected` is read for PROFILE_IF_VALUE only. A condition needs the edit's
 * key: a section's removal takes PROFILE_IF_ALWAYS alone.
 */
#define PROFILE_IF_ALWAYS 0
#define PROFILE_IF_VALUE 1
#define PROFILE_IF_ABSENT 2

typedef struct ProfileConditionalEdit {
    ProfileEdit edit;
    int32_t condition;
    const char* expected;
} ProfileConditionalEdit;

/* WritePrivateProfileEditsIf's result when a condition did not hold. */
#define PROFILE_EDITS_UNMET (-2)

/*
 * WritePrivateProfileEdits with conditions: every condition is judged on
 * the text the write read under its writers' lock, before any edit of the
 * batch is made, so no writer can change the key between the test and the
 * change (compare-and-set). When all hold, the edits are made as
 * WritePrivateProfileEdits makes them, with its results; when one does not,
 * nothing is written, the result is PROFILE_EDITS_UNMET, and `*unmet` (when
 * `unmet` is not null) is the first such edit's place, from 1 (0 for any
 * other result). An unmet condition is no failure: ProfileLastError stays
 * null. An edit whose condition is none of the three, or PROFILE_IF_VALUE
 * without `expected`, or any but PROFILE_IF_ALWAYS on a section's removal,
 * is refused as "Invalid condition!", with its place as the result.
 */
int32_t WritePrivateProfileEditsIf(const ProfileConditionalEdit* edits, int32_t count, const char* fileName,
                                   int32_t* unmet);

/*
 * Copies the entries of `section` into `buffer`, which the caller grants
 * `size` bytes, from one load of the file: each entry as "key=value"
 * followed by a NUL, in file order, then one more NUL. Each key is listed
 * as the file spells it, without the blanks around it, with the value
 * GetPrivateProfileString gives for that key; a key that stands in the
 * section twice or more (a-z folded) is listed once, for the line such a
 * read finds, the first. Left out: comment lines, empty lines, lines
 * without "=" (such a line still hides a later line of its key, as for a
 * read), and lines whose key is empty or holds a NUL, which no read can
 * name. A key on the section's header line, after its "]", is read as the
 * section's first line, as GetPrivateProfileString reads it.
 *
 * Returns the bytes the whole list takes without its closing NUL, that is
 * every entry with its NUL (32767 when that is more), whether or not it
 * fits: the list in `buffer` is whole when the result is less than `size`.
 * Otherwise the buffer holds the entries that fit, up to the first that
 * does not, and the closing NUL. Returns -2 when the file has no such
 * section (a missing file, or a null `section`, included), and -1 on
 * failure (a file name the library refuses, no memory, a file that cannot
 * be read); the buffer then holds an empty list. Nothing is ever written
 * past `size` bytes; a null `buffer` is one of no bytes.
 */
int16_t ReadPrivateProfileSection(const char* section, char* buffer, int16_t size, const char* fileName);

/*
 * Walks the whole profile `fileName`, from one load, in file order: calls
 * visit(section, NULL, NULL, context) for each section a read can find by
 * its name, then visit(section, key, value, context) for each of its key
 * lines with "=", the key as the file spells it without the blanks around
 * it and the value GetPrivateProfileString reads from that line. A section
 * or key that stands twice is visited twice (a read gives the first section
 * of a name and the first line of a key). Left out, as in no section: lines
 * before the first header and those of a header no read finds ("[" without
 * "]", an empty name, one holding a NUL); left out too: key lines without
 * "=", and lines whose key is empty or holds a NUL. A key on a header's
 * line, after its "]", is the section's first, as reads take it. The texts
 * end with a NUL (none holds one) and live until visit returns.
 *
 * A visit that returns nonzero ends the walk there. Returns the number of
 * sections visited (0 for a missing file, as for an empty one), or -1 on
 * failure (see ProfileLastError), with nothing visited.
 */
typedef int (*ProfileEntryVisitor)(const char* section, const char* key, const char* value, void* context);
int32_t WalkPrivateProfile(ProfileEntryVisitor visit, void* context, const char* fileName);

/*
 * The kinds of findings of CheckPrivateProfile (quarnel-ini check lists
 * them with their texts).
 */
enum {
    PROFILE_FINDING_UTF16_BYTE_ORDER_MARK = 1, /* the file begins with one: nothing else is checked */
    PROFILE_FINDING_NUL_BYTE,                  /* a NUL on the line: a read stops at it */
    PROFILE_FINDING_BEFORE_FIRST_SECTION,      /* a key (or other text) before the first header */
    PROFILE_FINDING_NO_EQUALS,                 /* a key line without "=": no read gives it a value */
    PROFILE_FINDING_NO_KEY_NAME,               /* a line beginning with "=": no read can name it */
    PROFILE_FINDING_TEXT_AFTER_HEADER,         /* text after a header's "]", other than a comment */
    PROFILE_FINDING_UNCLOSED_HEADER,           /* a "[" line without "]": no read finds it */
    PROFILE_FINDING_DUPLICATE_SECTION,         /* a section's name again (a-z folded) */
    PROFILE_FINDING_DUPLICATE_KEY,             /* a key's name again in one section (a-z folded) */
    PROFILE_FINDING_REFUSED_NAME,              /* a section or key name, or a value, a write refuses */
    PROFILE_FINDING_VALUE_NOT_AS_WRITTEN       /* a value a read gives otherwise than it stands */
};

/*
 * Checks the profile `fileName`, from one load, for lines a person likely
 * meant otherwise than reads take them: calls visit(line, kind, what,
 * context) for each finding in file order, `line` counted from 1, `kind` a
 * PROFILE_FINDING_ constant and `what` the finding in words (a text ending
 * with a NUL, living until visit returns; it may hold any other byte of
 * the file). A visit that returns nonzero ends the check there. Returns the
 * number of findings visited (0 for a clean file and for a missing one), or
 * -1 on failure (see ProfileLastError), with nothing visited.
 */
typedef int (*ProfileFindingVisitor)(int32_t line, int kind, const char* what, void* context);
int32_t CheckPrivateProfile(ProfileFindingVisitor visit, void* context, const char* fileName);

/*
 * The rule every read tells comment lines by, for any text: 1 when the
 * first byte of `line` other than whitespace (bytes 9 to 13 and 32) starts a
 * comment (";" or "#"), 0 otherwise, an empty or blank line included. Reads stop
 * at the first byte that is not whitespace, so `line` need not end with a
 * NUL when such a byte follows.
 */
int16_t ProfileLineIsComment(const char* line);

/*
 * The failure of the calling thread's last operation: the message of the
 * first failure that its last call of GetPrivateProfileString,
 * GetPrivateProfileValue, GetPrivateProfileInt, ListPrivateProfileSections,
 * ReadPrivateProfileSection, WalkPrivateProfile, CheckPrivateProfile,
 * WritePrivateProfileString or
 * WritePrivateProfileEdits met (such as "can't open output file"), as a
 * text the library keeps; or a null pointer when that call met none. A
 * write that succeeded has met one only after its change was in place (its
 * directory not flushed, see WritePrivateProfileString). Each of
 * those calls clears it on entry, and no call in another thread changes it.
 * A missing file, section or key is no failure. A write refused for its
 * arguments is named too ("Invalid key name!" and its kind), so that a caller
 * can tell it from a failure of the file.
 */
const char* ProfileLastError(void);

/*
 * Why and where that failure happened, when the host's file services gave
 * the reason (a file that cannot be opened, read or replaced):
 * ProfileLastHostError is the host's error number (errno: EACCES, ENOSPC,
 * ELOOP, ...; strerror() gives its text), and ProfileLastHostPath the host
 * path of the file the call's file name led to (with ETC, the ".INI", the
 * drive and the case of its letters applied, and its symbolic links
 * followed where the library followed them: a write always does, so a
 * failed write behind a link names the file it touched), as a text the
 * library keeps.
 * 0 and a null pointer when the last failure had no host reason (a refusal,
 * a name the library refuses, a lock that stayed taken) or when there was
 * none. Every call that clears ProfileLastError clears both on entry.
 */
int ProfileLastHostError(void);
const char* ProfileLastHostPath(void);

/*
 * Why that failure happened when the message is fixed and the host gave no
 * error for it, as a text the library keeps: "the file was replaced again
 * and again during the change" after "can't open output file"; otherwise a
 * null pointer. Cleared on entry like ProfileLastError.
 */
const char* ProfileLastErrorReason(void);

/*
 * Removes the temporary files of the rewrites in progress in this process,
 * for the handler of a signal that ends the process; the next rewrite of a
 * file removes any this could not (it knows 16 rewrites at once). A child
 * forked during a rewrite removes none of its parent's. Call it
 * only on the way out: a rewrite that goes on afterwards may fail.
 * Async-signal-safe: it allocates nothing, takes no lock and calls only
 * getpid() and unlinkat().
 */
void ProfileRemoveReplacements(void);

#ifdef __cplusplus
}
#endif

#endif /* QUARNEL_PROFILE_PROFILE_H */
