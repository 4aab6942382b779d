#include "platform/drm/drm_view.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "gfx/screen.h"
#include "platform/display_module.h"
#include "platform/display_platform.h"
#include "platform/drm/device.h"
#include "platform/drm/scan_picture.h"
#include "platform/drm/vt.h"
#include "platform/system.h"

struct DrmView {
    HostServices host;  // the program's console and terminal
    DrmDevice device;
    ScanPlacement at;
    ScanPalette palette;
    const ScreenState* screen = nullptr;
    bool active = true;      // the console is ours (it is given back once, for the text screen)
    bool on_screen = false;  // the buffer is on the CRTC
    bool redraw = true;      // the whole picture is to be drawn at the next show
    bool stats = false;
    double first_picture = -1;  // milliseconds of the process's life when it was first shown
    long frames = 0;
};

namespace {

// The descriptor the console is on: standard output (its picture), checked at open.
constexpr int console_fd = 1;

// How long the process has lived, in milliseconds (to a clock tick): the kernel's start
// time of the process against the boot clock it counts from.
double process_age_ms() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Field 22, starttime; the fields after the name begin with the third, the state.
    const char* p = text.c_str() + close + 2;
    for (int field = 3; field < 22 && *p; ++field) p = std::strchr(p, ' ') ? std::strchr(p, ' ') + 1 : "";
    const double ticks = std::strtod(p, nullptr);
    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - ticks / double(sysconf(_SC_CLK_TCK))) * 1000;
}

// Every end of the program that does not pass close_drm_view: a signal, a crash, a sudden
// end. The picture first, then the console's text mode, which redraws its text.
void give_back_now() {
    drm_give_back_now();
    give_back_virtual_console_now();
}

void draw(DrmView& v, Rect r) {
    const Rect written = scan_picture_part(v.device.buffer, v.at, v.palette, *v.screen, r);
    flush_drm_buffer(v.device, written);
}

// The console back after a stop (SIGCONT) or a switch back to it: master and the CRTC taken
// again, all of the picture drawn anew.
void take_back(DrmView& v) {
    if (!v.active) return;
    if (v.host.take_continued()) {
        take_virtual_console(console_fd);
        v.redraw = true;
        v.on_screen = false;
    }
    if (take_vt_return()) {
        v.redraw = true;
        v.on_screen = false;
    }
    if (!v.on_screen && v.screen && !vt_switched_away()) {
        drm_take_master(v.device);
        if (v.redraw) {
            take_palette(v.palette, *v.screen);
            draw(v, Rect{0, 0, frame_last_x, frame_last_y});
            v.redraw = false;
        }
        v.on_screen = show_drm_buffer(v.device);
    }
}

DrmView& view_of(void* context) { return *static_cast<DrmView*>(context); }

void view_show(void* context, const ScreenState& screen, const ChangedParts& parts, int64_t) {
    DrmView& v = view_of(context);
    const Rect changed = changed_union(parts);
    ++v.frames;
    v.screen = &screen;
    if (!v.active) return;
    if (vt_switched_away()) {
        // Nothing drawn while another console is shown: all of it again on the way back.
        v.on_screen = false;
        v.redraw = true;
        return;
    }
    if (take_palette(v.palette, screen)) v.redraw = true;
    if (v.redraw) {
        draw(v, Rect{0, 0, frame_last_x, frame_last_y});
        v.redraw = false;
    } else if (!rect_empty(changed)) {
        draw(v, changed);
    }
    // The first picture goes on the CRTC whole: the console's text stays until it is ready.
    take_back(v);
    if (v.stats && v.first_picture < 0 && v.on_screen) v.first_picture = process_age_ms();
}

void view_wait(void* context, double seconds) {
    DrmView& v = view_of(context);
    take_back(v);
    v.host.console_wait(v.host.console, seconds);
    take_back(v);
}

KeyResult view_take_key(void* context, KeyEvent* key) {
    DrmView& v = view_of(context);
    take_back(v);
    return v.host.take_key(v.host.console, key);
}

int service_while_reading(void* context, InputWait* wait) {
    take_back(view_of(context));
    wait->timeout_ms = 100;
    return -1;
}

// The console's text screen after the picture: the console is given back first, so the
// text lands on the console's own screen.
void leave(DrmView& v) {
    if (!v.active) return;
    v.active = false;
    give_back_now();
}

void view_leave_picture(void* context) { leave(view_of(context)); }

void report_stats(const DrmView& v) {
    char text[256];
    std::snprintf(text, sizeof text, "console: %s, %dx%d at factor %d, first picture %.0f ms after start, %ld frames",
                  v.device.path.c_str(), v.device.buffer.width, v.device.buffer.height, v.at.factor, v.first_picture,
                  v.frames);
    write_message(text);
}

// The view's own entries; the console answers the rest (platform/display_platform.h).
constexpr Platform view_entries{
    .wait = view_wait, .take_key = view_take_key, .show = view_show, .leave_picture = view_leave_picture};

}  // namespace

void* open_drm_view(const DisplayRequest&, const HostServices& host, Platform& platform, std::string& error, bool&) {
    if (!is_virtual_console(console_fd)) {
        error = "standard output is not a Linux virtual console (/dev/tty1 ...)";
        return nullptr;
    }
    auto* v = new DrmView;
    v->host = host;
    v->stats = stats_wanted();
    bool denied = false;
    if (!open_drm_device(v->device, error, denied)) {
        if (denied) error += " (join the group 'video' to use it, then log in again)";
        delete v;
        return nullptr;
    }
    if (!drm_take_master(v->device)) {
        error = v->device.path + " is in use by another program (a display server?)";
        close_drm_device(v->device);
        delete v;
        return nullptr;
    }
    // Before the console changes: from here every end gives it back.
    host.arm_display_give_back(give_back_now);
    if (!take_virtual_console(console_fd)) {
        error = std::string("cannot take the console into graphics mode: ") + std::strerror(errno);
        host.disarm_display_give_back();
        close_drm_device(v->device);
        delete v;
        return nullptr;
    }
    v->at = place_picture(v->device.buffer.width, v->device.buffer.height);
    for (int i = 0; i < 3; ++i) v->palette.shift[i] = v->device.shift[i];
    clear_scan_border(v->device.buffer, v->at);
    host.start_terminal_keys(host.console);

    platform = console_display_platform<service_while_reading>(v, view_entries);
    return v;
}

void close_drm_view(DrmView* v) {
    leave(*v);
    v->host.disarm_display_give_back();
    if (v->stats) report_stats(*v);
    close_drm_device(v->device);
    delete v;
}

KORVELL_DISPLAY_MODULE(open_drm_view, close_drm_view)
