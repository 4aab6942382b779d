#pragma once
// The terminal view's state: a record of its parts' records, shared by presenting
// (present.cpp) and the platform entries (terminal_view.cpp).
#include <cstdint>
#include <string>
#include <vector>

#include "core/rect.h"
#include "platform/module_abi.h"
#include "platform/terminal_view/block_renderer.h"
#include "platform/terminal_view/geometry.h"
#include "platform/terminal_view/kitty_graphics.h"
#include "platform/terminal_view/link_rate.h"
#include "platform/terminal_view/output_queue.h"
#include "platform/terminal_view/sixel_bands.h"
#include "platform/terminal_view/terminal_replies.h"

struct ScreenState;

// The picture: the last frame buffer shown, the part changed since the last present.
struct PictureState {
    const ScreenState* screen = nullptr;
    bool pending = false;
    bool full_redraw = true;
    long answers_lost_taken = 0;  // of the flow control's answers_lost
    Rect changed;
    uint8_t palette[16][3] = {};
    bool palette_known = false;
    std::vector<uint8_t> shown_pixels;  // the frame buffer as last sent
};

// KORVELL_STATS=1: what was sent.
struct ViewStats {
    bool wanted = false;
    double started = 0;
    long frames = 0, renders = 0, presents = 0;
    double encode_seconds = 0;
};

// How the picture is shown: exact pixels (kitty graphics, sixel, iTerm2's inline images) or
// character blocks.
enum class PictureMethod { Blocks, Sixel, Kitty, Iterm2 };

// The kitty graphics image on the terminal.
struct KittyPicture {
    KittyImage image;
    long failures_taken = 0;      // of the replies' kitty_failures
    bool frames_refused = false;  // edits failed: the image is sent whole each time
    int next_row = 0;             // where a present cut short by its budget goes on
};

struct TerminalView {
    HostServices host;  // the program's console and terminal
    PictureMethod method = PictureMethod::Blocks;
    std::string method_reason;  // why, for KORVELL_STATS=1
    bool ask_outside = false;   // inside tmux: the questions about pictures go to the terminal outside
    bool passthrough = false;   // inside tmux: graphics go to the terminal outside
    std::string restore;        // the way back, for a signal's restore too
    ColourMode colour_mode = ColourMode::Sixteen;
    bool active = false;   // the alternate screen is ours
    int question_fd = -1;  // the terminal, asked through when the keys are redirected

    Geometry geometry;
    ResizeWatch resizes;
    TerminalReplies replies;
    OutputQueue out;
    FlowControl flow;
    LinkRate link;
    PictureState picture;
    SixelPicture sixel_picture;
    KittyPicture kitty;
    BlockPicture blocks;
    ViewStats stats;
};
