// FILE on the host, through the C++ interface. See host_profile.h.
#include "ini/host_profile.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "ini/change_report.h"
#include "ini/exit_codes.h"
#include "ini/failure.h"

// "-" reads file descriptor 0 whole, under the name "standard input" for messages. A negative
// waitMilliseconds leaves the profile's own writer wait in place.
quarnel::Profile HostProfile(const char* file, const FileOptions& access) {
    quarnel::Profile profile =
        std::strcmp(file, "-") == 0 ? quarnel::Profile::ReadFrom(0, "standard input") : quarnel::Profile(file);
    if (access.waitMilliseconds >= 0) {
        profile.SetWriterWait(std::chrono::milliseconds(access.waitMilliseconds));
    }
    return profile;
}

// Flushing stdout first keeps lines already printed ahead of the message when both streams go to
// one place. Only a missing file is reported; a missing section or key stays silent.
int NotFound(const char* file, quarnel::Missing missing) {
    if (missing == quarnel::Missing::kFile) {
        std::fflush(stdout);
        std::fprintf(stderr, "quarnel-ini: %s: no such file\n", file);
        return kExitNoFile;
    }
    return kExitNotFound;
}

// A found but empty list prints nothing and still returns kExitDone; only a lookup that failed
// goes to NotFound.
int PrintNames(const char* file, const quarnel::Lookup<std::vector<std::string>>& names) {
    if (!names) {
        return NotFound(file, names.missing());
    }
    for (const std::string& name : *names) {
        std::printf("%s\n", name.c_str());
    }
    return kExitDone;
}

namespace {

// Says on standard error which condition did not hold.
void ReportUnmet(const char* file, const ProfileEdit& edit, const WriteOptions& options) {
    std::fflush(stdout);
    if (options.condition == quarnel::Condition::kValueIs) {
        std::fprintf(stderr, "quarnel-ini: %s: the value of %s is not \"%s\"; nothing was changed\n", file, edit.key,
                     options.expected);
    } else {
        std::fprintf(stderr, "quarnel-ini: %s: %s has a value; nothing was changed\n", file, edit.key);
    }
}

// An unconditional write goes straight through. Otherwise every edit gets the same condition and
// expected text, and any other result (0, N or -1) is passed back unchanged.
int32_t ApplyDosEdits(const char* file, const FileOptions& access, const ProfileEdit* edits, int32_t count) {
    const WriteOptions& options = access.write;
    if (options.condition == quarnel::Condition::kAlways) {
        return WritePrivateProfileEdits(edits, count, file);
    }
    std::vector<ProfileConditionalEdit> conditional;
    for (int32_t i = 0; i < count; ++i) {
        const bool ifValue = options.condition == quarnel::Condition::kValueIs;
        conditional.push_back(ProfileConditionalEdit{edits[i], ifValue ? PROFILE_IF_VALUE : PROFILE_IF_ABSENT,
                                                     options.expected});
    }
    int32_t unmet = 0;
    const int32_t result = WritePrivateProfileEditsIf(conditional.data(), count, file, &unmet);
    if (result == PROFILE_EDITS_UNMET) {
        // The library counts the failing edit from 1, so unmet 1 means edits[0].
        ReportUnmet(file, edits[unmet - 1], options);
        return kEditsUnmet;
    }
    return result;
}

}  // namespace

int32_t ApplyEdits(const char* file, const FileOptions& access, const ProfileEdit* edits, int32_t count,
                   bool* changed) {
    if (access.dosNames) {
        return ApplyDosEdits(file, access, edits, count);
    }
    const WriteOptions& options = access.write;
    // Null becomes nullopt, so a null key or value stays distinct from an empty string.
    const auto optionalText = [](const char* text) {
        return text != nullptr ? std::optional<std::string_view>(text) : std::nullopt;
    };
    std::vector<quarnel::Edit> changes;
    changes.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        quarnel::Edit change{edits[i].section, optionalText(edits[i].key), optionalText(edits[i].value)};
        change.condition = options.condition;
        change.expected = options.expected != nullptr ? options.expected : "";
        changes.push_back(change);
    }
    const quarnel::Profile profile = HostProfile(file, access);
    quarnel::Applied applied;
    try {
        // Apply is asked to keep the before and after text only when --diff or --json will print
        // it.
        applied = options.check ? profile.Check(changes) : profile.Apply(changes, options.diff || options.json);
    } catch (const quarnel::ProfileEditRefused& refused) {
        // index() counts from 0; adding 1 gives the header's "edit N", so index 0 returns 1 and 0
        // still means done.
        return static_cast<int32_t>(refused.index()) + 1;
    }
    // No diff is printed when a condition failed, since nothing was written.
    if (options.diff && !applied.unmet) {
        PrintUnifiedDiff(file, applied.before, applied.after);
    }
    if (options.json) {
        PrintChangeJson(file, edits, count, applied, options.check);
    }
    if (changed != nullptr) {
        *changed = applied.changed;
    }
    if (applied.unmet) {
        // Here applied.unmet counts from 0, unlike the --dos path.
        ReportUnmet(file, edits[*applied.unmet], options);
        return kEditsUnmet;
    }
    return 0;
}

// An unchanged file under --changed-exit still exits 0.
int EditsDone(const FileOptions& access, bool changed) {
    return access.write.changedExit && changed ? kExitChanged : kExitDone;
}
