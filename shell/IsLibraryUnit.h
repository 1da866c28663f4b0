#pragma once

namespace IsLibraryUnit {

// The first code of the program, before the application object exists: keeps what the program
// writes private and takes the regional formats snapshot.
void initialize();

} // namespace IsLibraryUnit
