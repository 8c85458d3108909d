// quarnel-ini check FILE. See commands.h.
//
// The library's checker (quarnel::Profile::Findings) reads the file once, as
// reads take it; this prints its findings, "FILE:LINE: WHAT" each, as
// compilers and linters print theirs, FILE as given.
#include <cstdio>
#include <string>
#include <vector>

#include "ini/commands.h"
#include "ini/exit_codes.h"
#include "ini/host_profile.h"

int RunCheck(const char* file, const FileOptions& access) {
    const quarnel::Lookup<std::vector<quarnel::Finding>> findings = HostProfile(file, access).Findings();
    if (!findings) {
        return NotFound(file, findings.missing());
    }
    std::string out;
    for (const quarnel::Finding& finding : *findings) {
        out.append(file).append(":").append(std::to_string(finding.line)).append(": ").append(finding.what).append("\n");
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    }
    return findings->empty() ? kExitDone : kExitNotFound;
}
