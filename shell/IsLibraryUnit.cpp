#include "shell/IsLibraryUnit.h"

#include "platform/SystemCalls.h"

#include <clocale>

namespace IsLibraryUnit {

quelvane::RegionalFormats initialize()
{
    // Whatever a driver writes (its logs hold passwords) is for this user's eyes only.
    quelvane::keepCreatedFilesPrivate();
    std::setlocale(LC_ALL, "");
    return quelvane::RegionalFormats::fromProcessLocale();
}

} // namespace IsLibraryUnit
