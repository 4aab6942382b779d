#pragma once
// Screen modes, the 640x480 frame buffer of colour indices, the palette, the colours and
// the graphics state that every drawing service shares.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct TextState;

constexpr int frame_width = 640;
constexpr int frame_height = 480;

// An allocator whose value-initialisation leaves the memory as it is, so that a vector
// can be sized without writing (and so making resident) every element.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct DevicePoint {
    int16_t x;
    int16_t y;
};

// One byte per pixel, row-major. The changed rectangle since the display last took it
// is kept so that a window backend uploads only what changed.
struct FrameBuffer {
    uint8_t pixels[frame_width * frame_height];
    int16_t dirty_x0, dirty_y0, dirty_x1, dirty_y1;  // empty when dirty_x0 > dirty_x1
};

struct ClipWindow {
    int16_t x_min, x_max, y_min, y_max;
};

// Turtle rotation coefficients; all zero means no rotation.
struct TurtleAngle {
    float cos_theta;
    float neg_sin_times_aspect;
    float sin_div_aspect;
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
    ClipWindow clip_window = {0, 639, 0, 479};
    DevicePoint view_origin = {0, 0};
    uint16_t line_style = 0xFFFF;
    float aspect = 1.0f;
    uint8_t turtle_scale = 0;
    TurtleAngle turtle_angle = {0.0f, 0.0f, 0.0f};
    uint8_t turtle_fraction_x = 128;
    uint8_t turtle_fraction_y = 128;
    FrameBuffer frame = {};
    // Slots for the region fill's span queue, kept from one fill to the next so that a
    // fill each frame does not fault in fresh memory (the queue itself is per call).
    // They are left uninitialised: a small fill touches only the few pages it uses.
    std::vector<uint64_t, UninitialisedAllocator<uint64_t>> fill_span_slots;
};

// A fresh screen as the program finds it: mode 0, text colours.
void init_screen(ScreenState& screen);

// Frame-buffer primitives; no clipping, callers pass coordinates inside the buffer.
inline void mark_dirty(FrameBuffer& fb, int x0, int x1, int y0, int y1) {
    if (x0 < fb.dirty_x0) fb.dirty_x0 = int16_t(x0);
    if (x1 > fb.dirty_x1) fb.dirty_x1 = int16_t(x1);
    if (y0 < fb.dirty_y0) fb.dirty_y0 = int16_t(y0);
    if (y1 > fb.dirty_y1) fb.dirty_y1 = int16_t(y1);
}
inline void set_pixel(ScreenState& s, int x, int y, uint8_t colour) {
    s.frame.pixels[y * frame_width + x] = colour;
    mark_dirty(s.frame, x, x, y, y);
}
inline uint8_t get_pixel(const ScreenState& s, int x, int y) { return s.frame.pixels[y * frame_width + x]; }
void fill_run(ScreenState& s, int x0, int x1, int y, uint8_t colour);
// The whole buffer changed (a clear or a scroll).
void mark_all_dirty(FrameBuffer& fb);
// Take and reset the changed rectangle; false when nothing changed.
bool take_dirty(FrameBuffer& fb, int& x0, int& y0, int& x1, int& y1);

// set_screen_mode(mode): the mode argument is absent when std::nullopt.
void set_screen_mode(ScreenState& screen, TextState& text, std::optional<int> mode);
void clear_screen(ScreenState& screen, TextState& text);
void set_drawing_colour(ScreenState& screen, int16_t colour);
void reset_view(ScreenState& screen);
void home_graphics_cursor(ScreenState& screen);

// Drawing services exist in mode 12 only.
void require_graphics_mode(const ScreenState& screen);

extern const uint8_t default_palette[16][3];

// 6-bit palette level to 8 bits: (v * 255 + 31) / 63.
inline uint8_t level_to_8bit(uint8_t v) { return uint8_t((v * 255 + 31) / 63); }
