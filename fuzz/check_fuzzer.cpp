// The checker, CheckPrivateProfile. Whatever the file holds:
//   - a failed load answers -1 and visits nothing; otherwise the result is
//     the number of findings visited;
//   - a visit that answers nonzero is the last one (the size bytes choose
//     which, or none);
//   - the findings come in file order, each on a line the file has, of a
//     kind the interface names, with its words; a UTF-16 byte order mark is
//     the only finding when there is one;
//   - a whole check visits exactly the C++ findings of the same bytes, each
//     text up to a NUL of a name it quotes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "profile/profile.h"
#include "profile/profile.hpp"

using namespace fuzz_support;

namespace {

struct Visits {
    std::size_t stopAt = 0;  // the visit, from 1, that answers nonzero; 0 for none
    std::vector<quarnel::Finding> findings;
};

int Visit(std::int32_t line, int kind, const char* what, void* context) {
    auto& visits = *static_cast<Visits*>(context);
    Require(what != nullptr && *what != '\0', "every finding is told in words");
    Require(kind >= PROFILE_FINDING_UTF16_BYTE_ORDER_MARK && kind <= PROFILE_FINDING_VALUE_NOT_AS_WRITTEN,
            "every finding is of a kind the interface names");
    visits.findings.push_back({static_cast<std::size_t>(line), static_cast<quarnel::FindingKind>(kind), what});
    return visits.findings.size() == visits.stopAt ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ProfileCall call = OpenProfileCall(data, size);
    Visits visits;
    visits.stopAt = call.word % 8;
    const auto [result, loadFailed] = CallVisiting(
        call, [&] { return CheckPrivateProfile(&Visit, &visits, call.name()); }, [&] { return visits.findings.size(); });
    if (loadFailed) {
        return 0;
    }
    Require(result >= 0 && static_cast<std::size_t>(result) == visits.findings.size(),
            "the result counts the findings visited");
    const std::size_t lines = static_cast<std::size_t>(std::count(call.file.begin(), call.file.end(), '\n')) + 1;
    for (std::size_t i = 0; i < visits.findings.size(); ++i) {
        const std::size_t line = visits.findings[i].line;
        Require(line >= 1 && line <= lines, "every finding is on a line of the file");
        Require(i == 0 || visits.findings[i - 1].line <= line, "the findings come in file order");
        Require(visits.findings[i].kind != quarnel::FindingKind::kUtf16ByteOrderMark || visits.findings.size() == 1,
                "a UTF-16 byte order mark is the only finding");
    }
    if (visits.stopAt != 0 && visits.findings.size() >= visits.stopAt) {
        Require(visits.findings.size() == visits.stopAt, "a visit that answers nonzero is the last");
        return 0;
    }
    if (!call.present()) {
        Require(result == 0, "a missing file has no findings");
        return 0;
    }
    // A C text ends at its first NUL, which a name in a finding may hold.
    auto findings = quarnel::Profile::FromText(call.file).Findings();
    Require(findings.has_value(), "the C++ checker finds the text");
    for (quarnel::Finding& finding : *findings) {
        finding.what.resize(std::strlen(finding.what.c_str()));
    }
    Require(*findings == visits.findings, "the check visits the C++ findings, each text up to a NUL");
    return 0;
}
