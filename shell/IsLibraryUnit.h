#pragma once

namespace IsLibraryUnit {

// The first code of the program, before the application object exists: takes the regional
// formats snapshot and makes the program end only by its exit command or by closing the main
// window, not when its last window is hidden into the tray.
void initialize();

} // namespace IsLibraryUnit
