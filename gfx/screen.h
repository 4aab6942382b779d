#pragma once
// Screen modes, the 640x480 frame buffer of colour indices, the palette, the colours and
// the graphics state that every drawing service shares.
#include <cstdint>

#include "core/rect.h"

constexpr int frame_width = 640;
constexpr int frame_height = 480;
// The frame's last column and row.
constexpr int frame_last_x = frame_width - 1;
constexpr int frame_last_y = frame_height - 1;

struct DevicePoint {
    int16_t x;
    int16_t y;
    bool operator==(const DevicePoint&) const = default;
};

constexpr int dirty_cell_parts = 2;

// One byte per pixel, row-major. What changed since the cycle last took it, so that a
// display sends only that: the drawing's rectangle, and apart from it the text cells (the
// countdown in one corner and the status in another would span the whole screen with the
// object between them). `taken` keeps the parts of the rectangle last taken, for a display
// that sends them one by one.
struct FrameBuffer {
    uint8_t pixels[frame_width * frame_height];
    Rect dirty;
    Rect dirty_cells[dirty_cell_parts];
    ChangedParts taken;  // at most 1 + dirty_cell_parts
    bool operator==(const FrameBuffer&) const = default;
};

struct ClipWindow {
    int16_t x_min, x_max, y_min, y_max;
    bool operator==(const ClipWindow&) const = default;
};

// Turtle rotation coefficients; all zero means no rotation.
struct TurtleAngle {
    float cos_theta;
    float neg_sin_times_aspect;
    float sin_div_aspect;
    bool operator==(const TurtleAngle&) const = default;
};

struct ScreenState {
    uint8_t mode = 0;
    uint8_t text_columns = 80;
    uint8_t text_rows = 25;
    int16_t pixel_width = 0;
    int16_t pixel_height = 0;
    uint8_t max_colour = 15;
    uint8_t foreground = 7;
    uint8_t background = 0;
    uint8_t palette[16][3] = {};  // 6-bit R, G, B
    uint8_t drawing_colour = 15;
    DevicePoint graphics_cursor = {0, 0};
    ClipWindow clip_window = {0, frame_last_x, 0, frame_last_y};
    DevicePoint view_origin = {0, 0};
    uint16_t line_style = 0xFFFF;
    float aspect = 1.0f;
    uint8_t turtle_scale = 0;
    TurtleAngle turtle_angle = {0.0f, 0.0f, 0.0f};
    uint8_t turtle_fraction_x = 128;
    uint8_t turtle_fraction_y = 128;
    FrameBuffer frame = {};
    bool operator==(const ScreenState&) const = default;
};

// A fresh screen as the program finds it: mode 0, text colours.
void init_screen(ScreenState& screen);

// Frame-buffer primitives; no clipping, callers pass coordinates inside the buffer.
inline void mark_dirty(FrameBuffer& fb, int x0, int x1, int y0, int y1) { unite(fb.dirty, x0, y0, x1, y1); }
inline void set_pixel(ScreenState& s, int x, int y, uint8_t colour) {
    s.frame.pixels[y * frame_width + x] = colour;
    mark_dirty(s.frame, x, x, y, y);
}
inline uint8_t get_pixel(const ScreenState& s, int x, int y) { return s.frame.pixels[y * frame_width + x]; }
void fill_run(ScreenState& s, int x0, int x1, int y, uint8_t colour);
// A text cell drawn: kept apart from the drawing's rectangle, joined to a neighbour.
void mark_cell_dirty(FrameBuffer& fb, int x0, int x1, int y0, int y1);
// The whole buffer changed (a clear or a scroll).
void mark_all_dirty(FrameBuffer& fb);
// Take and reset the changed rectangle (all its parts united; its parts in `fb.taken`);
// empty when nothing changed.
Rect take_dirty(FrameBuffer& fb);

// The graphics part of a mode change (the mode already checked): the screen's fields and,
// entering mode 12, a black frame buffer; true when the mode changed. The text screen's
// part and the rest follow in set_screen_mode (text/screen_mode.h).
bool enter_screen_mode(ScreenState& screen, int mode);
// The last steps of a mode change: the view reset when the mode changed, the palette.
void finish_screen_mode(ScreenState& screen, bool mode_changed);
// The graphics part of a clear: in mode 12, the frame buffer and the graphics cursor.
void clear_graphics(ScreenState& screen);
void set_drawing_colour(ScreenState& screen, int16_t colour);
void reset_view(ScreenState& screen);
void home_graphics_cursor(ScreenState& screen);

// Drawing services exist in mode 12 only.
void require_graphics_mode(const ScreenState& screen);

extern const uint8_t default_palette[16][3];
