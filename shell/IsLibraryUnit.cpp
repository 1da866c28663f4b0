#include "shell/IsLibraryUnit.h"

#include "platform/RegionalFormats.h"

#include <clocale>
#include <sys/stat.h>

namespace IsLibraryUnit {

void initialize()
{
    // Whatever a driver writes (its logs hold passwords) is for this user's eyes only.
    ::umask(077);
    std::setlocale(LC_ALL, "");
    quelvane::takeStartupRegionalFormats();
}

} // namespace IsLibraryUnit
