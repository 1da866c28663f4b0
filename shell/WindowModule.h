#pragma once

namespace quelvane {
struct RegionalFormats;
} // namespace quelvane

// The entry of the window's module, which the program loads from the modules folder beside it to
// run the monitor; it returns the program's exit status. The program's start-up state comes with
// the call: the module has its own copy of the core libraries, so nothing the program set in them
// is seen from the module.
extern "C" {
using QuelvaneWindowMain = int (*)(int argc, char** argv, const quelvane::RegionalFormats* formats);
}

namespace quelvane {
inline constexpr char WindowMainSymbol[] = "quelvane_window_main";
} // namespace quelvane
