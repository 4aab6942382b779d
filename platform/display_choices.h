#pragma once
// What a run may choose of its display, as plain C enums: the command line reads them
// (cli/options.h) and a display module is handed them in its request (platform/module_abi.h).
// Here, on their own, so that the options need nothing of the module boundary, and the
// boundary nothing of the options.

// The layers of a Wayland desktop (korvell-wayland.so): the picture as its wallpaper, or as
// an overlay above every window until the user is back.
enum class DesktopLayer { None, Wallpaper, Overlay };

// How the terminal view draws the picture (--terminal[=METHOD]); Auto: the best the
// terminal answers for.
enum class TerminalMethod { Auto, Kitty, Sixel, Iterm2, Blocks };
