#include "platform/terminal_view/geometry.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gfx/screen.h"

#include <chafa.h>

namespace {

// Set by SIGWINCH, taken at the next show. A signal handler can reach nothing else.
volatile sig_atomic_t window_size_changed = 0;

void on_window_size_change(int) { window_size_changed = 1; }

// A cell larger than this is no font's: an answer that says so is not believed, and the
// size arithmetic (cells times pixels) stays far from overflowing.
constexpr int largest_cell = 1024;
// A block picture with cells finer than two pixels of the frame shows nothing more, and a
// terminal of 65535 x 65535 cells would want gigabytes for it.
constexpr int most_block_columns = frame_width / 2, most_block_rows = frame_height / 2;

// Images larger than 2560 x 1920 would cost more to make and send than a larger picture is
// worth (a full one is 15 MB of pixels before compression).
constexpr int largest_image_scale = 4;

}  // namespace

void read_window_size(Geometry& g, int fd) {
    struct winsize ws;
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return;
    g.columns = ws.ws_col;
    g.rows = ws.ws_row;
    cell_size_from_area(g, ws.ws_xpixel, ws.ws_ypixel);
}

void cell_size_from_area(Geometry& g, int area_width, int area_height) {
    // A text area in pixels often counts a border or padding too (xterm's 2 pixels on each
    // side): the cells are the whole part of it. One that gives no whole pixel says nothing.
    if (area_width <= 0 || area_height <= 0 || g.columns <= 0 || g.rows <= 0) return;
    const int width = area_width / g.columns, height = area_height / g.rows;
    if (width > 0 && height > 0 && width <= largest_cell && height <= largest_cell)
        g.cell_width = width, g.cell_height = height;
}

void take_cell_size_from_replies(Geometry& g, const TerminalReplies& r) {
    if (r.cell_width > 0 && r.cell_height > 0 && r.cell_width <= largest_cell && r.cell_height <= largest_cell) {
        g.cell_width = r.cell_width;
        g.cell_height = r.cell_height;
    } else {
        cell_size_from_area(g, r.area_width, r.area_height);
    }
}

bool known_cell_size(const Geometry& g) { return g.cell_width > 0 && g.cell_height > 0; }

bool sixel_picture_fits(const Geometry& g) {
    // 64 bits: a terminal's answers can be as large as it likes.
    return known_cell_size(g) && int64_t(g.columns) * g.cell_width >= frame_width &&
           int64_t(g.rows - 1) * g.cell_height >= frame_height;
}

// The picture centred when the terminal is larger, its top part when smaller, and never on
// the last row, whose filling would scroll the screen.
int place_sixel_picture(Geometry& g) {
    g.picture_row = 1, g.picture_column = 1;
    int visible_height = frame_height;
    if (!known_cell_size(g)) return visible_height;
    const int64_t usable_height = int64_t(g.rows - 1) * g.cell_height;
    if (usable_height >= frame_height)
        g.picture_row = 1 + int((usable_height - frame_height) / 2 / g.cell_height);
    else
        visible_height = std::max(6, int(usable_height - usable_height % 6));
    const int64_t width = int64_t(g.columns) * g.cell_width;
    if (width > frame_width) g.picture_column = 1 + int((width - frame_width) / 2 / g.cell_width);
    return visible_height;
}

int image_picture_scale(const Geometry& g) {
    if (!known_cell_size(g)) return 1;
    const int64_t width = int64_t(g.columns) * g.cell_width, height = int64_t(g.rows - 1) * g.cell_height;
    return int(std::clamp<int64_t>(std::min(width / frame_width, height / frame_height), 1, largest_image_scale));
}

void place_image_picture(Geometry& g, int width, int height, int& x_offset, int& y_offset) {
    g.picture_row = 1, g.picture_column = 1;
    x_offset = y_offset = 0;
    if (!known_cell_size(g)) return;
    const int64_t area_width = int64_t(g.columns) * g.cell_width, area_height = int64_t(g.rows - 1) * g.cell_height;
    if (area_width > width) {
        const int64_t left = (area_width - width) / 2;
        g.picture_column = 1 + int(left / g.cell_width);
        x_offset = int(left % g.cell_width);
    }
    if (area_height > height) {
        const int64_t top = (area_height - height) / 2;
        g.picture_row = 1 + int(top / g.cell_height);
        y_offset = int(top % g.cell_height);
    }
}

void place_block_picture(Geometry& g, int& columns, int& rows) {
    float font_ratio = known_cell_size(g) ? float(g.cell_width) / float(g.cell_height) : 0.5f;
    gint width = std::min(g.columns, most_block_columns), height = std::min(g.rows, most_block_rows);
    chafa_calc_canvas_geometry(frame_width, frame_height, &width, &height, font_ratio, TRUE, FALSE);
    columns = std::clamp(width, 1, std::min(g.columns, most_block_columns));
    rows = std::clamp(height, 1, std::min(g.rows, most_block_rows));
    g.picture_row = 1 + (g.rows - rows) / 2;
    g.picture_column = 1 + (g.columns - columns) / 2;
}

void watch_resizes(ResizeWatch& watch) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_window_size_change;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &watch.previous);
    window_size_changed = 0;
}

void stop_watching_resizes(ResizeWatch& watch) { sigaction(SIGWINCH, &watch.previous, nullptr); }

bool take_resize_signal() {
    if (!window_size_changed) return false;
    window_size_changed = 0;
    return true;
}
