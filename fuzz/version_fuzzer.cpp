// The command's version test on two texts, and LeadingIntegerValue under it.
// Input: the requested version, a NUL, the recorded version (cut at a
// further NUL). Each text is handed over in a block of exactly its own size,
// so AddressSanitizer sees any read past its NUL.
#include <cstring>
#include <memory>
#include <string>

#include "checker/version_test.h"
#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

using namespace fuzz_support;

namespace {

std::unique_ptr<char[]> ExactCopy(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const std::string requested = input.Text();
    const std::string recorded = input.Text();
    const auto requestedCopy = ExactCopy(requested);
    const auto recordedCopy = ExactCopy(recorded);
    const auto requestedAgain = ExactCopy(requested);

    const int result = VersionTest(requestedCopy.get(), recordedCopy.get());
    Require(result == 0 || result == 1, "the version test answers 0 or 1");
    if (requested.size() != recorded.size()) {
        Require(result == 1, "texts of different lengths fail");
    }
    Require(VersionTest(requestedCopy.get(), requestedAgain.get()) == 0, "equal texts pass");

    // In the profile image a value is not NUL-terminated: its line's CR ends
    // the number. A block of exactly the text and a CR must give the same
    // value as the NUL-terminated text, without reading past the CR.
    auto unterminated = std::make_unique<char[]>(requested.size() + 1);
    std::memcpy(unterminated.get(), requested.data(), requested.size());
    unterminated[requested.size()] = '\r';
    Require(LeadingIntegerValue(unterminated.get()) == LeadingIntegerValue(requestedCopy.get()),
            "a CR ends the leading integer as the NUL does");
    return 0;
}
