// ReadPrivateProfileSection: a section's keys and values, from one load of
// the file. See profile.h.
//
// Each line is taken as the keyed read takes it (ClassifyProfileLine), so
// that every entry is what GetPrivateProfileString gives for its key.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "profile/errors/report_profile_error.h"
#include "profile/image/profile_state.h"
#include "profile/profile.h"
#include "profile/reads/profile_reads.h"

using namespace profile;

namespace {

// The entries of the located section, with the room the caller gave.
class EntryList {
public:
    EntryList(char* buffer, std::size_t room) : buffer_(buffer), room_(room) {}

    // Adds "name=value" and its NUL while they and the closing NUL fit; the
    // list stops at the first entry that does not. Counts it either way.
    void Add(std::string_view name, std::string_view value) {
        const std::size_t length = name.size() + 1 + value.size();
        needed_ += length + 1;
        cut_ = cut_ || listed_ + length + 2 > room_;
        if (cut_) {
            return;
        }
        char* at = buffer_ + listed_;
        std::memcpy(at, name.data(), name.size());
        at[name.size()] = '=';
        std::memcpy(at + name.size() + 1, value.data(), value.size());
        listed_ += length + 1;
        buffer_[listed_ - 1] = '\0';
        buffer_[listed_] = '\0';
    }

    std::size_t needed() const { return needed_; }

private:
    char* buffer_;
    std::size_t room_;
    std::size_t needed_ = 0;
    std::size_t listed_ = 0;
    bool cut_ = false;
};

// The read after the entry steps: kFound with the bytes the whole list
// needs, kMissing for no such section, or kFailed after reporting. The
// load's and the list's allocations may throw std::bad_alloc.
ReadOutcome ReadSection(const char* section, char* buffer, std::size_t room, const char* fileName) {
    ProfileState state;
    if (LoadProfileImage(state, fileName) != ProfileResult::kDone) {
        return {ReadResult::kFailed};
    }
    state.located = LocateProfileEntry(state.image, section, nullptr);
    if (state.located.sectionStart == nullptr) {
        return {ReadResult::kMissing};
    }
    EntryList list(buffer, room);
    ForEachSectionEntry(state, section, [&](std::string_view name, std::string_view value) { list.Add(name, value); });
    return {ReadResult::kFound, list.needed()};
}

}  // namespace

extern "C" int16_t ReadPrivateProfileSection(const char* section, char* buffer, int16_t size, const char* fileName) {
    BeginProfileOperation();
    // A missing buffer is one of no bytes.
    const std::size_t room = buffer != nullptr && size > 0 ? static_cast<std::size_t>(size) : 0;
    if (room >= 1) {
        buffer[0] = '\0';
    }
    if (section == nullptr) {
        return -2;
    }
    const ReadOutcome read =
        RunProfileOperation(ReadOutcome{ReadResult::kFailed}, [&] { return ReadSection(section, buffer, room, fileName); });
    if (read.result != ReadResult::kFound) {
        // No section, or a failure: an empty list, whatever was listed.
        if (room >= 1) {
            buffer[0] = '\0';
        }
        return read.result == ReadResult::kMissing ? -2 : -1;
    }
    return static_cast<int16_t>(std::min<std::size_t>(read.count, INT16_MAX));
}
