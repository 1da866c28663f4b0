#include "shell/IsLibraryUnit.h"

#include <clocale>
#include <sys/stat.h>

namespace IsLibraryUnit {

quelvane::RegionalFormats initialize()
{
    // Whatever a driver writes (its logs hold passwords) is for this user's eyes only.
    ::umask(077);
    std::setlocale(LC_ALL, "");
    return quelvane::RegionalFormats::fromProcessLocale();
}

} // namespace IsLibraryUnit
