// The version test: does a recorded version satisfy a requested one?
#ifndef QUARNEL_CHECKER_VERSION_TEST_H
#define QUARNEL_CHECKER_VERSION_TEST_H

// The command's exit code for `requested` against `recorded`: 0 when the test
// passes, 1 when it fails.
//
// Equal texts pass. Texts of different lengths fail. Otherwise every position
// is tested, dots and the inside of numbers included: the test fails as soon
// as the leading-integer value of `requested` from that position is greater
// than that of `recorded` from the same position.
int VersionTest(const char* requested, const char* recorded);

#endif  // QUARNEL_CHECKER_VERSION_TEST_H
