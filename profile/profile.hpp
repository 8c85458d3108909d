// The profile library's C++ interface: profiles named by host paths.
//
// The C interface (profile/profile.h) takes DOS names: a bare name is looked
// up through ETC, ".INI" is added to a name without a dot, a drive letter
// stands for a directory and names are matched without regard to case. This
// interface does none of that. A profile is named by a host path, used
// exactly as given, as open(2) would take it: relative to the current
// directory unless it begins with "/", "." and ":" ordinary bytes, the case
// of every letter significant.
//
//     #include <profile/profile.hpp>
//
//     quarnel::Profile app("/etc/app/app.ini");
//     std::int64_t port = app.Integer("Server", "Port").value_or(8080);
//     app.Set("Server", "Port", "8081");
//
// Everything else is the C interface's, on the same code: what a section,
// a key and a value are, how a line is found, the write's lock, atomic
// replacement and start-overs (see the top of profile.h, "Many at once"),
// and the bytes a write leaves. An existing file keeps its own line ends,
// byte order mark, end-of-file mark and spelling, byte for byte, exactly as
// WritePrivateProfileString and WritePrivateProfileEdits leave it, but for
// the spelling of the key lines it adds: each follows the file's own. A new
// key line is "KEY=VALUE" when the first key line (with "=") of its section
// is so spelled, the name from the line's first byte and the "=" right after
// it, and "   KEY = VALUE", as the C interface always writes it, when that
// line is spelled otherwise; in a section without one, the file's first key
// line decides, and a file without any (a missing file the write creates, an
// empty one) gets "KEY=VALUE" lines. A file without a line end of its own
// gets LF (the C interface: CR LF), as a Linux tool writes.
//
// Strings are taken as std::string_view and may hold any byte. A section,
// key or value holding a NUL names nothing a file can hold: a read finds
// nothing for it, and a write refuses it (ProfileEditRefused).
//
// Missing and failing. A read returns a Lookup: a std::optional holding what
// it found, or empty with the reason, Missing::kFile, kSection or kKey. A
// failure (a file that exists but cannot be read, no memory, a write that
// cannot be made) throws ProfileError, which carries the message, the
// system's reason and the path. Nothing else is thrown but std::bad_alloc.
// No exception ever crosses the C interface; these calls also set what
// ProfileLastError() reports for the calling thread, as the C calls do.
//
// Threads. A Profile is a name (or a text) and a wait: const calls on one
// object may run in any number of threads at once, each with its own
// working record; SetWriterWait must not run while another call on the same
// object does.
#ifndef QUARNEL_PROFILE_PROFILE_HPP
#define QUARNEL_PROFILE_PROFILE_HPP

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace quarnel {

// A failure of an operation: what() is the library's message (the C
// interface's ProfileLastError text, such as "can't open input file" or
// "file is locked by another process"), followed by ": " and the reason the
// library gives where no system error does (ProfileLastErrorReason, such as
// "the file was replaced again and again during the change"); reason() the
// system's error (std::system_category(), errno values), or an empty
// error_code when the system gave none (a lock that stayed taken, an integer
// that is not one); path() the profile's path as given, or its name for a
// text; hostPath() the host file the failed step used, where the system gave
// the reason: the path as given with its symbolic links followed where the
// library followed them (a write always does), so that a failed write
// behind a link names the file it touched; empty otherwise. hostPath() is
// what ProfileLastHostPath() gives after the same call.
class ProfileError : public std::runtime_error {
public:
    ProfileError(const std::string& message, std::error_code reason, std::string path, std::string hostPath = {});

    const std::error_code& reason() const noexcept { return reason_; }
    const std::string& path() const noexcept { return path_; }
    const std::string& hostPath() const noexcept { return hostPath_; }

private:
    std::error_code reason_;
    std::string path_;
    std::string hostPath_;
};

// An edit refused for its arguments, before the file is touched: the file is
// as it was. what() is "Invalid section name!", "Invalid key name!" or
// "Invalid value!" (JudgeEdit's message), reason() EINVAL; index() the refused edit's place in the batch,
// from 0 (0 for Set, RemoveKey and RemoveSection).
class ProfileEditRefused : public ProfileError {
public:
    ProfileEditRefused(const std::string& message, std::string path, std::size_t index);

    std::size_t index() const noexcept { return index_; }

private:
    std::size_t index_;
};

// What a read did not find, the first missing of the three.
enum class Missing {
    kNothing,  // the read found what it looked for
    kFile,     // no file at the path: nothing there (nor a directory on
               // the way to it); an entry that is no regular file (a
               // directory, a FIFO, a device) is a failure instead
    kSection,  // the file has no such section
    kKey,      // the section has no such key, or the key's line no "="
};

// A read's result: a std::optional of what was found, which tells, when
// empty, what was missing. As with any optional, keep it in a variable
// before looping over *it: the loop keeps no temporary alive.
template <typename T>
class Lookup : public std::optional<T> {
public:
    Lookup(T found) : std::optional<T>(std::move(found)) {}
    Lookup(Missing missing) : missing_(missing) {}

    // Missing::kNothing when the Lookup holds a value.
    Missing missing() const noexcept { return missing_; }

private:
    Missing missing_ = Missing::kNothing;
};

// One entry of a section: its key, as the file spells it without the blanks
// around it, and the value Value() reads for that key.
struct Entry {
    std::string key;
    std::string value;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// What must hold of an edit's key for its batch to be made, as the C
// interface's ProfileConditionalEdit says: Value(section, key) finds
// `expected` (kValueIs), or finds nothing (kAbsent). Judged on the text the
// write read under its writers' lock, before any edit of the batch.
enum class Condition { kAlways, kValueIs, kAbsent };

// One key line of a snapshot (Profile::Snapshot): its key as the file
// spells it without the blanks around it, and the value Value reads from
// that line; views into the text the snapshot holds.
struct EntryView {
    std::string_view key;
    std::string_view value;

    friend bool operator==(const EntryView&, const EntryView&) = default;
};

// One section of a snapshot: its name as its header spells it, and its key
// lines with "=" in file order, a key that stands twice there twice; views
// into the snapshot, valid while it lives.
struct SectionSnapshot {
    std::string_view name;
    std::span<const EntryView> entries;

    friend bool operator==(const SectionSnapshot& a, const SectionSnapshot& b) {
        return a.name == b.name && std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), b.entries.end());
    }
};

// The whole file at once (Profile::Snapshot): the file's text, held once,
// and its sections in file order, a range of SectionSnapshot whose names,
// keys and values are views into that text. Move-only, so that no view
// outlives the text it points into; moving it keeps every view valid.
class ProfileSnapshot {
public:
    using const_iterator = std::vector<SectionSnapshot>::const_iterator;

    ProfileSnapshot() = default;
    ProfileSnapshot(ProfileSnapshot&&) noexcept = default;
    ProfileSnapshot& operator=(ProfileSnapshot&&) noexcept = default;
    ProfileSnapshot(const ProfileSnapshot&) = delete;
    ProfileSnapshot& operator=(const ProfileSnapshot&) = delete;

    const_iterator begin() const noexcept { return sections_.begin(); }
    const_iterator end() const noexcept { return sections_.end(); }
    std::size_t size() const noexcept { return sections_.size(); }
    bool empty() const noexcept { return sections_.empty(); }
    const SectionSnapshot& operator[](std::size_t i) const noexcept { return sections_[i]; }
    const SectionSnapshot& front() const noexcept { return sections_.front(); }
    const SectionSnapshot& back() const noexcept { return sections_.back(); }

private:
    friend class Profile;

    std::unique_ptr<char[]> text_;
    std::vector<EntryView> entries_;
    std::vector<SectionSnapshot> sections_;
};

// What the checker (Profile::Findings) finds on a line, one kind a finding.
// The numbers are those of the C interface's PROFILE_FINDING_ constants.
enum class FindingKind {
    kUtf16ByteOrderMark = 1,  // the file begins with one: nothing else is checked
    kNulByte,                 // a NUL on the line: a read stops at it
    kBeforeFirstSection,      // a key (or other text) before the first header
    kNoEquals,                // a key line without "=": no read gives it a value
    kNoKeyName,               // a line beginning with "=": no read can name it
    kTextAfterHeader,         // text after a header's "]", other than a comment
    kUnclosedHeader,          // a "[" line without "]": no read finds it
    kDuplicateSection,        // a section's name again (a-z folded)
    kDuplicateKey,            // a key's name again in one section (a-z folded)
    kRefusedName,             // a section or key name, or a value, a write refuses
    kValueNotAsWritten,       // a value a read gives otherwise than it stands
};

// One finding of the checker: the line, from 1; its kind; and what is wrong,
// as quarnel-ini check prints it after "FILE:LINE: ".
struct Finding {
    std::size_t line = 0;
    FindingKind kind = FindingKind::kNulByte;
    std::string what;

    friend bool operator==(const Finding&, const Finding&) = default;
};

// One change of a batch (Profile::Apply), named as the C interface's
// ProfileEdit names it: a key and a value set a key; a key alone removes the
// key's line; neither removes the section. A condition needs the key. The
// strings stay the caller's and must live until Apply returns.
struct Edit {
    std::string_view section;
    std::optional<std::string_view> key;
    std::optional<std::string_view> value;
    Condition condition = Condition::kAlways;
    std::string_view expected = {};

    static Edit Set(std::string_view section, std::string_view key, std::string_view value) {
        return Edit{section, key, value};
    }
    static Edit RemoveKey(std::string_view section, std::string_view key) { return Edit{section, key, std::nullopt}; }
    static Edit RemoveSection(std::string_view section) { return Edit{section, std::nullopt, std::nullopt}; }

    // This edit, made only when the key's value is still `old`
    // (compare-and-set), or only when the key has no value.
    Edit IfValue(std::string_view old) const {
        Edit conditional = *this;
        conditional.condition = Condition::kValueIs;
        conditional.expected = old;
        return conditional;
    }
    Edit IfAbsent() const {
        Edit conditional = *this;
        conditional.condition = Condition::kAbsent;
        return conditional;
    }
};

// What a batch did (Apply) or would do (Check).
struct Applied {
    // The edits change the file's bytes. Edits that leave every byte as it
    // is write nothing: the file keeps its inode and its times.
    bool changed = false;
    // The first edit (from 0) whose condition did not hold: nothing was
    // written. Empty when every one held.
    std::optional<std::size_t> unmet;
    // Check (and Apply asked to keep them) only: the file's bytes as the
    // write read them, and those the edits make (equal when unchanged; empty
    // for a missing file; `after` empty when a condition did not hold).
    std::string before;
    std::string after;
};

// The argument of an edit that a write refuses it for.
enum class EditArgument { kNone, kSection, kKey, kValue };

// Whether a file can carry an edit as given, and if not, which argument is
// at fault and why: the one rule every write of the library judges edits
// by (WritePrivateProfileString's, plus a NUL anywhere), for a caller that
// checks its input before it writes. The texts are the library's own and
// live for ever.
struct EditRefusal {
    // kNone when a file can carry the edit; every text is then null.
    EditArgument argument = EditArgument::kNone;
    // What a refused write reports: "Invalid section name!", "Invalid key
    // name!" or "Invalid value!" (ProfileEditRefused's what()).
    const char* message = nullptr;
    // What is wrong with the argument, to follow its name in a message:
    // "is empty", "holds a line end", "begins with a blank", and so on.
    const char* why = nullptr;

    explicit operator bool() const noexcept { return argument != EditArgument::kNone; }
};

// Judges `edit` by that rule: its section first, then its key, then its
// value, each for the first thing wrong with it (an empty name, then a line
// end, then a NUL, then the rest). A key with no value is a removal, and no
// key and no value remove the section; a value with no key is refused as
// the key's ("is missing").
EditRefusal JudgeEdit(const Edit& edit) noexcept;

// The writers' wait a Profile starts with: 10 seconds, as for the C interface.
inline constexpr std::chrono::milliseconds kDefaultWriterWait{10000};

// The most a Profile::ReadFrom takes by default: 64 MiB.
inline constexpr std::size_t kDefaultTextLimit = std::size_t{64} << 20;

// A whole integer as Profile::Integer reads one: blanks (space, TAB) around
// it, one optional sign, decimal digits, in the range of std::int64_t. Empty
// for any other text: no digits, anything after them, a number outside that
// range (never wrapped nor clamped).
std::optional<std::int64_t> ParseWholeInteger(std::string_view text);

// What a line of profile text is, as every read takes it (the README's
// "As read"), for callers that read such text of their own.
enum class LineKind {
    kBlank,    // nothing but whitespace
    kComment,  // its first byte other than whitespace is ";" or "#"
    kHeader,   // ... is "[": a section's header, which ends the section before
    kKey,      // a key's line, with or without "="
    kOther,    // text no read can name: an empty key's name ("=" first) or one holding a NUL
};

// The parts of a line a read looks at; the views point into the classified
// text.
struct Line {
    LineKind kind = LineKind::kBlank;
    // A header's name, up to its first "]" (none without one); a key's, up
    // to its "=" or its text's end (the first CR), without the blanks before.
    std::string_view name;
    // A header: whether it has its "]", and what follows that from its first
    // byte other than whitespace (empty, a comment, or text no read sees).
    bool closed = false;
    std::string_view rest;
    // A key: whether it has an "=" before its text's end, and its value as
    // a read gives it (after the "=" and the bytes up to 32 after it, up to
    // the text's end or a NUL).
    bool hasEquals = false;
    std::string_view value;
};

// Classifies `text` as one line: it ends at its first LF, if any.
Line ClassifyLine(std::string_view text) noexcept;

// A profile: a host path, or a text read once (ReadFrom, FromText), and the
// writers' wait for its writes. Copying copies the name (and the text).
class Profile {
public:
    // The file at `path`, used exactly as given. Throws ProfileError
    // ("Invalid INI filename!", with EINVAL) for an empty path or one holding
    // a NUL. Nothing is opened until a call reads or writes.
    explicit Profile(std::string_view path);

    // A profile whose text is `text`, read as a file holding it would be;
    // `name` stands for its path in errors. Its writes throw ProfileError
    // (ENOTSUP): there is no file to write.
    static Profile FromText(std::string text, std::string name = "-");

    // The profile read from the open descriptor `fd` to its end (a pipe,
    // standard input, a file), at most `limit` bytes: more is a ProfileError
    // ("the input is longer than the limit", EFBIG), and a failed read one
    // with the system's reason; `name` stands for its path. The descriptor
    // stays open and the caller's. Then as FromText.
    static Profile ReadFrom(int fd, std::string name = "-", std::size_t limit = kDefaultTextLimit);

    // The path as given, or the name of a text.
    const std::string& path() const noexcept { return path_; }

    // How long a write may wait for the writers' lock another holds, its
    // start-overs included, before it throws "file is locked by another
    // process": kDefaultWriterWait unless set. Negative waits count as zero
    // (one try); waits past about 24 days are cut to that.
    void SetWriterWait(std::chrono::milliseconds wait) noexcept;
    std::chrono::milliseconds WriterWait() const noexcept { return wait_; }

    // --- Reads. Each takes the file as it is at the call, from one load. ---

    // The value of `key` in `section`: the text after the key's "=" and the
    // blanks after it, to the end of its line (as GetPrivateProfileValue
    // reads it), of any length. An empty value is found.
    Lookup<std::string> Value(std::string_view section, std::string_view key) const;

    // What Value(section, key) gives for each of `keys` (a section and a
    // key each), in their order, from one load and one pass over the text:
    // the cost of one read, not one for each key.
    std::vector<Lookup<std::string>> ValuesOf(std::span<const std::pair<std::string_view, std::string_view>> keys) const;

    // The value read as a whole integer (ParseWholeInteger). A value that is
    // not one throws ProfileError with the message
    // `the value of KEY is not an integer: "VALUE"` (EINVAL, or ERANGE when
    // it is one outside the range of std::int64_t). GetPrivateProfileInt's
    // 16-bit wrapping reading is the C interface's alone.
    Lookup<std::int64_t> Integer(std::string_view section, std::string_view key) const;

    // The names of the keys of `section`, in file order: each line's text up
    // to its first "=" (the whole line without one), without the blanks
    // around it, so each can be handed back to Value. Comment lines, blank
    // lines and lines whose name is empty are left out; a name that stands
    // twice is listed twice. Found, and empty, for a section without keys.
    Lookup<std::vector<std::string>> Keys(std::string_view section) const;

    // Every value of `key` in `section`, in file order: for each line of the
    // key that has "=", the value Value would read on that line (the first
    // is Value's, unless a line of the key without "=" stands before it,
    // which hides the key from Value). Missing::kKey when there is none.
    Lookup<std::vector<std::string>> Values(std::string_view section, std::string_view key) const;

    // The entries of `section` as ReadPrivateProfileSection gives them: each
    // key once, for its first line, with the value Value reads; lines
    // without "=" left out.
    Lookup<std::vector<Entry>> Section(std::string_view section) const;

    // The names of the file's sections as ListPrivateProfileSections gives
    // them, in file order, a name that stands twice listed twice. Found, and
    // empty, for a file without sections; Missing::kFile without a file.
    Lookup<std::vector<std::string>> Sections() const;

    // Every section a read can find by its name and every key line with "="
    // in it, in file order, from one load: a section or key that stands
    // twice is there twice (a keyed read gives the first section of a name
    // and the first line of a key). Lines before the first header, and the
    // lines of a header no read finds ("[" without "]", an empty name, one
    // holding a NUL), are in no section and left out; so are key lines
    // without "=", and lines whose key is empty or holds a NUL. A key on a
    // header's line, after its "]", is the section's first, as reads take
    // it. Found, and empty, for a file without sections; Missing::kFile
    // without a file. The names and values are views into the text the
    // snapshot holds: keep the snapshot while they are in use.
    Lookup<ProfileSnapshot> Snapshot() const;

    // The lines of the file, from one load, that a person likely meant
    // otherwise than reads take them, in file order (a line may have more
    // than one finding): see FindingKind. Found, and empty, for a clean
    // file; Missing::kFile without a file.
    Lookup<std::vector<Finding>> Findings() const;

    // --- Writes. Each is one rewrite of the file under its writers' lock. ---

    // Sets `key` in `section` to `value`, adding the key, the section or the
    // file where missing (WritePrivateProfileString).
    void Set(std::string_view section, std::string_view key, std::string_view value) const;

    // Removes the line of `key` in `section`; nothing is written (and no file
    // created) when there is none.
    void RemoveKey(std::string_view section, std::string_view key) const;

    // Removes the section `section`: its header, its lines, and every later
    // section of its name; nothing is written when there is none.
    void RemoveSection(std::string_view section) const;

    // Makes the edits in order in one rewrite (WritePrivateProfileEditsIf):
    // readers see all of them or none; the conditions are judged first, on
    // the text the write read under its lock, and one that does not hold
    // writes nothing (Applied::unmet). Every edit is judged first: a refused
    // one throws ProfileEditRefused ("Invalid condition!" too), with nothing
    // written.
    // With `keepTexts`, the result holds the text before and after, as
    // Check's does.
    Applied Apply(std::span<const Edit> edits, bool keepTexts = false) const;
    Applied Apply(std::initializer_list<Edit> edits) const {
        return Apply(std::span<const Edit>(edits.begin(), edits.size()));
    }

    // Apply's dry run: the same lock, read, conditions and edits, and
    // nothing written; the result holds the text before and after.
    Applied Check(std::span<const Edit> edits) const;
    Applied Check(std::initializer_list<Edit> edits) const {
        return Check(std::span<const Edit>(edits.begin(), edits.size()));
    }

private:
    Profile() = default;

    // Apply, or with `dryRun` Check.
    Applied Rewrite(std::span<const Edit> edits, bool dryRun, bool keepTexts) const;

    std::string path_;
    // The text of a profile made by FromText or ReadFrom; none for a file.
    std::optional<std::string> text_;
    std::chrono::milliseconds wait_ = kDefaultWriterWait;
};

}  // namespace quarnel

#endif  // QUARNEL_PROFILE_PROFILE_HPP
