// The C++ interface's writes (profile.hpp): the rewrite the C interface's
// writes make (RewriteProfileFile), of the file at the profile's host path
// as given, with the profile's writers' wait, judged by the same rules.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "profile/errors/report_profile_error.h"
#include "profile/profile.h"
#include "profile/profile.hpp"
#include "profile/rewrite/profile_rewrite.h"

namespace {

using namespace profile;

// An edit's strings, ended by NULs as the rewrite takes them.
struct HeldEdit {
    std::string section;
    std::optional<std::string> key;
    std::optional<std::string> value;
};

std::optional<std::string> Held(const std::optional<std::string_view>& text) {
    return text ? std::optional<std::string>(std::in_place, *text) : std::nullopt;
}

const char* Pointer(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

namespace quarnel {

EditRefusal JudgeEdit(const Edit& edit) noexcept { return JudgeProfileEdit(edit.section, edit.key, edit.value); }

void Profile::Set(std::string_view section, std::string_view key, std::string_view value) const {
    Apply({Edit::Set(section, key, value)});
}

void Profile::RemoveKey(std::string_view section, std::string_view key) const {
    Apply({Edit::RemoveKey(section, key)});
}

void Profile::RemoveSection(std::string_view section) const { Apply({Edit::RemoveSection(section)}); }

void Profile::Apply(std::span<const Edit> edits) const {
    BeginProfileOperation();
    if (text_) {
        throw ProfileError("a profile read from a text cannot be written",
                           std::make_error_code(std::errc::not_supported), path_);
    }
    std::vector<HeldEdit> held;
    held.reserve(edits.size());
    for (const Edit& edit : edits) {
        held.push_back(HeldEdit{std::string(edit.section), Held(edit.key), Held(edit.value)});
    }
    std::vector<ProfileEdit> rewrite;
    rewrite.reserve(edits.size());
    // Every edit is judged before the file is touched, so a refused one
    // leaves it as it was.
    for (std::size_t i = 0; i < edits.size(); ++i) {
        rewrite.push_back(ProfileEdit{held[i].section.c_str(), Pointer(held[i].key), Pointer(held[i].value)});
        if (const EditRefusal refusal = JudgeEdit(edits[i])) {
            ReportProfileError(refusal.message);
            throw ProfileEditRefused(refusal.message, path_, i);
        }
    }
    if (rewrite.empty()) {
        return;
    }
    const RewriteRequest request{path_.c_str(), true, static_cast<int>(wait_.count())};
    if (RewriteProfileFile(rewrite.data(), rewrite.size(), request) != 0) {
        ThrowProfileFailure(path_);
    }
}

}  // namespace quarnel
