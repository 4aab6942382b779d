#include "platform/terminal_view/present.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/screen.h"
#include "platform/system.h"
#include "platform/terminal_view/iterm2_image.h"
#include "platform/terminal_view/passthrough.h"

namespace {

// The frame buffer rows changed since the last present, and the columns.
struct Changed {
    int y0, y1;
    int x0 = 0, x1 = frame_width - 1;
};

// Blocks: a picture as large as the terminal allows at the picture's proportions.
void make_block_picture(TerminalView& v) {
    int columns = 0, rows = 0;
    place_block_picture(v.geometry, columns, rows);
    BlockPicture& b = v.blocks;
    close_block_renderer(b.renderer);
    open_block_renderer(b.renderer, columns, rows, b.symbol_tags, v.colour_mode);
    resize_cells(b.shown, columns, rows);
    resize_cells(b.next, columns, rows);
}

void take_resize(TerminalView& v) {
    if (!take_resize_signal()) return;
    const int columns = v.geometry.columns, rows = v.geometry.rows;
    read_window_size(v.geometry, v.out.fd);
    if (v.geometry.columns != columns || v.geometry.rows != rows) start_over(v);
}

// The bytes a present may take: the link's, and through tmux's passthrough little enough for
// tmux to pass on without its output backing up (it drops passed-through sequences then).
size_t budget_of(const TerminalView& v) {
    constexpr size_t passthrough_budget = 16384;
    const size_t budget = present_budget(v.link);
    return v.passthrough ? std::min(budget, passthrough_budget) : budget;
}

// An image sequence drawn at row, column of the screen. Through tmux the cursor is moved
// inside the passthrough too (tmux does not move the outer terminal's before passing a
// sequence on), and put back after, where tmux has it: the pane is taken to start at the
// outer terminal's top left corner, as a single pane does.
void append_placed(TerminalView& v, int row, int column, const std::string& image) {
    if (!v.passthrough) {
        append_cursor_position(v.out.pending, row, column);
        v.out.pending += image;
        return;
    }
    std::string placed =
        "\x1b"
        "7";
    append_cursor_position(placed, row, column);
    placed += image;
    placed +=
        "\x1b"
        "8";
    append_passed_through(v.out.pending, placed);
}

// Sends the changed bands from where the last present stopped, up to the budget; the
// rows not sent stay marked as changed. true when all went.
bool present_sixel(TerminalView& v, const ScreenState& s, Changed changed) {
    const Geometry& g = v.geometry;
    PictureState& p = v.picture;
    SixelPicture& sp = v.sixel_picture;
    std::vector<SixelBand> bands;
    auto unchanged = [&] {
        for (int y = std::max(changed.y0, 0); y <= std::min(changed.y1, sp.visible_height - 1); ++y)
            if (std::memcmp(p.shown_pixels.data() + y * frame_width, s.frame.pixels + y * frame_width, frame_width))
                return false;
        return true;
    };
    if (!p.full_redraw && !known_cell_size(g) && unchanged()) return true;
    if (p.full_redraw || !known_cell_size(g))
        bands.push_back(SixelBand{0, 0, frame_width, sp.visible_height});
    else
        bands = changed_sixel_bands(p.shown_pixels.data(), s.frame.pixels, changed.y0, changed.y1, g.cell_width,
                                    g.cell_height, sp.visible_height);
    const size_t budget = budget_of(v);
    if (budget != SIZE_MAX && known_cell_size(g)) {
        // Pieces of a whole number of cell rows and sixel rows, to stop between.
        int piece = g.cell_height;
        while (piece % 6 != 0) piece += g.cell_height;
        std::vector<SixelBand> pieces;
        for (const SixelBand& b : bands)
            for (int y = b.y0; y < b.y1; y += piece)
                pieces.push_back(SixelBand{b.x0, y, b.x1, std::min(b.y1, y + piece)});
        bands.swap(pieces);
    }
    size_t first = 0;
    while (first < bands.size() && bands[first].y0 < sp.next_row) ++first;
    if (first == bands.size()) first = 0;
    std::string& out = v.out.pending;
    const size_t begin = out.size();
    for (size_t k = 0; k < bands.size(); ++k) {
        const SixelBand& b = bands[(first + k) % bands.size()];
        if (out.size() - begin >= budget) {
            sp.next_row = b.y0;
            for (size_t j = k; j < bands.size(); ++j) {
                const SixelBand& left = bands[(first + j) % bands.size()];
                mark_changed(v, left.x0, left.y0, left.x1 - 1, left.y1 - 1);
            }
            return false;
        }
        std::string image;
        encode_sixel(s, b.x0, b.y0, b.x1, b.y1, image);
        append_placed(v, g.picture_row + (known_cell_size(g) ? b.y0 / g.cell_height : 0),
                      g.picture_column + (known_cell_size(g) ? b.x0 / g.cell_width : 0), image);
        for (int y = b.y0; y < b.y1; ++y)
            std::memcpy(p.shown_pixels.data() + y * frame_width + b.x0, s.frame.pixels + y * frame_width + b.x0,
                        size_t(b.x1 - b.x0));
    }
    sp.next_row = 0;
    return true;
}

// Whether rows y0..y1 of the frame buffer differ from what the terminal has.
bool rows_changed(const PictureState& p, const ScreenState& s, Changed changed) {
    for (int y = std::max(changed.y0, 0); y <= std::min(changed.y1, frame_height - 1); ++y)
        if (std::memcmp(p.shown_pixels.data() + y * frame_width, s.frame.pixels + y * frame_width, frame_width))
            return true;
    return false;
}

void take_as_shown(PictureState& p, const ScreenState& s, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        std::memcpy(p.shown_pixels.data() + y * frame_width + x0, s.frame.pixels + y * frame_width + x0,
                    size_t(x1 - x0));
}

// Kitty graphics: the image placed whole at first, then the changed rectangles written into
// it from where the last present stopped, up to the budget; those not sent stay marked as
// changed. A terminal that refuses the edits (one without animation frames) gets the image
// whole each time, which replaces the one before. true when all went.
bool present_kitty(TerminalView& v, const ScreenState& s, Changed changed) {
    KittyPicture& k = v.kitty;
    PictureState& p = v.picture;
    std::string& out = v.out.pending;
    if (v.replies.kitty_failures > k.failures_taken) {
        // What the terminal has is not known any more: all of it again. An image it does not
        // have (ENOENT: lost on the way, a passthrough dropped, evicted) is placed anew; a
        // refused edit means no animation frames, and the image goes whole from now on.
        k.failures_taken = v.replies.kitty_failures;
        if (std::strncmp(v.replies.kitty_message, "ENOENT", 6) != 0) k.frames_refused = true;
        p.full_redraw = true;
    }
    if (p.full_redraw || k.frames_refused) {
        if (!p.full_redraw && !rows_changed(p, s, changed)) return true;
        std::string image;
        if (p.full_redraw && !k.frames_refused) append_kitty_delete(image, k.image);
        k.next_row = 0;
        if (v.passthrough && !k.frames_refused) {
            // Through tmux, an image of colour 0 (a few hundred bytes), then the picture into
            // it as changes, within the budget tmux takes.
            append_kitty_command(image, k.image, KittyCommand::PlaceBlank, s,
                                 KittyRect{0, 0, frame_width, frame_height});
            append_placed(v, v.geometry.picture_row, v.geometry.picture_column, image);
            std::fill(p.shown_pixels.begin(), p.shown_pixels.end(), 0);
            changed = Changed{0, frame_height - 1};
        } else {
            append_kitty_command(image, k.image, KittyCommand::Place, s, KittyRect{0, 0, frame_width, frame_height});
            append_placed(v, v.geometry.picture_row, v.geometry.picture_column, image);
            take_as_shown(p, s, 0, 0, frame_width, frame_height);
            return true;
        }
    }
    // Parts of 60 rows: the budget of a slow line cuts between them.
    const std::vector<KittyRect> parts =
        changed_image_parts(p.shown_pixels.data(), s.frame.pixels, changed.y0, changed.y1, 60);
    if (parts.empty()) return true;
    const size_t budget = budget_of(v);
    size_t first = 0;
    while (first < parts.size() && parts[first].y0 < k.next_row) ++first;
    if (first == parts.size()) first = 0;
    const size_t begin = out.size();
    for (size_t n = 0; n < parts.size(); ++n) {
        const KittyRect& r = parts[(first + n) % parts.size()];
        if (out.size() - begin >= budget) {
            k.next_row = r.y0;
            for (size_t j = n; j < parts.size(); ++j) {
                const KittyRect& left = parts[(first + j) % parts.size()];
                mark_changed(v, left.x0, left.y0, left.x1 - 1, left.y1 - 1);
            }
            return false;
        }
        if (v.passthrough) {
            std::string edit;
            append_kitty_command(edit, k.image, KittyCommand::EditFrame, s, r);
            append_passed_through(out, edit);
        } else {
            append_kitty_command(out, k.image, KittyCommand::EditFrame, s, r);
        }
        take_as_shown(p, s, r.x0, r.y0, r.x1, r.y1);
    }
    k.next_row = 0;
    return true;
}

// iTerm2's inline images: the changed cell rows as one image of the picture's width, placed at
// the first of them (the whole picture where the cell size is not known).
bool present_iterm2(TerminalView& v, const ScreenState& s, Changed changed) {
    PictureState& p = v.picture;
    const Geometry& g = v.geometry;
    int y0 = 0, y1 = frame_height;
    if (!p.full_redraw) {
        if (!rows_changed(p, s, changed)) return true;
        if (known_cell_size(g)) {
            y0 = std::max(changed.y0, 0) / g.cell_height * g.cell_height;
            y1 = std::min(frame_height, (std::min(changed.y1, frame_height - 1) / g.cell_height + 1) * g.cell_height);
        }
    }
    std::string image;
    if (!append_iterm2_image(image, s, y0, y1, v.host)) return true;  // out of memory: the next present tries again
    append_placed(v, g.picture_row + (known_cell_size(g) ? y0 / g.cell_height : 0), g.picture_column, image);
    take_as_shown(p, s, 0, y0, frame_width, y1);
    return true;
}

// The changed cell rows made anew, and as many of the changed cells sent as the budget
// allows. true when all went.
bool present_blocks(TerminalView& v, const ScreenState& s, Changed rows_changed) {
    PictureState& p = v.picture;
    BlockPicture& b = v.blocks;
    render_changed_blocks(b.renderer, p.shown_pixels.data(), s,
                          Rect{rows_changed.x0, rows_changed.y0, rows_changed.x1, rows_changed.y1}, p.full_redraw,
                          b.next);
    // `next` now holds the whole picture as it should be, `shown` what the terminal has.
    if (p.full_redraw) std::fill(b.shown.characters.begin(), b.shown.characters.end(), 0);
    return write_cell_changes(b.shown, b.next, v.colour_mode, v.geometry.picture_row, v.geometry.picture_column,
                              v.out.pending, budget_of(v), b.next_row, b.renderer.rows_made.data());
}

void present(TerminalView& v) {
    PictureState& p = v.picture;
    const ScreenState& s = *p.screen;
    if (!p.palette_known || std::memcmp(p.palette, s.palette, sizeof p.palette) != 0) {
        std::memcpy(p.palette, s.palette, sizeof p.palette);
        p.palette_known = true;
        if (v.method == PictureMethod::Blocks) set_block_palette(v.blocks.renderer, s.palette);
        p.full_redraw = true;
    }
    if (v.flow.answers_lost > p.answers_lost_taken) {
        p.answers_lost_taken = v.flow.answers_lost;
        if (v.passthrough) p.full_redraw = true;
    }
    const size_t before = v.out.pending.size();
    ++v.stats.renders;
    const double t0 = monotonic_seconds();
    const Changed changed =
        rect_empty(p.changed) ? Changed{0, -1} : Changed{p.changed.y0, p.changed.y1, p.changed.x0, p.changed.x1};
    p.changed = Rect{};
    p.pending = false;
    bool all_sent = true;
    switch (v.method) {
    case PictureMethod::Sixel: all_sent = present_sixel(v, s, changed); break;
    case PictureMethod::Kitty: all_sent = present_kitty(v, s, changed); break;
    case PictureMethod::Iterm2: all_sent = present_iterm2(v, s, changed); break;
    case PictureMethod::Blocks: all_sent = present_blocks(v, s, changed); break;
    }
    if (!all_sent) p.pending = true;
    const double cost = monotonic_seconds() - t0;
    v.stats.encode_seconds += cost;
    v.flow.render_cost = v.stats.renders == 1 ? cost : 0.8 * v.flow.render_cost + 0.2 * cost;
    p.full_redraw = false;
    if (v.out.pending.size() == before) return;  // nothing the terminal does not have already
    ++v.stats.presents;
    v.flow.last_present = monotonic_seconds();
    start_present(v.link, v.out.pending.size() - before, v.flow.last_present);
    if (reads_terminal(v) && !v.flow.reports_off) {
        ask_for_status(v);  // its answer says the picture has arrived
        ++v.flow.reports_outstanding;
        v.flow.report_sent = v.flow.last_present;
    }
    flush_output(v);
}

}  // namespace

void mark_changed(TerminalView& v, int x0, int y0, int x1, int y1) {
    unite(v.picture.changed, x0, y0, x1, y1);
    v.picture.pending = true;
}

void start_over(TerminalView& v) {
    v.out.pending += "\x1b[0m";
    // Black as the blocks will say it.
    v.out.pending += "\x1b[";
    append_colour(v.out.pending, 48, v.colour_mode == ColourMode::Palette256 ? 16 : 0, v.colour_mode);
    v.out.pending += 'm';
    v.out.pending += "\x1b[2J";
    v.picture.full_redraw = true;
    v.picture.pending = v.picture.screen != nullptr;
    switch (v.method) {
    case PictureMethod::Sixel: v.sixel_picture.visible_height = place_sixel_picture(v.geometry); break;
    case PictureMethod::Kitty: {
        KittyImage& image = v.kitty.image;
        image.scale = image_picture_scale(v.geometry);
        place_image_picture(v.geometry, frame_width * image.scale, frame_height * image.scale, image.x_offset,
                            image.y_offset);
        v.kitty.next_row = 0;
        break;
    }
    case PictureMethod::Iterm2: {
        int x_offset, y_offset;  // cells only: the images start at the cursor's corner
        place_image_picture(v.geometry, frame_width, frame_height, x_offset, y_offset);
        break;
    }
    case PictureMethod::Blocks: make_block_picture(v); break;
    }
}

void ask_for_status(TerminalView& v) {
    append_sequence(v.out.pending, "\x1b[5n", v.passthrough && v.method != PictureMethod::Blocks);
}

void service(TerminalView& v) {
    take_resize(v);
    if (!v.out.pending.empty()) flush_output(v);
    if (v.picture.pending && v.picture.screen && present_allowed(v.flow, v.out, monotonic_seconds())) present(v);
}

void wait_for_events(TerminalView& v, double seconds) {
    struct pollfd fds[2];
    int n = 0;
    if (reads_terminal(v)) fds[n++] = {0, POLLIN, 0};
    if (output_waiting(v.out)) fds[n++] = {v.out.fd, POLLOUT, 0};
    seconds = flow_wait(v.flow, v.picture.pending && v.out.pending.empty(), seconds, monotonic_seconds());
    const int ms = std::max(1, int(seconds * 1000 + 0.5));
    int r = poll(fds, nfds_t(n), ms);
    if (r > 0 && n > 0 && fds[0].fd == 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_input(v);
    if (r > 0 && n > 0 && fds[n - 1].fd == v.out.fd && (fds[n - 1].revents & POLLOUT)) v.out.full_at = 0;
}

bool reads_terminal(const TerminalView& v) {
    return v.host.terminal_raw(v.host.console) && !v.host.terminal_gone(v.host.console);
}

void read_input(TerminalView& v) {
    if (!reads_terminal(v)) return;
    v.host.read_terminal_keys(v.host.console, &v.replies, [](void* replies, const uint8_t* bytes, size_t n) {
        scan_terminal_replies(*static_cast<TerminalReplies*>(replies), bytes, n);
    });
    if (take_status_reports(v.flow, v.replies.status_reports)) take_present_answer(v.link, monotonic_seconds());
}

void flush_output(TerminalView& v) {
    // The question about the picture is on its way only now.
    if (flush_queue(v.out) && v.flow.reports_outstanding > 0) v.flow.report_sent = monotonic_seconds();
}

void drain_output(TerminalView& v, double seconds) {
    if (drain_queue(v.out, seconds) && v.flow.reports_outstanding > 0) v.flow.report_sent = monotonic_seconds();
}
