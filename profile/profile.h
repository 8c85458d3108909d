/*
 * The profile library: reading and rewriting profile (INI) files.
 *
 * A profile is a text file of sections and keys:
 *
 *     [Version]
 *     NFS=2.1.0.0
 *
 * Many at once. Any number of threads and processes may call the library at
 * the same time, on one file or on several. A call keeps its working state
 * in its own thread and nothing from one call to the next.
 *
 *   - A reader takes no lock and never waits for a writer. It opens the
 *     file and reads that open file to its end, and a writer never changes
 *     a file in place: it renames a complete new file over it. A reader
 *     therefore sees the text from before a write or the text after it,
 *     whole: never a part, never a mix of the two.
 *   - Writers of one file take turns. WritePrivateProfileString holds the
 *     file's writers' lock from reading the file to putting the new text in
 *     its place, so of two writers, in one process or in two, the second
 *     starts from the text the first left and no change is lost. The lock
 *     is the host's advisory lock (flock) on the file, or on its directory
 *     while the file does not exist yet; a program that changes the file
 *     without this library does not take it.
 *   - A writer waits for that lock for 10 seconds at most, trying again
 *     after short pauses; then it returns 0 with "file is locked by another
 *     writer" (see ProfileLastError), and the file is as it was.
 *   - A crash or a kill never leaves a part of the file: it holds the old
 *     text until the rename and the new text after it. The lock ends with
 *     the process that held it and leaves no file behind. What a writer
 *     killed before its rename does leave is its temporary file, named "."
 *     NAME ".~" PID "-" N in the file's directory (with a long NAME cut);
 *     the next rewrite of that file removes it. A program ended by a signal
 *     can remove its own first: see ProfileRemoveReplacements.
 *   - SIGXFSZ. A write beyond the process's file-size limit (RLIMIT_FSIZE,
 *     "ulimit -f") raises SIGXFSZ, whose default action kills the process
 *     in the middle of the rewrite. A program that may run under such a
 *     limit should ignore the signal (signal(SIGXFSZ, SIG_IGN)): the
 *     rewrite then fails with 0 and "Error writeing to output file!", and
 *     the file is as it was, with no temporary file left.
 *   - A rewrite gives the file's name a new file. Its permission bits,
 *     owner and group, and extended attributes (access control lists,
 *     security labels) are carried over where the process may set them;
 *     other hard links to the old file keep the old text.
 *
 * Calling sequence. Each operation is complete in itself: it loads the whole
 * file, finds the section and key, does its work and releases everything
 * before it returns. Nothing is kept between calls, so a file changed by
 * another program is seen by the next call.
 *
 * File names. `fileName` is a DOS path ("C:\NET\orvane.ini") or a host path
 * ("/etc/app/orvane.ini"). A name without a directory is looked up in the
 * directory named by the environment variable ETC, or in the current
 * directory when ETC is not set. A name with no "." anywhere gets ".INI".
 * Names are matched without regard to the case of a-z.
 *
 * Matching. Section and key names are compared with a-z folded to A-Z; a key
 * matches any line that begins with it, and the first match wins.
 *
 * Errors. Nothing is ever printed and nothing is thrown, not even when
 * memory runs out. A missing file, section or key is not an error: the
 * caller's default applies. Other failures (a name the library refuses, no
 * memory, a file that exists but cannot be read) give each operation's
 * failure value, described below, and ProfileLastError names them.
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
 */
int16_t GetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                                char* buffer, int16_t size, const char* fileName);

/*
 * With a null `key`, GetPrivateProfileString lists the names of the keys in
 * `section` instead, in file order: each name (the line's text up to its first
 * "=", blanks kept) followed by a NUL, then two more NULs. Comment lines are
 * left out; the header line is not listed. Names are listed while they fit in
 * `size` bytes with their NULs, and the two closing NULs follow, so the caller
 * must grant `size` + 2 bytes. The result is the bytes the names and their
 * NULs occupy, without the closing two. When the file or the section is
 * missing, the buffer holds the default as an ordinary text instead.
 */

/*
 * Reads the value of `key` in `section` as a signed 16-bit integer: blanks,
 * one optional sign and the digits that follow, wrapping modulo 65536; 0 when
 * the value has no digits. Returns `defaultValue` when the file, section or
 * key is missing, when the key's line has no "=", and on any failure.
 */
int16_t GetPrivateProfileInt(const char* section, const char* key, int16_t defaultValue, const char* fileName);

/*
 * Sets `key` in `section` of the file to `value` by rewriting the whole file:
 *
 *   - a key already there keeps its line up to and including its "=" and
 *     the blanks after it; the rest of the line (a remark too) and any empty
 *     lines after it become `value` and a line end. A key line without "="
 *     gets "=" and `value` before its own line end;
 *   - a missing key is added as the section's last line, "   key = value";
 *   - a missing section is added at the end of the file, with the key;
 *   - a missing file is created, holding just the section and the key;
 *   - a null `value` removes the key's line, with the empty lines after it
 *     (a key on the section's header line: only the key's text). With
 *     nothing to remove nothing is written, and no file is created.
 *
 * Everything else is written back byte for byte, text after the file's last
 * line end included; reads leave that text out, but a rewrite sees it as the
 * file's last line, so a key or section standing there is changed, not added
 * again. Every line the library composes ends in CR LF. Names
 * are matched as GetPrivateProfileString matches them.
 *
 * Returns 1 on success, 0 on failure. Refused, with nothing written: a null
 * `section` or `key`; a `section`, `key` or `value` holding a CR or LF (it
 * would read back as other lines); a file name the library refuses; an
 * existing file without any write permission bit (read-only, even for the
 * superuser) or one the caller may not write; a file that exists but cannot
 * be read; a file whose writers' lock stays taken (see the top of this
 * header).
 *
 * The file is replaced atomically: the new text goes to a temporary file in
 * the same directory, is flushed to disk and renamed over the file. A reader
 * sees the old text or the new, never a part; after a failure reported by
 * the result (a full disk included) the file is exactly as it was and no
 * temporary file remains. A symbolic link stays a link, and the file it
 * names gets the new text. The rewritten file keeps its permission bits,
 * extended attributes, owner and group where the caller may set them; a
 * created file gets 0666 less the umask. The strings stay the caller's;
 * nothing is kept after the call.
 */
int16_t WritePrivateProfileString(const char* section, const char* key, const char* value,
                                  const char* fileName);

/*
 * The failure of the calling thread's last operation: the message of the
 * first failure that its last call of GetPrivateProfileString,
 * GetPrivateProfileInt or WritePrivateProfileString met (such as "can't open
 * output file"), as a text the library keeps; or a null pointer when that
 * call met none. Each of those calls clears it on entry, and no call in
 * another thread changes it. A missing file, section or key is no failure,
 * and neither is a write refused for its arguments (a null `section` or
 * `key`, a line end), although that returns 0.
 */
const char* ProfileLastError(void);

/*
 * Removes the temporary files of the rewrites in progress in this process,
 * for the handler of a signal that ends the process; the next rewrite of a
 * file removes any this could not (it knows 16 rewrites at once). Call it
 * only on the way out: a rewrite that goes on afterwards may fail.
 * Async-signal-safe: it allocates nothing, takes no lock and calls only
 * unlink().
 */
void ProfileRemoveReplacements(void);

#ifdef __cplusplus
}
#endif

#endif /* QUARNEL_PROFILE_PROFILE_H */
