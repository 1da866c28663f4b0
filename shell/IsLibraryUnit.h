#pragma once

#include "platform/RegionalFormats.h"

namespace IsLibraryUnit {

// The first code of the program, before the application object exists: keeps what the program
// writes private and takes the regional formats snapshot, which the caller owns for the run and
// hands to the check or to the window's module.
quelvane::RegionalFormats initialize();

} // namespace IsLibraryUnit
