// What the fuzz targets share: reading the call's arguments out of the
// fuzzer's input, the profile file on disk, an injected load failure, a
// guarded caller's buffer, the reads a target checks a result against and
// the way a broken property is reported.
//
// Input layout of the profile targets (the batch and version targets have
// their own; the integer read has no third text):
//
//     flags  size-low  size-high  section NUL  key NUL  text NUL  file bytes
//
// `flags` chooses null pointers, the form of the file name and a failing
// load, the two size bytes give `size` (-4 to 400; the integer read takes
// them as its default, the rewrite as its failure), and the texts are cut at
// their NUL; whatever is left is the profile file. A short input simply ends
// early: the missing texts are empty and the file has no bytes.
#ifndef QUARNEL_FUZZ_FUZZ_SUPPORT_H
#define QUARNEL_FUZZ_FUZZ_SUPPORT_H

#include <errno.h>
#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_host_calls.h"
#include "profile/profile.h"

namespace fuzz_support {

// Reports a broken property and stops, so that libFuzzer keeps the input.
[[noreturn]] inline void Broken(const char* property) {
    std::fprintf(stderr, "broken property: %s\n", property);
    std::fflush(stderr);
    __builtin_trap();
}

inline void Require(bool holds, const char* property) {
    if (!holds) {
        Broken(property);
    }
}

// Replaces the host call `name` by `call`. A name the table does not have,
// or a function not of the entry's type, is a broken target.
template <typename Callable>
void SetHostCall(const char* name, Callable call) {
    Require(dos::DosSetHostCall(name, call) == 0, "the host call is replaced by name");
}

// Puts the host's own function back into every entry.
inline void RestoreHostCalls() {
    for (const char* name = dos::DosNextHostCall(nullptr); name != nullptr; name = dos::DosNextHostCall(name)) {
        static_cast<void>(dos::DosSetHostCall(name, nullptr));
    }
}

// Takes bytes from the front of the fuzzer's input.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}

    std::uint8_t Byte() { return at_ < end_ ? *at_++ : 0; }

    // Two bytes, low first.
    std::uint16_t Word() {
        const std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }

    // The bytes up to the next NUL (which is consumed), or to the end.
    std::string Text() {
        const std::uint8_t* nul = std::find(at_, end_, std::uint8_t{0});
        std::string text(at_, nul);
        at_ = (nul < end_) ? nul + 1 : end_;
        return text;
    }

    std::string Rest() {
        std::string rest(at_, end_);
        at_ = end_;
        return rest;
    }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

// A text of the batch targets' inputs: null when it is the one byte 0x01.
inline std::optional<std::string> NullableText(InputReader& input) {
    std::string text = input.Text();
    if (text == "\x01") {
        return std::nullopt;
    }
    return text;
}

inline const char* Pointer(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// Bits of the flags byte. Each target gives the texts its own meaning.
enum : std::uint8_t {
    kNullSection = 1 << 0,
    kNullKey = 1 << 1,
    kNullText = 1 << 2,     // the default, or the rewrite's value
    kNullBuffer = 1 << 3,
    kMissingFile = 1 << 4,  // the file is not on disk at all
    kNameForm = 3 << 5,     // two bits: which spelling of the file's name
    kLoadFails = 1 << 7,    // the host refuses the load (see LoadFault)
};

// `size` from -4 to 400: negative sizes, 0, the command's 12 and lengths
// past the typical line are all reached.
inline std::int16_t SizeFrom(std::uint16_t word) { return static_cast<std::int16_t>(word % 405 - 4); }

// The profile file, written through the real file system in a directory made
// once per process and removed when it ends. The library reaches it by one of
// four spellings, so that the path composition and the DOS layer's mapping
// are fuzzed along with the parser: a host path, a bare name found through
// ETC, a name without extension (".INI" is added and matched without regard
// to case) and a DOS drive path.
class ProfileFile {
public:
    // Never destroyed, so the clean-up at exit can still use it.
    static ProfileFile& Get() {
        static ProfileFile* const file = new ProfileFile;
        return *file;
    }

    const std::string& directory() const { return directory_; }
    const std::string& hostPath() const { return hostPath_; }

    // Puts `bytes` on disk as the file, or leaves no file when `present` is
    // false. Whatever an earlier run left in the directory goes first.
    void Write(const std::string& bytes, bool present) {
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
            ::unlink(entry.path().c_str());
        }
        if (!present) {
            return;
        }
        const int fd = ::open(hostPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        Require(fd >= 0, "the fuzz file can be created");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            Require(n > 0, "the fuzz file can be written");
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }

    // The names of the directory's entries. A file the library created
    // bears the spelling it was given ("P.INI" for "P"), not "p.ini".
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // The bytes of the file `name` in the directory; `present` tells whether
    // there is such a file at all.
    std::string Read(const std::string& name, bool* present) const {
        std::string bytes;
        const int fd = ::open((directory_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        *present = fd >= 0;
        if (fd < 0) {
            return bytes;
        }
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return bytes;
    }

    // The name handed to the library, in the spelling `flags` chooses.
    const char* Name(std::uint8_t flags) const {
        switch ((flags & kNameForm) >> 5) {
            case 0: return hostPath_.c_str();
            case 1: return "p.ini";
            case 2: return "P";
            default: return "q:\\P.Ini";
        }
    }

private:
    ProfileFile() {
        // In memory where the host offers it: every run writes the file.
        std::error_code error;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "quarnel-fuzz-XXXXXX").string();
        Require(::mkdtemp(pattern.data()) != nullptr, "a temporary directory can be made");
        directory_ = pattern;
        hostPath_ = directory_ + "/p.ini";
        ::setenv("ETC", directory_.c_str(), 1);
        ::setenv("QUARNEL_DRIVE_Q", directory_.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Get().directory_, ignored);
        });
    }

    std::string directory_;
    std::string hostPath_;
};

// For one call, the host refuses the image's memory or fails the file's
// read, so a read operation meets each of its load failures. Which of the
// two is taken from the size bytes' parity; with kLoadFails clear nothing
// fails.
class LoadFault {
public:
    LoadFault(std::uint8_t flags, std::uint16_t word) {
        hit_ = false;
        if ((flags & kLoadFails) == 0) {
            return;
        }
        if ((word & 1) != 0) {
            call_ = "malloc";
            SetHostCall(call_, [](std::size_t) -> void* {
                hit_ = true;
                return nullptr;
            });
        } else {
            call_ = "read";
            SetHostCall(call_, [](int, void*, std::size_t) -> ssize_t {
                hit_ = true;
                errno = EIO;
                return -1;
            });
        }
    }
    ~LoadFault() { static_cast<void>(dos::DosSetHostCall(call_, nullptr)); }
    LoadFault(const LoadFault&) = delete;
    LoadFault& operator=(const LoadFault&) = delete;

    // True when the load met the failure (an empty file is never read, a
    // missing one needs no memory).
    bool Failed() const { return hit_; }

private:
    static inline bool hit_ = false;
    const char* call_ = nullptr;  // the entry replaced, if any
};

// A caller's buffer that grants `granted` bytes, with guard bytes on both
// sides. The guards are poisoned for AddressSanitizer, so a stray access is
// caught where it happens, and checked for their fill afterwards as well.
class GuardedBuffer {
public:
    explicit GuardedBuffer(int granted)
        : granted_(static_cast<std::size_t>(std::max(granted, 0))), bytes_(granted_ + 2 * kGuard, kFill) {
        ASAN_POISON_MEMORY_REGION(bytes_.data(), kGuard);
        ASAN_POISON_MEMORY_REGION(data() + granted_, kGuard);
    }
    ~GuardedBuffer() { Unpoison(); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    char* data() { return bytes_.data() + kGuard; }
    std::size_t granted() const { return granted_; }

    // Fails the run when a byte outside the grant was written.
    void RequireGuardsIntact() {
        Unpoison();
        for (std::size_t i = 0; i < kGuard; ++i) {
            Require(bytes_[i] == kFill && bytes_[kGuard + granted_ + kGuard - 1 - i] == kFill,
                    "nothing is written outside the bytes the caller granted");
        }
    }

private:
    void Unpoison() { ASAN_UNPOISON_MEMORY_REGION(bytes_.data(), bytes_.size()); }

    static constexpr std::size_t kGuard = 32;
    static constexpr char kFill = '\x5a';
    std::size_t granted_;
    std::vector<char> bytes_;
};

// The arguments of one call as a profile target's input gives them (see the
// layout above), the file already on disk.
struct ProfileCall {
    std::uint8_t flags = 0;
    std::uint16_t word = 0;
    std::string section;
    std::string key;
    std::string text;  // the third text: a default or the value to write
    std::string file;

    const char* sectionArg() const { return (flags & kNullSection) != 0 ? nullptr : section.c_str(); }
    const char* keyArg() const { return (flags & kNullKey) != 0 ? nullptr : key.c_str(); }
    const char* textArg() const { return (flags & kNullText) != 0 ? nullptr : text.c_str(); }
    char* bufferArg(GuardedBuffer& buffer) const { return (flags & kNullBuffer) != 0 ? nullptr : buffer.data(); }
    std::int16_t bufferSize() const { return SizeFrom(word); }
    // True when the caller hands a buffer of at least one byte.
    bool grantsRoom() const { return (flags & kNullBuffer) == 0 && bufferSize() >= 1; }
    bool present() const { return (flags & kMissingFile) == 0; }
    const char* name() const { return ProfileFile::Get().Name(flags); }
};

// The opening of every profile target: reads the input's flags, size bytes
// and texts (`texts` of them: the integer read has no third) and puts the
// file on disk, or none when the flags say it is missing.
inline ProfileCall OpenProfileCall(const std::uint8_t* data, std::size_t size, int texts = 3) {
    InputReader input(data, size);
    ProfileCall call;
    call.flags = input.Byte();
    call.word = input.Word();
    call.section = input.Text();
    call.key = input.Text();
    if (texts >= 3) {
        call.text = input.Text();
    }
    call.file = input.Rest();
    ProfileFile::Get().Write(call.file, call.present());
    return call;
}

// Runs `operation` with the load failure `call`'s flags choose (see
// LoadFault); true when the load met it.
template <typename Operation>
bool UnderLoadFault(const ProfileCall& call, Operation operation) {
    const LoadFault fault(call.flags, call.word);
    operation();
    return fault.Failed();
}

// What a call that fills the caller's buffer answered, and whether its load
// met the injected failure.
struct BufferCall {
    std::int16_t result;
    bool loadFailed;
};

// Makes `operation`, a call handed the caller's buffer (`buffer`, or null
// when the flags say so), under the load failure the flags choose, then
// checks that nothing was written outside the buffer.
template <typename Operation>
BufferCall CallWithBuffer(const ProfileCall& call, GuardedBuffer& buffer, Operation operation) {
    std::int16_t result = 0;
    char* const bufferArg = call.bufferArg(buffer);
    const bool loadFailed = UnderLoadFault(call, [&] { result = operation(bufferArg); });
    buffer.RequireGuardsIntact();
    return {result, loadFailed};
}

// What a call that visits the profile answered (WalkPrivateProfile,
// CheckPrivateProfile: the visits' count, or -1), and whether its load met
// the injected failure.
struct VisitingCall {
    std::int32_t result;
    bool loadFailed;
};

// Makes `operation`, such a call, under the load failure the flags choose,
// and checks what a failed load answers: -1, with nothing visited (`visited`
// counts the visits) and the reason told.
template <typename Operation, typename Visited>
VisitingCall CallVisiting(const ProfileCall& call, Operation operation, Visited visited) {
    std::int32_t result = 0;
    const bool loadFailed = UnderLoadFault(call, [&] { result = operation(); });
    if (loadFailed) {
        Require(result == -1 && visited() == 0 && ProfileLastError() != nullptr,
                "a failed load answers -1, visits nothing and says why");
    }
    return {result, loadFailed};
}

// The bytes 9 to 13 and 32: what a line's leading whitespace is made of.
inline bool IsBlank(unsigned char byte) { return byte == 32 || (byte >= 9 && byte <= 13); }

// `text` with a-z as A-Z, as the library compares names.
inline std::string Folded(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return text;
}

// A key's name as a line holds it: without the whitespace in front, which
// no name begins with, nor the blanks (space, TAB) after, which may stand
// between a name and its "=".
inline std::string NameOf(std::string name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
    }
    const auto first =
        std::find_if(name.begin(), name.end(), [](char c) { return !IsBlank(static_cast<unsigned char>(c)); });
    return std::string(first, name.end());
}

// What a keyed read of `key` in `section` of the file `name` (of `fileSize`
// bytes) gives: the value, or "\n" (never part of a value) when it finds
// none. The buffer holds any value of the file whole.
inline std::string ReadKey(const char* section, const char* key, const char* name, std::size_t fileSize) {
    const auto bufferSize = static_cast<std::int16_t>(std::min<std::size_t>(fileSize + 2, 32767));
    std::string text(static_cast<std::size_t>(bufferSize), '\0');
    GetPrivateProfileString(section, key, "\n", text.data(), bufferSize, name);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The names of the key list of `section` in the file `name`, as listed.
inline std::vector<std::string> ListedNames(const std::string& section, const char* name) {
    std::vector<char> list(32767 + 2, '\0');
    const std::int16_t count = GetPrivateProfileString(section.c_str(), nullptr, nullptr, list.data(), 32767, name);
    std::vector<std::string> names;
    for (std::size_t at = 0; at < static_cast<std::size_t>(count);) {
        names.emplace_back(list.data() + at);
        at += names.back().size() + 1;
    }
    return names;
}

// True when `text` is a run of bytes from one line of `file` standing after
// an "=" on that line: where a value read from the file can come from.
inline bool IsValueTextOfFile(std::string_view text, std::string_view file) {
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        return false;
    }
    for (std::size_t at = file.find(text); at != std::string_view::npos; at = file.find(text, at + 1)) {
        const std::size_t lineStart = file.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t from = (lineStart == std::string_view::npos || at == 0) ? 0 : lineStart + 1;
        if (file.substr(from, at - from).find('=') != std::string_view::npos) {
            return true;
        }
        if (at >= file.size()) {
            break;
        }
    }
    return false;
}

}  // namespace fuzz_support

#endif  // QUARNEL_FUZZ_FUZZ_SUPPORT_H
