// Variables for a POSIX shell's eval, the one rule of section --sh and
// dump --sh.
//
// Each value goes between single quotes, in which a POSIX shell takes every
// byte as it is; a quote inside the value ends the quoted text, stands
// escaped, and opens a new one ('\''). Values hold no line end. A name that
// is no shell name (a letter or "_", then letters, digits and "_") is left
// out rather than changed into a name the script does not expect.
#ifndef QUARNEL_INI_SHELL_NAMES_H
#define QUARNEL_INI_SHELL_NAMES_H

#include <string>
#include <string_view>

// True when `name` is a shell variable's name.
bool IsShellName(std::string_view name);

// NAME='VALUE' and a line end, VALUE quoted for a POSIX shell.
std::string ShellAssignment(std::string_view name, std::string_view value);

// Names on standard error the names `leftOut` holds (", " between them),
// when it holds any: "quarnel-ini: FILE: WHAT left out, not shell names:
// LEFTOUT".
void ReportLeftOut(const char* file, const char* what, const std::string& leftOut);

#endif  // QUARNEL_INI_SHELL_NAMES_H
