#pragma once

namespace quelvane {

// Registers the program's pictures (":/status/*", ":/glyphs/*", ":/icons/*"). The resources sit
// in a static library, so something must reference them or the linker drops them; calling this
// more than once is harmless.
void initResources();

} // namespace quelvane
