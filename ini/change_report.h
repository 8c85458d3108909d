// What a write command's --diff and --json print: the change a rewrite made
// (or, with --check, would make), from the file's text before and after.
#ifndef QUARNEL_INI_CHANGE_REPORT_H
#define QUARNEL_INI_CHANGE_REPORT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "profile/profile.h"
#include "profile/profile.hpp"

// `text` as a JSON string, quotes included: '"', '\' and the control bytes
// escaped, valid UTF-8 as it stands, and each byte that is no part of valid
// UTF-8 taken as the Latin-1 character of its value (\u00XX), so that any
// file's bytes make valid JSON.
std::string JsonString(std::string_view text);

// Prints the change from `before` to `after` as a unified diff of FILE
// ("--- FILE", "+++ FILE", hunks with 3 lines of context), which patch(1)
// applies to the file as it was; nothing when the two are the same.
void PrintUnifiedDiff(const char* file, std::string_view before, std::string_view after);

// Prints one JSON object on one line: the file, whether the edits changed it
// ("changed"), whether they were only checked ("check"), whether their
// conditions held ("condition_met"), and for each edit its section, key, and
// the value a read gives before ("old") and after ("new"), null where none.
void PrintChangeJson(const char* file, const ProfileEdit* edits, int32_t count, const quarnel::Applied& applied,
                     bool checked);

#endif  // QUARNEL_INI_CHANGE_REPORT_H
