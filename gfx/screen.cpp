/*
 * Sets up and resets the graphics state and records which parts of the frame buffer have changed.
 * Drawing grows `dirty` and text cells grow `dirty_cells`, until take_dirty hands over both and
 * empties them. A mode change runs in two steps: enter_screen_mode sets the fields and returns
 * whether the mode changed, and finish_screen_mode needs that answer to decide on the view reset.
 */
#include "gfx/screen.h"

#include <cstring>
#include <new>

#include "core/failure.h"

const uint8_t default_palette[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

void init_screen(ScreenState& s) {
    // Rebuilt in place: a temporary would put the whole frame buffer on the stack.
    s.~ScreenState();
    ::new (static_cast<void*>(&s)) ScreenState();
    std::memcpy(s.palette, default_palette, sizeof s.palette);
    mark_all_dirty(s.frame);
}

// Both ends are included: x0 = 3, x1 = 5 writes 3 bytes. Needs x0 <= x1, since a negative length
// would turn into a huge size_t.
void fill_run(ScreenState& s, int x0, int x1, int y, uint8_t colour) {
    std::memset(&s.frame.pixels[y * frame_width + x0], colour, size_t(x1 - x0 + 1));
    mark_dirty(s.frame, x0, x1, y, y);
}

namespace {

// Overlapping or touching, so that their union covers nothing that neither does.
bool adjoin(const Rect& a, int x0, int y0, int x1, int y1) {
    // Same rows with columns that meet, same columns with rows that meet, or wholly inside. With
    // equal rows, a part ending at x 15 takes one starting at 16, but not at 17.
    return (a.y0 == y0 && a.y1 == y1 && x0 <= a.x1 + 1 && a.x0 <= x1 + 1) ||
           (a.x0 == x0 && a.x1 == x1 && y0 <= a.y1 + 1 && a.y0 <= y1 + 1) ||
           (x0 >= a.x0 && x1 <= a.x1 && y0 >= a.y0 && y1 <= a.y1);
}

}  // namespace

void mark_cell_dirty(FrameBuffer& fb, int x0, int x1, int y0, int y1) {
    for (Rect& part : fb.dirty_cells) {
        if (rect_empty(part) || adjoin(part, x0, y0, x1, y1)) {
            unite(part, x0, y0, x1, y1);
            return;
        }
    }
    // With no slot to suit, the last one grows to the bounding box: it may cover unchanged pixels,
    // but no change is lost.
    unite(fb.dirty_cells[dirty_cell_parts - 1], x0, y0, x1, y1);
}

void mark_all_dirty(FrameBuffer& fb) {
    fb.dirty = Rect{0, 0, frame_width - 1, frame_height - 1};
    // The full rectangle covers every cell, so separate parts would only repeat it.
    for (Rect& part : fb.dirty_cells) part = Rect{};
}

Rect take_dirty(FrameBuffer& fb) {
    Rect r = fb.dirty;
    // Built from the drawing's rectangle before that is emptied below; the cell parts are then
    // appended.
    fb.taken = ChangedParts(fb.dirty);
    for (Rect& part : fb.dirty_cells) {
        if (rect_empty(part)) continue;
        unite(r, part);
        fb.taken.part[fb.taken.count++] = part;
        part = Rect{};
    }
    fb.dirty = Rect{};
    return r;
}

void require_graphics_mode(const ScreenState& s) {
    if (s.mode == 0) fail(IllegalFunctionCall);
}

void set_drawing_colour(ScreenState& s, int16_t colour) {
    // The low byte is taken first, then limited: 256 becomes 0, while -1 becomes 255 and then
    // max_colour.
    uint8_t c = uint8_t(uint16_t(colour) & 0xFF);
    s.drawing_colour = c > s.max_colour ? s.max_colour : c;
}

void home_graphics_cursor(ScreenState& s) {
    s.turtle_scale = 0;
    s.turtle_angle = TurtleAngle{0.0f, 0.0f, 0.0f};
    s.turtle_fraction_x = 128;
    s.turtle_fraction_y = 128;
    const ClipWindow& w = s.clip_window;
    // Centre of a window with both ends included: 0 to 639 gives 0 + 640 / 2 = 320.
    s.graphics_cursor.x = int16_t(w.x_min + (w.x_max - w.x_min + 1) / 2);
    s.graphics_cursor.y = int16_t(w.y_min + (w.y_max - w.y_min + 1) / 2);
}

void reset_view(ScreenState& s) {
    s.line_style = 0xFFFF;
    if (s.mode == 12) {
        s.view_origin = DevicePoint{0, 0};
        s.clip_window = ClipWindow{0, int16_t(s.pixel_width - 1), 0, int16_t(s.pixel_height - 1)};
        home_graphics_cursor(s);
        s.aspect = 256.0f / 256.0f;
    }
}

bool enter_screen_mode(ScreenState& s, int mode) {
    const bool changed = s.mode != mode;
    s.mode = uint8_t(mode);
    s.text_columns = 80;
    if (s.mode == 12) {
        s.text_rows = 30;
        s.pixel_width = frame_width;
        s.pixel_height = frame_height;
        s.foreground = 15;
    } else {
        s.text_rows = 25;
        s.foreground = 7;
    }
    s.max_colour = 15;
    s.background = 0;
    s.drawing_colour = s.foreground;
    if (changed && s.mode == 12) {
        std::memset(s.frame.pixels, 0, sizeof s.frame.pixels);
        mark_all_dirty(s.frame);
    }
    return changed;
}

void finish_screen_mode(ScreenState& s, bool changed) {
    if (changed) reset_view(s);
    // Both modes show the same sixteen colours.
    std::memcpy(s.palette, default_palette, sizeof s.palette);
}

void clear_graphics(ScreenState& s) {
    if (s.mode == 12) {
        // Text rows 1..29, then the whole clip window in the background colour, then row 30.
        std::memset(s.frame.pixels, 0, size_t(464 * frame_width));
        s.drawing_colour = s.background;
        const ClipWindow& w = s.clip_window;
        for (int y = w.y_min; y <= w.y_max; ++y) fill_run(s, w.x_min, w.x_max, y, s.drawing_colour);
        home_graphics_cursor(s);
        s.drawing_colour = s.foreground;
        // The last 16 lines are blanked after the window fill, so a window that reaches them
        // leaves no background colour there.
        std::memset(&s.frame.pixels[464 * frame_width], 0, size_t(16 * frame_width));
        mark_all_dirty(s.frame);
    }
}
