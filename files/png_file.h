#pragma once
// Screenshots (--screenshot at the end, PrtSc in a window): the frame buffer as a PNG file,
// written through files/safe_output.h so that a failed write leaves the old file (or none)
// rather than a broken one.
#include <string>

struct ScreenState;

// The 640x480 frame buffer as an 8-bit palette-indexed PNG with the palette in force.
// false, with a message in `error`, when the file cannot be written.
bool write_png(const std::string& path, const ScreenState& screen, std::string& error);

// Rows y0..y1-1 of the frame buffer as a PNG like write_png's, appended to `out`; false when
// libpng fails (out of memory), with `out` as it was.
bool encode_png_rows(const ScreenState& screen, int y0, int y1, std::string& out);
