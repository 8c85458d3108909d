// The command's usage text, its only output.
#ifndef QUARNEL_CHECKER_USAGE_H
#define QUARNEL_CHECKER_USAGE_H

// Writes the usage text to standard output, byte for byte.
void WriteUsage();

#endif  // QUARNEL_CHECKER_USAGE_H
