// Where the command finds its configuration file.
#ifndef QUARNEL_CHECKER_CONFIGURATION_PATH_H
#define QUARNEL_CHECKER_CONFIGURATION_PATH_H

#include <string>

// The value of ETC followed by "\orvane.ini", copied unchanged and never cut,
// or "orvane.ini" when ETC is not set (an empty ETC is not set, as the DOS
// layer's environment lookup has it).
std::string ConfigurationPath();

#endif  // QUARNEL_CHECKER_CONFIGURATION_PATH_H
