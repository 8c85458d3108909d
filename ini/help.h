// The texts quarnel-ini prints for --help and --version.
#ifndef QUARNEL_INI_HELP_H
#define QUARNEL_INI_HELP_H

// Writes the help text on standard output.
void WriteHelp();

// Writes "quarnel-ini (QUARNEL) VERSION" on standard output.
void WriteVersion();

#endif  // QUARNEL_INI_HELP_H
