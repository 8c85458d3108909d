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

// The read after the entry steps: the bytes the whole list needs, -2 for no
// such section, -1 after reporting a failure. The load's and the list's
// allocations may throw std::bad_alloc.
long ReadSection(const char* section, char* buffer, std::size_t room, const char* fileName) {
    ProfileState state;
    if (LoadProfileImage(state, fileName) != 0) {
        return -1;
    }
    state.located = LocateProfileEntry(state.image, section, nullptr);
    if (state.located.sectionStart == nullptr) {
        return -2;
    }
    EntryList list(buffer, room);
    ForEachSectionEntry(state, section, [&](std::string_view name, std::string_view value) { list.Add(name, value); });
    return static_cast<long>(std::min<std::size_t>(list.needed(), INT16_MAX));
}

}  // namespace

std::string profile::FoldedProfileName(std::string_view name) {
    std::string folded(name);
    for (char& byte : folded) {
        byte = static_cast<char>(FoldProfileByte(static_cast<unsigned char>(byte)));
    }
    return folded;
}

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
    const long result = RunProfileOperation(-1L, [&] { return ReadSection(section, buffer, room, fileName); });
    if (result < 0 && room >= 1) {
        // No section, or a failure: an empty list, whatever was listed.
        buffer[0] = '\0';
    }
    return static_cast<int16_t>(result);
}
