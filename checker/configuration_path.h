// Where the command finds its configuration file.
#ifndef QUARNEL_CHECKER_CONFIGURATION_PATH_H
#define QUARNEL_CHECKER_CONFIGURATION_PATH_H

#include <string>

// The value of ETC followed by "\orvane.ini", copied unchanged and never cut
// (set-but-empty ETC counts as set), or "orvane.ini" when ETC is not set.
std::string ConfigurationPath();

#endif  // QUARNEL_CHECKER_CONFIGURATION_PATH_H
