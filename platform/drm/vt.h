#pragma once
// The Linux virtual console the picture is shown on: in graphics mode while the picture is
// up (the console's own text does not draw over it), and switched away from and back to by
// the kernel's protocol (VT_PROCESS): on the way out DRM master is dropped and the switch
// allowed at once, from the signal's handler; on the way back the switch is acknowledged
// there, and the view takes master again and redraws at its next call (take_vt_return).

// Takes the console on `fd`: graphics mode, switches by our signals. Remembers what to put
// back; false when the console refuses graphics mode.
bool take_virtual_console(int fd);
// Async-signal-safe: the console's text mode and automatic switching back, once.
void give_back_virtual_console_now();

// Whether the picture's console is switched away from now.
bool vt_switched_away();
// Whether the console was switched back to since the last call.
bool take_vt_return();
