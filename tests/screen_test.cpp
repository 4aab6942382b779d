// Screen modes, the clear, the drawing colour rule and the changed-rectangle bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

#include "core/failure.h"
#include "gfx/screen.h"
#include "tests/dirty_rect.h"
#include "text/screen_mode.h"
#include "text/text_output.h"

namespace {

// Turns a thrown ServiceFailure into its code, and a normal return into 0. Any other exception
// passes through and fails the test.
template <class F>
int failure_code(F f) {
    try {
        f();
    } catch (const ServiceFailure& e) {
        return e.code;
    }
    return 0;
}

// Graphics state that no mode switch of the program leaves like this.
void scribble(ScreenState& s) {
    // Every third row gets its row number modulo 16 as colour. The mode is left alone, so a test
    // picks the mode first and scribbles afterwards when it needs both.
    for (int y = 0; y < frame_height; y += 3) fill_run(s, 0, frame_width - 1, y, uint8_t(y % 16));
    s.palette[4][0] = 7;
    s.drawing_colour = 3;
    s.graphics_cursor = DevicePoint{-40, 700};
    s.clip_window = ClipWindow{10, 99, 20, 79};
    s.view_origin = DevicePoint{5, 6};
    s.line_style = 0x0F0F;
    s.aspect = 0.75f;
    s.turtle_scale = 9;
    s.turtle_angle = TurtleAngle{0.5f, -0.25f, 0.125f};
    s.turtle_fraction_x = 3;
    s.turtle_fraction_y = 250;
}

class ScreenTest : public ::testing::Test {
protected:
    // Runs before each test, so every case starts from a fresh screen and text state and none
    // depends on what another left behind.
    void SetUp() override {
        init_screen(*s);
        init_text(t);
    }
    std::unique_ptr<ScreenState> s = std::make_unique<ScreenState>();
    TextState t;
};

TEST_F(ScreenTest, BadModesFailAndChangeNothing) {
    // 256 and 0x10C have the low bytes 0 and 12, both valid modes, so they fail only if the whole
    // number is checked. This differs from the drawing colour, where just the low byte counts.
    const std::optional<int> bad[] = {std::nullopt, 256, -1, 1, 13, 0x10C};
    for (int start_mode : {0, 12}) {
        set_screen_mode(*s, t, start_mode);
        // Scribbling after the valid switch gives the fields values no reset would produce, so a
        // refused switch that had already reset something would differ from the copies taken
        // below.
        scribble(*s);
        t.row = 7;
        t.column = 9;
        const auto screen_before = std::make_unique<ScreenState>(*s);
        const TextState text_before = t;
        for (const std::optional<int>& mode : bad) {
            SCOPED_TRACE(mode ? std::to_string(*mode) : "no argument");
            EXPECT_EQ(failure_code([&] { set_screen_mode(*s, t, mode); }), IllegalFunctionCall);
            EXPECT_TRUE(*s == *screen_before);  // every field, through the records' own ==
            EXPECT_TRUE(t == text_before);
        }
    }
}

TEST_F(ScreenTest, ModeTwelveStartsBlankWithTheDefaults) {
    // Starting from scribbled state proves that the switch itself sets the defaults, not that they
    // were left over from init_screen.
    scribble(*s);
    t.row = 12;
    t.column = 40;
    set_screen_mode(*s, t, 12);
    EXPECT_EQ(s->mode, 12);
    EXPECT_EQ(s->text_columns, 80);
    EXPECT_EQ(s->text_rows, 30);
    EXPECT_EQ(s->pixel_width, 640);
    EXPECT_EQ(s->pixel_height, 480);
    EXPECT_EQ(s->max_colour, 15);
    EXPECT_EQ(s->foreground, 15);
    EXPECT_EQ(s->background, 0);
    EXPECT_EQ(s->drawing_colour, 15);
    EXPECT_EQ(std::memcmp(s->palette, default_palette, sizeof s->palette), 0);
    EXPECT_EQ(s->palette[6][0], 42);
    EXPECT_EQ(s->palette[6][1], 21);
    EXPECT_EQ(s->palette[6][2], 0);
    EXPECT_EQ(s->graphics_cursor.x, 320);
    EXPECT_EQ(s->graphics_cursor.y, 240);
    EXPECT_EQ(s->clip_window.x_min, 0);
    EXPECT_EQ(s->clip_window.x_max, 639);
    EXPECT_EQ(s->clip_window.y_min, 0);
    EXPECT_EQ(s->clip_window.y_max, 479);
    EXPECT_EQ(s->view_origin.x, 0);
    EXPECT_EQ(s->view_origin.y, 0);
    EXPECT_EQ(s->line_style, 0xFFFF);
    EXPECT_EQ(s->aspect, 1.0f);
    EXPECT_EQ(s->turtle_scale, 0);
    EXPECT_EQ(s->turtle_angle.cos_theta, 0.0f);
    EXPECT_EQ(s->turtle_angle.neg_sin_times_aspect, 0.0f);
    EXPECT_EQ(s->turtle_angle.sin_div_aspect, 0.0f);
    EXPECT_EQ(s->turtle_fraction_x, 128);
    EXPECT_EQ(s->turtle_fraction_y, 128);
    for (uint8_t p : s->frame.pixels) ASSERT_EQ(p, 0);
    EXPECT_EQ(t.row, 1);
    EXPECT_EQ(t.column, 1);
    // The text window stops one row short of the screen: 29 of 30 rows here, and 24 of 25 after
    // the return to mode 0.
    EXPECT_EQ(t.window_bottom, 29);

    // Back to the text screen: text colours, the graphics-only fields keep what they held.
    s->aspect = 0.5f;
    s->graphics_cursor = DevicePoint{1, 2};
    set_screen_mode(*s, t, 0);
    EXPECT_EQ(s->mode, 0);
    EXPECT_EQ(s->text_rows, 25);
    EXPECT_EQ(s->foreground, 7);
    EXPECT_EQ(s->drawing_colour, 7);
    EXPECT_EQ(s->pixel_width, 640);
    EXPECT_EQ(s->aspect, 0.5f);
    EXPECT_EQ(s->graphics_cursor.x, 1);
    // This is the value the switch to mode 12 stored, still there after the return to text.
    EXPECT_EQ(s->line_style, 0xFFFF);
    EXPECT_EQ(t.window_bottom, 24);
}

TEST_F(ScreenTest, ClearResetsPixelsAndCursorButNotPaletteOrAspect) {
    set_screen_mode(*s, t, 12);
    scribble(*s);
    s->view_origin = DevicePoint{0, 0};
    s->line_style = 0xFFFF;
    t.row = 30;
    t.column = 77;
    clear_screen(*s, t);
    for (uint8_t p : s->frame.pixels) ASSERT_EQ(p, 0);
    // The cursor goes to the centre of the clip window, which the clear keeps.
    EXPECT_EQ(s->graphics_cursor.x, 10 + 90 / 2);
    // Both edges belong to the window, so its height is 79 - 20 + 1 = 60 and the centre row is 20
    // + 30 = 50. The column works the same way: 10 + 45 = 55.
    EXPECT_EQ(s->graphics_cursor.y, 20 + 60 / 2);
    EXPECT_EQ(s->clip_window.x_max, 99);
    EXPECT_EQ(s->turtle_scale, 0);
    EXPECT_EQ(s->turtle_angle.cos_theta, 0.0f);
    EXPECT_EQ(s->turtle_angle.neg_sin_times_aspect, 0.0f);
    EXPECT_EQ(s->turtle_angle.sin_div_aspect, 0.0f);
    EXPECT_EQ(s->turtle_fraction_x, 128);
    EXPECT_EQ(s->turtle_fraction_y, 128);
    // The scribbled colour 3 goes back to the mode's foreground, while the palette entry and
    // aspect checked next keep their scribbled values.
    EXPECT_EQ(s->drawing_colour, 15);
    EXPECT_EQ(s->palette[4][0], 7);
    EXPECT_EQ(s->aspect, 0.75f);
    EXPECT_EQ(s->mode, 12);
    EXPECT_EQ(t.row, 1);
    EXPECT_EQ(t.column, 1);

    s->clip_window = ClipWindow{0, 639, 0, 479};
    s->graphics_cursor = DevicePoint{5, 5};
    clear_screen(*s, t);
    EXPECT_EQ(s->graphics_cursor.x, 320);
    EXPECT_EQ(s->graphics_cursor.y, 240);
}

TEST_F(ScreenTest, ClearOnTheTextScreenLeavesTheGraphicsState) {
    scribble(*s);
    // No mode has been set since SetUp, so this is the starting text screen. The copy includes the
    // scribbled pixels, which the clear must keep as well.
    const auto before = std::make_unique<ScreenState>(*s);
    t.cells[100] = TextCell{'A', 0x1E};
    t.row = 5;
    clear_screen(*s, t);
    EXPECT_TRUE(*s == *before);
    EXPECT_EQ(t.cells[100].code, ' ');
    EXPECT_EQ(t.row, 1);
    EXPECT_EQ(t.column, 1);
}

TEST_F(ScreenTest, DrawingColourTakesTheLowByteAndClampsToFifteen) {
    set_screen_mode(*s, t, 12);
    // The low byte is taken before the clamp: 256 becomes 0 while 255 becomes 15, and -246 has the
    // low byte 10, so it stays 10. Clamping first would turn 256 into 15 and -246 into 0.
    const int16_t cases[][2] = {{0, 0},   {7, 7},      {15, 15}, {16, 15},  {255, 15},
                                {256, 0}, {0x10A, 10}, {-1, 15}, {-256, 0}, {-246, 10}};
    for (const auto& c : cases) {
        set_drawing_colour(*s, c[0]);
        EXPECT_EQ(s->drawing_colour, c[1]) << c[0];
    }
}

TEST_F(ScreenTest, TakeDirtyReportsTheChangedRectangleOnce) {
    int x0, y0, x1, y1;
    // A freshly set up screen counts as wholly changed, so this first take returns the full frame
    // and empties the record for the steps below.
    ASSERT_TRUE(take_dirty(s->frame, x0, y0, x1, y1));
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(x1, 639);
    EXPECT_EQ(y1, 479);
    EXPECT_FALSE(take_dirty(s->frame, x0, y0, x1, y1));

    set_pixel(*s, 5, 7, 3);
    ASSERT_TRUE(take_dirty(s->frame, x0, y0, x1, y1));
    EXPECT_EQ(x0, 5);
    EXPECT_EQ(y0, 7);
    EXPECT_EQ(x1, 5);
    EXPECT_EQ(y1, 7);

    fill_run(*s, 30, 90, 200, 4);
    set_pixel(*s, 639, 479, 2);
    set_pixel(*s, 0, 464, 1);
    // Each edge comes from a different call: the top from the run at row 200, the left from the
    // pixel at column 0, the right and bottom from the last pixel of the frame.
    ASSERT_TRUE(take_dirty(s->frame, x0, y0, x1, y1));
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 200);
    EXPECT_EQ(x1, 639);
    EXPECT_EQ(y1, 479);
    EXPECT_EQ(s->frame.pixels[frame_width * frame_height - 1], 2);
    EXPECT_EQ(s->frame.pixels[464 * frame_width], 1);
    EXPECT_EQ(get_pixel(*s, 30, 200), 4);
    EXPECT_EQ(get_pixel(*s, 90, 200), 4);
    // Both ends of a run are filled, so column 90 has the colour and column 91 is the first one
    // left alone.
    EXPECT_EQ(get_pixel(*s, 91, 200), 0);
    EXPECT_FALSE(take_dirty(s->frame, x0, y0, x1, y1));

    set_screen_mode(*s, t, 12);
    // Taking the mode switch's change here means the full rectangle found after the clear can come
    // only from the clear.
    EXPECT_TRUE(take_dirty(s->frame, x0, y0, x1, y1));
    clear_screen(*s, t);
    ASSERT_TRUE(take_dirty(s->frame, x0, y0, x1, y1));
    EXPECT_EQ(x1 - x0, 639);
    EXPECT_EQ(y1 - y0, 479);
}

// Text cells far from the drawing stay parts of their own, neighbours joined; the rectangle
// taken is still the union of all.
TEST_F(ScreenTest, TakeDirtyKeepsTextCellsApartFromTheDrawing) {
    set_screen_mode(*s, t, 12);
    // Drops the full-frame change the mode switch left, which would otherwise swallow the separate
    // parts marked below.
    take_dirty(s->frame);
    fill_run(*s, 300, 340, 240, 4);
    for (int x : {616, 624, 632}) mark_cell_dirty(s->frame, x, x + 7, 464, 479);  // the countdown
    mark_cell_dirty(s->frame, 0, 7, 0, 15);                                       // the status
    const Rect all = take_dirty(s->frame);
    EXPECT_EQ(all, (Rect{0, 0, 639, 479}));
    // The drawing's rectangle comes first, then the text parts in the order they were marked. The
    // three cells at 616, 624 and 632 touch, so they join into one part from 616 to 639.
    ASSERT_EQ(s->frame.taken.count, 3);
    EXPECT_EQ(s->frame.taken.part[0], (Rect{300, 240, 340, 240}));
    EXPECT_EQ(s->frame.taken.part[1], (Rect{616, 464, 639, 479}));
    EXPECT_EQ(s->frame.taken.part[2], (Rect{0, 0, 7, 15}));

    // More scattered cells than places: the last place takes the rest.
    for (int x : {0, 200, 400}) mark_cell_dirty(s->frame, x, x + 7, 32, 47);
    take_dirty(s->frame);
    // With nothing drawn since the last take, the drawing uses no part and the cells start at
    // index 0. The third cell is merged into the second, giving 200 to 407 even though the columns
    // between them did not change.
    ASSERT_EQ(s->frame.taken.count, 2);
    EXPECT_EQ(s->frame.taken.part[0], (Rect{0, 32, 7, 47}));
    EXPECT_EQ(s->frame.taken.part[1], (Rect{200, 32, 407, 47}));
    EXPECT_TRUE(rect_empty(take_dirty(s->frame)));
    // An empty take also resets the list, so parts from the take before are not reported again.
    EXPECT_EQ(s->frame.taken.count, 0);
}

}  // namespace
