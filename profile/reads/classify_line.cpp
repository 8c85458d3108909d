// quarnel::ClassifyLine: the scan layer's classifier of a line, for callers
// of the C++ interface. See profile.hpp.
#include "profile/profile.hpp"
#include "profile/scan/classify_profile_line.h"

namespace quarnel {

Line ClassifyLine(std::string_view text) noexcept {
    if (text.empty()) {
        return Line{};  // a blank line; an empty view may hold no text to point into
    }
    const profile::ProfileLine line = profile::ClassifyProfileLine(text.data(), text.data() + text.size());
    Line parts;
    parts.name = line.Name();
    switch (line.kind) {
        case profile::ProfileLineKind::kBlank:
            parts.kind = LineKind::kBlank;
            break;
        case profile::ProfileLineKind::kComment:
            parts.kind = LineKind::kComment;
            break;
        case profile::ProfileLineKind::kHeader:
            parts.kind = LineKind::kHeader;
            parts.closed = line.nameEnd != nullptr;
            if (parts.closed) {
                parts.rest = std::string_view(line.rest, static_cast<std::size_t>(line.lineEnd - line.rest));
            }
            break;
        case profile::ProfileLineKind::kKey:
        case profile::ProfileLineKind::kOther:
            parts.kind = line.kind == profile::ProfileLineKind::kKey ? LineKind::kKey : LineKind::kOther;
            parts.hasEquals = line.equals != nullptr;
            parts.value = line.ReadValue();
            break;
    }
    return parts;
}

}  // namespace quarnel
