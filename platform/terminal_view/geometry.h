#pragma once
// The terminal's size (cells, and pixels per cell when known), where the picture sits in
// it, and the resizes SIGWINCH reports.
#include <signal.h>

#include "platform/terminal_view/terminal_replies.h"

struct Geometry {
    int columns = 80, rows = 24;
    int cell_width = 0, cell_height = 0;  // 0: unknown
    // Where the picture sits, in cells from 1.
    int picture_row = 1, picture_column = 1;
};

// The size the terminal on `fd` says it has; unchanged when it says nothing.
void read_window_size(Geometry& geometry, int fd);
// The cell size from the terminal's answers, where the window size did not give one.
void take_cell_size_from_replies(Geometry& geometry, const TerminalReplies& replies);
// The cell size from the text area's size in pixels, rounded down (the area may count a
// border); unchanged when that leaves less than a pixel.
void cell_size_from_area(Geometry& geometry, int area_width, int area_height);
bool known_cell_size(const Geometry& geometry);
// The whole sixel picture fits above the last row (the cell size known).
bool sixel_picture_fits(const Geometry& geometry);
// Sixel: places the picture, and answers how much of it fits (a multiple of 6 rows).
int place_sixel_picture(Geometry& geometry);
// Images of the terminal's own (kitty graphics, iTerm2): how many of the terminal's pixels
// one of the frame buffer's takes each way, the most that lets the whole picture fit above
// the last row, 4 at the most; 1 when it does not fit or the cell size is unknown.
int image_picture_scale(const Geometry& geometry);
// Places a picture of `width` x `height` of the terminal's pixels, centred to the pixel
// (`x_offset`, `y_offset` into its first cell) where it fits, else from the top left corner.
void place_image_picture(Geometry& geometry, int width, int height, int& x_offset, int& y_offset);
// Blocks: places a picture of `columns` x `rows` cells, as large as the terminal allows at
// the picture's proportions.
void place_block_picture(Geometry& geometry, int& columns, int& rows);

// SIGWINCH, from open to close.
struct ResizeWatch {
    struct sigaction previous;
};
void watch_resizes(ResizeWatch& watch);
void stop_watching_resizes(ResizeWatch& watch);
// Whether a resize came since the last call.
bool take_resize_signal();
