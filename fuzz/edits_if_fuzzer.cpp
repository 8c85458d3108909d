// The conditional batch, WritePrivateProfileEditsIf. Its input, after the
// flags byte and the two size bytes (unused), holds a count byte (1 to 8
// edits), then for each edit its condition byte (taken modulo 4, so that a
// condition the interface does not know is reached too) and its section,
// key, value and expected value as four NUL-ended texts, each null when it
// is the one byte 0x01; whatever is left is the file. Whatever the file
// holds:
//   - a batch made (0) had every condition hold on the file as it was, by
//     the keyed read the conditions name, and leaves the file exactly as
//     WritePrivateProfileEdits leaves it for the same edits;
//   - an unmet batch (PROFILE_EDITS_UNMET) names, in `unmet`, the first
//     edit whose condition fails by that read, records no failure and
//     leaves the file byte for byte as it was;
//   - any other answer sets `unmet` to 0 and leaves the file as it was.
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

using namespace fuzz_support;

namespace {

// What a keyed read of the edit's key finds in the file `name`: the value,
// or nothing (no file, section, key or "=").
std::optional<std::string> KeyedValue(const ProfileEdit& edit, const char* name, std::size_t fileSize) {
    std::string value(fileSize + 1, '\0');
    const std::int32_t found =
        GetPrivateProfileValue(edit.section, edit.key, value.data(), static_cast<std::int32_t>(value.size()), name);
    if (found < 0) {
        return std::nullopt;
    }
    value.resize(static_cast<std::size_t>(found));
    return value;
}

// True when `edit`'s condition holds on the file `name` as it is.
bool Holds(const ProfileConditionalEdit& edit, const char* name, std::size_t fileSize) {
    if (edit.condition == PROFILE_IF_ALWAYS) {
        return true;
    }
    const std::optional<std::string> value = KeyedValue(edit.edit, name, fileSize);
    return edit.condition == PROFILE_IF_ABSENT ? !value : value && *value == edit.expected;
}

// The file's bytes, or nullopt when there is no file (nor any other entry).
std::optional<std::string> FileNow() {
    ProfileFile& file = ProfileFile::Get();
    const std::vector<std::string> entries = file.Entries();
    Require(entries.size() <= 1, "no temporary file stays behind");
    if (entries.empty()) {
        return std::nullopt;
    }
    bool present = false;
    return file.Read(entries.front(), &present);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const std::uint8_t flags = input.Byte();
    static_cast<void>(input.Word());
    const int count = input.Byte() % 8 + 1;
    std::vector<std::int32_t> conditions;
    std::vector<std::optional<std::string>> texts;
    for (int i = 0; i < count; ++i) {
        conditions.push_back(input.Byte() % 4);
        for (int j = 0; j < 4; ++j) {
            texts.push_back(NullableText(input));
        }
    }
    const std::string file = input.Rest();
    std::vector<ProfileConditionalEdit> edits;
    std::vector<ProfileEdit> plain;
    for (int i = 0; i < count; ++i) {
        const ProfileEdit edit{Pointer(texts[4 * i]), Pointer(texts[4 * i + 1]), Pointer(texts[4 * i + 2])};
        edits.push_back({edit, conditions[i], Pointer(texts[4 * i + 3])});
        plain.push_back(edit);
    }
    ProfileFile& profileFile = ProfileFile::Get();
    const bool present = (flags & kMissingFile) == 0;
    const char* const name = profileFile.Name(flags);
    const std::optional<std::string> original = present ? std::optional<std::string>(file) : std::nullopt;

    profileFile.Write(file, present);
    std::int32_t unmet = -7;
    const std::int32_t result = WritePrivateProfileEditsIf(edits.data(), count, name, &unmet);
    const bool failureRecorded = ProfileLastError() != nullptr;
    const std::optional<std::string> after = FileNow();

    if (result != 0) {
        Require(after == original, "a batch not made leaves the file as it was");
    }
    if (result != PROFILE_EDITS_UNMET) {
        Require(unmet == 0, "unmet is 0 for any answer but an unmet condition");
    }
    if (result != 0 && result != PROFILE_EDITS_UNMET) {
        return 0;  // a refusal or a failure: the file as it was is all there is to it
    }
    // The conditions, judged again by the keyed read on the file as it was.
    profileFile.Write(file, present);
    int firstFailing = 0;
    for (int i = 0; i < count && firstFailing == 0; ++i) {
        firstFailing = Holds(edits[i], name, file.size()) ? 0 : i + 1;
    }
    if (result == PROFILE_EDITS_UNMET) {
        Require(unmet == firstFailing && !failureRecorded,
                "an unmet batch names the first edit whose condition fails, and is no failure");
        return 0;
    }
    Require(firstFailing == 0, "a batch is made only when every condition holds");
    Require(WritePrivateProfileEdits(plain.data(), count, name) == 0, "the same edits without conditions are made");
    Require(FileNow() == after, "a batch made leaves the file as the same edits without conditions do");
    return 0;
}
