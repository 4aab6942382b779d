#include "platform/displays.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/signals.h"
#include "platform/system.h"

namespace {

// The folder of the running executable; empty when it cannot be told.
std::string executable_folder() {
    std::vector<char> path(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        if (size_t(n) < path.size()) {
            std::string s(path.data(), size_t(n));
            size_t slash = s.rfind('/');
            return slash == std::string::npos ? std::string() : s.substr(0, slash == 0 ? 1 : slash);
        }
        path.resize(path.size() * 2);
    }
}

// Beside the executable (the build folder), then where an install put it: relative to the
// installed executable, so that a copied prefix still works, and the configured folder.
std::vector<std::string> module_folders() {
    std::vector<std::string> folders;
    const std::string here = executable_folder();
    if (!here.empty()) {
        folders.push_back(here);
#ifdef KORVELL_MODULE_RELATIVE_DIR
        folders.push_back(here + "/" KORVELL_MODULE_RELATIVE_DIR);
#endif
    }
#ifdef KORVELL_MODULE_DIR
    folders.push_back(KORVELL_MODULE_DIR);
#endif
    return folders;
}

// dlerror() names the module itself first; the message already does.
std::string load_error(const std::string& path) {
    const char* e = dlerror();
    std::string text = e ? e : "unknown error";
    if (text.compare(0, path.size() + 2, path + ": ") == 0) text.erase(0, path.size() + 2);
    return "cannot load " + path + ": " + text;
}

void* open_module(const char* name, const char* version_entry, std::string& error) {
    const std::vector<std::string> folders = module_folders();
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + name;
        if (access(path.c_str(), F_OK) != 0) continue;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = load_error(path);
            return nullptr;
        }
        auto version = reinterpret_cast<const char* (*)()>(dlsym(handle, version_entry));
        if (!version) {
            error = load_error(path);
        } else if (std::strcmp(version(), KORVELL_VERSION) != 0) {
            error = path + " belongs to korvell " + version() + ", not " KORVELL_VERSION;
        } else {
            return handle;
        }
        dlclose(handle);
        return nullptr;
    }
    error = std::string("cannot find ") + name + " (looked in";
    for (size_t i = 0; i < folders.size(); ++i) error += (i ? ", " : " ") + folders[i];
    error += ")";
    return nullptr;
}

template <typename Entry>
bool find_entry(void* handle, const char* name, Entry& entry, std::string& error) {
    entry = reinterpret_cast<Entry>(dlsym(handle, name));
    if (!entry) error = std::string("the module has no ") + name;
    return entry != nullptr;
}

bool foreign(const DisplayWish& wish) { return wish.request.window.root || wish.request.window.has_window_id; }
bool on_a_layer(const DisplayWish& wish) { return wish.request.window.layer != DesktopLayer::None; }
// Neither the terminal, the console nor the desktop's layers asked for by name.
bool in_a_window(const DisplayWish& wish) { return !wish.terminal && !wish.console && !on_a_layer(wish); }

constexpr const char* window_hint = " (use --headless to run without a window)";

// The desktop's layers (--wallpaper, --overlay) are the Wayland module's alone, and its
// reasons are said as they stand: nothing stands in for them. Else Xlib's window first: it
// declines what is not its own (a GPU to draw with, Wayland alone, SDL asked for by name),
// which SDL's then takes. A screensaver's window is X11's only. The terminal view when asked
// for, or standing in for a window that cannot be opened where the output is a terminal;
// never for the window a screensaver daemon gives. On a Linux console with no display server,
// the console's own picture before the terminal view.
constexpr DisplayRow program_rows[] = {
    {"korvell-wayland.so", "", "", false,
     [](const DisplayWish& wish, const ConsoleState&) { return on_a_layer(wish); }},
    {"korvell-x11.so", "window", window_hint, false,
     [](const DisplayWish& wish, const ConsoleState&) { return in_a_window(wish); }},
    {"korvell-sdl.so", "window", window_hint, false,
     [](const DisplayWish& wish, const ConsoleState&) { return in_a_window(wish) && !foreign(wish); }},
    {"korvell-drm.so", "console picture", "", true,
     [](const DisplayWish& wish, const ConsoleState&) {
         return wish.console || (in_a_window(wish) && !foreign(wish) && drm_console_possible());
     }},
    {"korvell-terminal.so", "terminal view", "", true,
     [](const DisplayWish& wish, const ConsoleState& console) {
         return wish.terminal || (in_a_window(wish) && !foreign(wish) && terminal_view_possible(console));
     }},
};

// The module's own message fits here; a longer one is cut.
constexpr size_t message_room = 512;

bool open_row(const DisplayWish& wish, Platform& platform, ChosenDisplay& chosen, std::string& error, bool& declined) {
    char text[message_room];
    chosen.display = chosen.entries.open(&wish.request, &chosen.host, &platform, text, sizeof text, &declined);
    if (!chosen.display && !declined) error = text;
    return chosen.display != nullptr;
}

// A row without a `what` says its reason as it stands.
std::string failure(const DisplayRow& row, const std::string& error) {
    if (!*row.what) return error + row.hint;
    return std::string("no ") + row.what + ": " + error + row.hint;
}

}  // namespace

std::span<const DisplayRow> display_rows() { return program_rows; }

bool load_display_module(const char* file, DisplayEntries& entries, std::string& error) {
    void* handle = open_module(file, "korvell_module_version", error);
    return handle && find_entry(handle, "korvell_open_display", entries.open, error) &&
           find_entry(handle, "korvell_close_display", entries.close, error);
}

bool open_display(std::span<const DisplayRow> rows, LoadDisplay load, const DisplayWish& wish, const HostServices& host,
                  ConsoleState& console, Platform& platform, ChosenDisplay& chosen, std::string& message) {
    chosen.host = host;
    std::string error;
    const DisplayRow* first = nullptr;
    const DisplayRow* failed = nullptr;  // the row whose reason `error` is
    bool open_failed = false;
    for (const DisplayRow& row : rows) {
        if (!row.asked(wish, console) || (open_failed && !row.takes_terminal)) continue;
        const bool asked_first = !first;
        if (!first) first = &row;
        chosen.row = &row;
        if (row.takes_terminal && asked_first) return true;
        std::string load_error;
        chosen.loaded = load(row.file, chosen.entries, load_error);
        if (!chosen.loaded) {
            if (error.empty()) error = load_error, failed = &row;
            continue;
        }
        if (row.takes_terminal) return true;
        bool declined = false;
        if (open_row(wish, platform, chosen, error, declined)) return true;
        if (!declined) open_failed = true, failed = &row;
    }
    chosen.row = nullptr;
    chosen.loaded = false;
    const DisplayRow* said = failed ? failed : first;
    message = said ? failure(*said, error) : "no display";
    return false;
}

bool open_terminal_display(LoadDisplay load, const DisplayWish& wish, Platform& platform, ChosenDisplay& chosen,
                           std::string& message) {
    if (!chosen.row || chosen.display) return true;
    std::string error;
    if (!chosen.loaded) chosen.loaded = load(chosen.row->file, chosen.entries, error);
    bool declined = false;
    if (chosen.loaded && open_row(wish, platform, chosen, error, declined)) return true;
    message = failure(*chosen.row, error);
    return false;
}

void close_display(ChosenDisplay& chosen) {
    if (chosen.display) chosen.entries.close(chosen.display);
    chosen.display = nullptr;
}

ChosenDisplay::~ChosenDisplay() { close_display(*this); }

HostServices program_host(ConsoleState& console) {
    HostServices h;
    h.console = &console;
    h.input_redirected = console.input_redirected;
    h.input_is_terminal = console.input_is_terminal;
    h.output_is_terminal = console.output_is_terminal;
    h.time_of_day = [](ConsoleState* c) { return console_time_of_day(*c); };
    h.console_write = [](ConsoleState* c, const char* utf8, size_t n) { console_write(*c, std::string_view(utf8, n)); };
    h.console_clear = [](ConsoleState* c) { console_clear(*c); };
    h.wait_input_byte = [](ConsoleState* c, void* context, int (*service)(void*, InputWait*)) {
        return console_wait_input_byte(*c, context, service);
    };
    h.start_terminal_keys = [](ConsoleState* c) { start_terminal_keys(*c); };
    h.terminal_raw = [](const ConsoleState* c) { return c->terminal.raw; };
    h.terminal_gone = [](const ConsoleState* c) { return c->terminal_gone; };
    h.read_terminal_keys = [](ConsoleState* c, void* context, void (*heard)(void*, const uint8_t*, size_t)) {
        read_terminal_keys(*c, context, heard);
    };
    h.next_key = [](ConsoleState* c, KeyEvent* key) { return console_next_key(*c, key); };
    h.console_wait = [](ConsoleState* c, double seconds) { console_wait(*c, seconds); };
    h.take_key = [](ConsoleState* c, KeyEvent* key) { return console_take_key(*c, key); };
    h.enter_raw_terminal = [](TerminalState* t, int fd) { return enter_raw_terminal(*t, fd); };
    h.restore_terminal = [](TerminalState* t) { restore_terminal(*t); };
    h.arm_screen_restore = arm_screen_restore;
    h.disarm_screen_restore = disarm_screen_restore;
    h.screen_restore_armed = screen_restore_armed;
    h.arm_display_give_back = arm_display_give_back;
    h.disarm_display_give_back = disarm_display_give_back;
    h.stop_signal_caught = stop_signal_caught;
    h.captured_stderr = captured_stderr;
    h.set_captured_stderr = set_captured_stderr;
    h.take_continued = take_continued;
    h.enter_display_library = enter_display_library;
    h.leave_display_library = leave_display_library;
    h.end_run_suddenly = [](int status, const char* message) { end_run_suddenly(status, message); };
    return h;
}

// Here rather than in the module: whether to fall back to the view is decided before
// loading it.
bool terminal_view_possible(const ConsoleState& console) {
    const char* term = std::getenv("TERM");
    return console.output_is_terminal && term && *term && std::strcmp(term, "dumb") != 0;
}

bool drm_console_possible() {
    if (!is_virtual_console(0) || !is_virtual_console(1)) return false;
    const char* chosen = std::getenv("KORVELL_DRM_DEVICE");
    if (chosen && *chosen) return access(chosen, R_OK | W_OK) == 0;
    bool any = false;
    for (int i = 0; i < 16; ++i) {
        const std::string path = "/dev/dri/card" + std::to_string(i);
        if (access(path.c_str(), R_OK | W_OK) == 0) return true;
        any = any || access(path.c_str(), F_OK) == 0;
    }
    // No DRM device at all: the console's framebuffer device.
    return !any && access("/dev/fb0", R_OK | W_OK) == 0;
}
