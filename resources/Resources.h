#pragma once

namespace quelvane {

// Registers the program's pictures (":/status/*", ":/glyphs/*", ":/icons/*"). The resources sit
// in a static library, so something must reference them or the linker drops them; calling this
// more than once is harmless. Under a GUI application it also finds the forms' face (see
// installFormFace).
void initResources();

// The forms are drawn in "MS Sans Serif". Where no scalable face of that name is installed, its
// TrueType successor or Tahoma, which share its widths, stand in for it (Tahoma also from the
// Wine fonts, when they are installed); with none of them the platform's fallback face is used.
void installFormFace();

} // namespace quelvane
