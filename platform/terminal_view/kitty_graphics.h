#pragma once
// The kitty graphics protocol: the frame buffer's exact pixels as one image of the terminal's,
// sent whole at first and then as the rectangles that changed (its first frame edited in
// place), each as a PNG of 4 bits a pixel (zlib inside) cut into the chunks the protocol takes. Every
// command asks to be answered only when it fails (q=1): the picture is paced by CSI 5 n, and a
// failure is how a terminal without animation frames says so.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/screen.h"

// The question whether the terminal has the protocol: a 1 x 1 image under this id, which the
// terminal answers (ESC _ G i=31;OK ESC \, or an error) and does not keep.
inline constexpr uint32_t kitty_query_id = 31;
inline constexpr char kitty_query[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";

// A part of the frame buffer, in its pixels; x1 and y1 exclusive.
struct KittyRect {
    int x0, y0, x1, y1;
};

enum class KittyCommand {
    Place,       // the image (re)transmitted whole and placed at the cursor, which stays
    PlaceBlank,  // the same, all of it colour 0 of the palette
    EditFrame,   // the rectangle written into the image already placed
};

// The image on the terminal: each frame buffer pixel `scale` x `scale` of the terminal's,
// placed `x_offset`, `y_offset` pixels into the cursor's cell.
struct KittyImage {
    uint32_t id = 1;
    int scale = 1;
    int x_offset = 0, y_offset = 0;
};
// One command for `part` of the screen's frame buffer, appended to `out`. The data and the
// output are as large as `part` asks: the caller cuts a large change into parts.
void append_kitty_command(std::string& out, const KittyImage& image, KittyCommand command, const ScreenState& screen,
                          KittyRect part);
// The parts of `now` that differ from `shown` (both frame buffers' pixels) within rows
// y0..y1: a rectangle for each run of changed rows (runs a few rows apart joined), from the
// first column that changed to the last, at most `most_rows` high. None overlaps another.
std::vector<KittyRect> changed_image_parts(const uint8_t* shown, const uint8_t* now, int y0, int y1, int most_rows);

// The image and its data deleted.
void append_kitty_delete(std::string& out, const KittyImage& image);

// The largest data a chunk carries: 4096 bytes of base64.
inline constexpr size_t kitty_chunk_size = 4096;

// `n` bytes as base64 (with padding), appended to `out`.
void append_base64(std::string& out, const uint8_t* data, size_t n);
