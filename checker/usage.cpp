// WriteUsage. See usage.h.
#include "checker/usage.h"

#include <cstdio>

// Four pieces written one after the other. The third ends with a space after
// its line feed, so the last printed line starts with ten spaces: users'
// scripts may compare this text, so it stays exactly as it always was.
void WriteUsage() {
    std::fputs("         {BASE  |   }\n", stdout);
    std::fputs("QUARNEL  {NFS   |   } version\n", stdout);
    std::fputs("         {PROG  |   }\n ", stdout);
    std::fputs("         {NETBIOS   }\n", stdout);
}
