#pragma once
// Screenshots (--screenshot at the end, PrtSc in a window): the frame buffer as a PNG file,
// written through files/safe_output.h so that a failed write leaves the old file (or none)
// rather than a broken one.
#include <string>

struct ScreenState;

// The 640x480 frame buffer as an 8-bit palette-indexed PNG with the palette in force.
// false, with a message in `error`, when the file cannot be written.
bool write_png(const std::string& path, const ScreenState& screen, std::string& error);
