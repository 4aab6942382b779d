#include "platform/terminal_view/terminal_view.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gfx/screen.h"
#include "platform/display_module.h"
#include "platform/display_platform.h"
#include "platform/stop_flag.h"
#include "platform/system.h"
#include "platform/terminal_view/passthrough.h"
#include "platform/terminal_view/present.h"
#include "platform/terminal_view/terminal_traits.h"

namespace {

// How long to wait for the terminal to say what it is, at the start; inside tmux, for the
// outer terminal's answers through the passthrough, which a terminal still starting (or a
// passthrough that is off) may keep longer.
constexpr int detect_timeout_ms = 500, passthrough_detect_timeout_ms = 1500;

// The way in, and the way back. CAN and ST end whatever sequence a signal may have cut
// short (a sixel image, a colour) before the rest is read.
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[?25l";
constexpr char restore_sequence[] = "\x18\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";

// --- The way in and the way back ---

void enter_view(TerminalView& v) {
    v.restore = restore_sequence;
    v.host.arm_screen_restore(1, v.restore.data(), v.restore.size());
    write_all(1, enter_sequence, sizeof enter_sequence - 1);
    v.active = true;
}

void leave_view(TerminalView& v) {
    if (!v.active) return;
    v.active = false;
    // A stop signal's end must not wait on a terminal that stopped reading: a moment for the
    // picture's last bytes, and no waiting for answers.
    const bool stopping = stop_signal_caught() != 0;
    drain_output(v, stopping ? 0.2 : 1.0);
    // Answers still on their way would land in the shell's input: wait for them a while,
    // longer for one known to come.
    const double deadline = monotonic_seconds() + (v.flow.reports_work && v.flow.reports_outstanding > 0 ? 2.0 : 0.5);
    while (!stopping && reads_terminal(v)) {
        const bool awaited = (v.flow.reports_outstanding > 0 && !v.flow.reports_off) || !v.replies.attributes_seen;
        const double left = deadline - monotonic_seconds();
        if (!awaited || left <= 0) break;
        wait_for_events(v, left);
    }
    if (v.host.screen_restore_armed()) {
        v.host.disarm_screen_restore();
        write_all(1, v.restore.data(), v.restore.size());
    }
}

bool inside_tmux() {
    const char* tmux = std::getenv("TMUX");
    return tmux && *tmux;
}

// The Linux console has no control strings of the kind: it would print the query.
bool term_is_linux() {
    const char* term = std::getenv("TERM");
    return term && std::strncmp(term, "linux", 5) == 0;
}

// The questions for the terminal: whether it has kitty graphics, its sizes in pixels, its
// name, whether it takes 24-bit colours, and its device attributes (sixel is attribute 4).
// Terminals answer in order and every one answers the attributes, so that answer comes last.
// Inside tmux, the questions about pictures go to the terminal outside through tmux's
// passthrough, and tmux answers the attributes of its own first; the outer terminal's come
// after, if the passthrough is on.
std::string terminal_questions(bool tmux) {
    std::string about_pictures = term_is_linux() ? "" : kitty_query;
    about_pictures += "\x1b[14t\x1b[16t\x1b[>q";
    if (!tmux) return about_pictures + direct_colour_questions + "\x1b[c";
    std::string questions;
    append_passed_through(questions, about_pictures + "\x1b[c");
    return questions + "\x1b[14t\x1b[16t" + direct_colour_questions + "\x1b[c";
}

// The attributes answers to wait for: tmux's and the outer terminal's inside tmux.
int attributes_awaited(const TerminalView& v) { return v.ask_outside ? 2 : 1; }
int detect_timeout(const TerminalView& v) { return v.ask_outside ? passthrough_detect_timeout_ms : detect_timeout_ms; }

// Asked with the keys: the answers come among them.
void ask_terminal(TerminalView& v) {
    const std::string questions = terminal_questions(v.ask_outside);
    write_all(1, questions.data(), questions.size());
    const double deadline = monotonic_seconds() + detect_timeout(v) / 1000.0;
    const int awaited = attributes_awaited(v);
    while (v.replies.attributes_count < awaited && !v.host.terminal_gone(v.host.console)) {
        const double left = deadline - monotonic_seconds();
        if (left <= 0) break;
        if (input_ready(0, int(left * 1000) + 1)) read_input(v);
    }
}

// The terminal standard output is on, to talk to; -1 when there is none.
int open_output_terminal() {
    struct stat tty, out;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && (fstat(fd, &tty) != 0 || fstat(1, &out) != 0 || tty.st_rdev != out.st_rdev)) {
        close(fd);
        fd = -1;
    }
    if (fd < 0)
        if (const char* name = ttyname(1)) fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return fd;
}

// Keys redirected: asked through the terminal itself, raw for as long as its answers take
// (it would echo them otherwise). Done before the alternate screen is entered, which the
// way back from raw would leave. The description stays open to the end of the process: the
// settings kept for a signal's restore (and a stop's resume) name it.
void ask_terminal_directly(TerminalView& v) {
    const int fd = open_output_terminal();
    if (fd < 0) return;
    TerminalState raw;
    if (!v.host.enter_raw_terminal(&raw, fd)) {
        close(fd);
        return;
    }
    v.question_fd = fd;
    const std::string questions = terminal_questions(v.ask_outside);
    write_all(fd, questions.data(), questions.size());
    const double deadline = monotonic_seconds() + detect_timeout(v) / 1000.0;
    const int awaited = attributes_awaited(v);
    while (v.replies.attributes_count < awaited) {
        const double left = deadline - monotonic_seconds();
        if (left <= 0 || !input_ready(fd, int(left * 1000) + 1)) break;
        uint8_t bytes[256];
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n <= 0) break;
        scan_terminal_replies(v.replies, bytes, size_t(n));
    }
    v.host.restore_terminal(&raw);
}

bool named_iterm2() {
    const char* program = std::getenv("TERM_PROGRAM");
    const char* terminal = std::getenv("LC_TERMINAL");
    return (program && std::strcmp(program, "iTerm.app") == 0) || (terminal && std::strcmp(terminal, "iTerm2") == 0);
}

// The method for what was asked for and what the terminal said, and why: kitty graphics,
// sixel, iTerm2's inline images, blocks, the first the terminal has where the whole
// picture fits (the blocks scale to any size; a terminal that says nothing of its pixels
// might be too small, and an image would scroll away or be cut).
void choose_method(TerminalView& v, TerminalMethod asked) {
    const TerminalReplies& r = v.replies;
    const bool tmux = inside_tmux();
    auto take = [&](PictureMethod method, std::string why) {
        v.method = method;
        v.method_reason = std::move(why);
        v.passthrough = tmux && method != PictureMethod::Blocks;
        // Through tmux the outer terminal answers within milliseconds, or never (see FlowControl).
        if (v.passthrough) v.flow.answer_timeout = 1.5;
    };
    switch (asked) {
    case TerminalMethod::Kitty: return take(PictureMethod::Kitty, "asked for (--terminal=kitty)");
    case TerminalMethod::Sixel: return take(PictureMethod::Sixel, "asked for (--terminal=sixel)");
    case TerminalMethod::Iterm2: return take(PictureMethod::Iterm2, "asked for (--terminal=iterm2)");
    case TerminalMethod::Blocks: return take(PictureMethod::Blocks, "asked for (--terminal=blocks)");
    case TerminalMethod::Auto: break;
    }
    // Inside tmux every answer about pictures is the outer terminal's, through the passthrough.
    const bool passed = r.kitty_answered || r.attributes_count >= 2 || r.terminal_version[0];
    if (tmux && !passed)
        return take(PictureMethod::Blocks,
                    "inside tmux, whose passthrough brought no answer from the terminal outside (tmux 3.3 and "
                    "later need `set -g allow-passthrough on`)");
    const std::string through = tmux ? " through tmux's passthrough" : "";
    const bool fits = sixel_picture_fits(v.geometry);
    std::string not_fitting;
    if (r.kitty_ok) {
        if (fits) return take(PictureMethod::Kitty, "the terminal answered the kitty graphics query" + through);
        not_fitting = "kitty graphics";
    }
    if (r.has_sixel) {
        if (fits) return take(PictureMethod::Sixel, "the terminal has sixel in its device attributes" + through);
        not_fitting += not_fitting.empty() ? "sixel" : " and sixel";
    }
    if (named_iterm2()) {
        if (fits) return take(PictureMethod::Iterm2, "TERM_PROGRAM or LC_TERMINAL names iTerm2" + through);
        not_fitting += not_fitting.empty() ? "iTerm2 images" : " and iTerm2 images";
    }
    if (!not_fitting.empty())
        return take(PictureMethod::Blocks, "the terminal has " + not_fitting + ", but " +
                                               (known_cell_size(v.geometry) ? "the whole picture does not fit in it"
                                                                            : "it does not say its size in pixels"));
    std::string why = "the terminal answered no question about pictures";
    if (r.kitty_answered) why = std::string("the terminal refused the kitty graphics query (") + r.kitty_message + ")";
    take(PictureMethod::Blocks, why);
}

const char* method_name(PictureMethod method) {
    switch (method) {
    case PictureMethod::Kitty: return "kitty";
    case PictureMethod::Sixel: return "sixel";
    case PictureMethod::Iterm2: return "iterm2";
    case PictureMethod::Blocks: break;
    }
    return "blocks";
}

void report_stats(const TerminalView& v) {
    const ViewStats& st = v.stats;
    double seconds = monotonic_seconds() - st.started;
    if (seconds <= 0) seconds = 1e-9;
    char text[400];
    std::snprintf(text, sizeof text,
                  "%s (%dx%d cells of %dx%d pixels), %ld frames, %ld pictures made in %.2f ms each, "
                  "%ld sent in %.1f s (%.1f/s, %.0f bytes each), paced by %s (%.0f bytes/s, %.3f s round trip, %ld "
                  "answers overdue)",
                  method_name(v.method), v.geometry.columns, v.geometry.rows, v.geometry.cell_width,
                  v.geometry.cell_height, st.frames, st.renders,
                  st.renders ? st.encode_seconds * 1000 / double(st.renders) : 0.0, st.presents, seconds,
                  double(st.presents) / seconds, st.presents ? double(v.out.bytes_sent) / double(st.presents) : 0.0,
                  v.flow.reports_work && !v.flow.reports_off ? "the terminal's answers" : "its output queue",
                  v.link.bytes_per_second, v.link.round_trip, v.flow.answers_lost);
    write_message(text);
    std::string why = std::string(method_name(v.method)) + " chosen: " + v.method_reason;
    if (v.replies.terminal_version[0])
        why += std::string(" (the terminal says it is ") + v.replies.terminal_version + ")";
    if (v.kitty.frames_refused)
        why += std::string("; the terminal refused an edit of the image (") + v.replies.kitty_message +
               "), so it was sent whole each time";
    write_message(why);
}

// --- The platform entries ---

TerminalView& view_of(void* context) { return *static_cast<TerminalView*>(context); }

// Continued after a stop: the screen went back to the shell meanwhile (and may have another
// size now); take it again and draw all of it. What was queued belonged to the old screen.
void resume_if_continued(TerminalView& v) {
    if (!v.host.take_continued() || !v.active) return;
    v.out.pending.clear();
    v.out.pending_pos = 0;
    v.out.pending += enter_sequence;
    read_window_size(v.geometry, v.out.fd);
    start_over(v);
}

void view_show(void* context, const ScreenState& screen, const ChangedParts& parts, int64_t) {
    const Rect changed = changed_union(parts);
    TerminalView& v = view_of(context);
    resume_if_continued(v);
    ++v.stats.frames;
    v.picture.screen = &screen;
    if (!rect_empty(changed))
        mark_changed(v, std::max(changed.x0, 0), std::max(changed.y0, 0), std::min(changed.x1, frame_width - 1),
                     std::min(changed.y1, frame_height - 1));
    if (!v.active) return;
    service(v);
}

void view_wait(void* context, double seconds) {
    TerminalView& v = view_of(context);
    resume_if_continued(v);
    if (!(seconds > 0.001)) seconds = 0.001;
    if (seconds > 0.25) seconds = 0.25;
    const double deadline = monotonic_seconds() + seconds;
    for (;;) {
        service(v);
        const double left = deadline - monotonic_seconds();
        if (left <= 0 || stop_signal_caught()) return;
        wait_for_events(v, left);
    }
}

KeyResult view_take_key(void* context, KeyEvent* key) {
    TerminalView& v = view_of(context);
    resume_if_continued(v);
    read_input(v);
    service(v);
    return v.host.next_key(v.host.console, key);
}

// While redirected standard input is waited for: the picture kept going.
int service_while_reading(void* context, InputWait* wait) {
    TerminalView& v = view_of(context);
    resume_if_continued(v);
    service(v);
    const bool output = output_waiting(v.out);
    if (output) wait->fd = v.out.fd, wait->events = POLLOUT;
    wait->timeout_ms = v.picture.pending || output ? 5 : 100;
    return -1;
}

// The text screen comes after the picture: the screen goes back to the shell's first.
void view_leave_picture(void* context) { leave_view(view_of(context)); }

// The view's own entries; the console answers the rest (platform/display_platform.h).
constexpr Platform view_entries{
    .wait = view_wait, .take_key = view_take_key, .show = view_show, .leave_picture = view_leave_picture};

}  // namespace

void* open_terminal_view(const DisplayRequest& request, const HostServices& host, Platform& platform,
                         std::string& error, bool&) {
    if (!host.output_is_terminal) {
        error = "standard output is not a terminal";
        return nullptr;
    }
    const TerminalMethod method = request.terminal_method;
    auto* v = new TerminalView;
    v->host = host;
    // A description of our own, so that not waiting on it changes nothing for the shell's.
    if (const char* name = ttyname(1)) {
        int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) v->out.fd = fd, v->out.own_fd = true;
    }
    v->flow.reports_off = !host.input_is_terminal;
    v->stats.wanted = stats_wanted();
    v->stats.started = monotonic_seconds();

    host.start_terminal_keys(host.console);
    read_window_size(v->geometry, v->out.fd);
    watch_resizes(v->resizes);

    // With the keys, the questions go out on the picture's screen, which a stop gives back
    // from the start; without, before it (see ask_terminal_directly).
    // tmux drops what it would pass through in the same read as a switch of screens (it draws
    // the pane anew from its own copy, which holds no passthrough): there, the questions go
    // out before.
    v->ask_outside = inside_tmux() && method != TerminalMethod::Blocks;
    if (!host.terminal_raw(host.console)) ask_terminal_directly(*v);
    if (host.terminal_raw(host.console) && v->ask_outside) ask_terminal(*v);
    enter_view(*v);
    if (host.terminal_raw(host.console) && !v->ask_outside) ask_terminal(*v);
    take_cell_size_from_replies(v->geometry, v->replies);
    choose_method(*v, method);
    v->colour_mode = terminal_colour_mode(v->replies.direct_colour);
    v->picture.shown_pixels.assign(size_t(frame_width) * frame_height, 0);
    if (v->method == PictureMethod::Blocks) v->blocks.symbol_tags = terminal_symbol_tags();
    if (v->method == PictureMethod::Kitty) {
        // An id of this run's own (other programs' images, another run in another pane), and
        // the image deleted on the way back, a signal's too.
        v->kitty.image.id = 0x4B000000u | (uint32_t(getpid()) & 0xFFFFFFu);
        v->restore = "\x18\x1b\\";
        std::string deletion;
        append_kitty_delete(deletion, v->kitty.image);
        append_sequence(v->restore, deletion, v->passthrough);
        v->restore += restore_sequence + 3;
        v->host.arm_screen_restore(1, v->restore.data(), v->restore.size());
    }
    // Whether the terminal answers CSI 5 n, learnt before a picture is in the way. Inside tmux
    // it is tmux's own answer: once it is back, the switch of screens is drawn and the picture
    // passes through.
    if (host.terminal_raw(host.console)) {
        v->out.pending += "\x1b[5n";
        v->flow.reports_outstanding = 1;
        v->flow.report_sent = monotonic_seconds();
        start_present(v->link, 0, v->flow.report_sent);
    }
    start_over(*v);
    flush_output(*v);

    platform = console_display_platform<service_while_reading>(v, view_entries);
    return v;
}

void close_terminal_view(TerminalView* v) {
    leave_view(*v);
    stop_watching_resizes(v->resizes);
    close_block_renderer(v->blocks.renderer);
    if (v->out.own_fd) close(v->out.fd);
    if (v->stats.wanted) report_stats(*v);
    delete v;
}

KORVELL_DISPLAY_MODULE(open_terminal_view, close_terminal_view)
