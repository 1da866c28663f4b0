#pragma once

// The entry of the window's module, which the program loads from the modules folder beside it to
// run the monitor; it returns the program's exit status.
extern "C" {
using QuelvaneWindowMain = int (*)(int argc, char** argv);
}

namespace quelvane {
inline constexpr char WindowMainSymbol[] = "quelvane_window_main";
} // namespace quelvane
