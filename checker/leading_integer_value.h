// The leading-integer value of a text, shared by the version checker and the
// profile library's integer read.
#ifndef QUARNEL_CHECKER_LEADING_INTEGER_VALUE_H
#define QUARNEL_CHECKER_LEADING_INTEGER_VALUE_H

#include <cstdint>

// The signed 16-bit value of the digits at the start of `text`: spaces and
// tabs skipped, one optional sign directly before the digits, wrapping modulo
// 65536; 0 when no digit follows. Reads no further than the first byte that
// ends the number, so `text` need not be NUL-terminated when a non-digit
// follows the digits.
std::int16_t LeadingIntegerValue(const char* text);

#endif  // QUARNEL_CHECKER_LEADING_INTEGER_VALUE_H
