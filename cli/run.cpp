#include "cli/run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "app/closing_screen.h"
#include "app/display_cycle.h"
#include "cli/frame_rate.h"
#include "cli/options.h"
#include "cli/recording.h"
#include "core/failure.h"
#include "files/png_file.h"
#include "files/safe_output.h"
#include "platform/console.h"
#include "platform/modules.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace {

// In front of everything else: a stop signal ends the run at the next call the core makes,
// as the end of input does (a signal cuts the backend's wait short).
struct StopPlatform {
    Platform inner;
};

Platform& inner(void* context) { return static_cast<StopPlatform*>(context)->inner; }

void watch_stop_signals(StopPlatform& stop, Platform& platform) {
    complete_platform(platform);
    stop.inner = platform;
    Platform p = platform;
    p.context = &stop;
    p.time_of_day = [](void* c) { return inner(c).time_of_day(inner(c).context); };
    // A pause reads only the clock and waits: it ends here, as the end of input does. The one
    // entry that throws, in front of the core and on this side of any module's boundary.
    p.wait = [](void* c, double seconds) {
        if (stop_signal_caught()) throw InputEnded{};
        inner(c).wait(inner(c).context, seconds);
        if (stop_signal_caught()) throw InputEnded{};
    };
    p.take_key = [](void* c, KeyEvent* key) {
        if (stop_signal_caught()) return KeyResult::Ended;
        return inner(c).take_key(inner(c).context, key);
    };
    p.read_input_byte = [](void* c) { return stop_signal_caught() ? -1 : inner(c).read_input_byte(inner(c).context); };
    p.show = [](void* c, const ScreenState& screen, const Rect& changed) {
        inner(c).show(inner(c).context, screen, changed);
    };
    p.console_write = [](void* c, std::string_view text) { inner(c).console_write(inner(c).context, text); };
    p.console_clear = [](void* c) { inner(c).console_clear(inner(c).context); };
    platform = p;
}

// A closed standard stream would be handed to the next file or connection opened (the
// screenshot, the X connection), and the help text or a message would go into it.
void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

void report(const std::string& message) { write_message(message); }

// The display a run shows its picture on, beyond the console: a window, the terminal view or
// the console's own picture, each from its module, closed at the end whatever way the run ends.
struct Display {
    WindowModule window_module;
    WindowBase* window = nullptr;
    TerminalModule terminal_module;
    TerminalView* view = nullptr;
    bool use_terminal = false;
    DrmModule drm_module;
    DrmView* drm = nullptr;
    bool use_drm = false;

    Display() = default;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    ~Display() {
        if (drm) drm_module.close(drm);
        if (view) terminal_module.close(view);
        close_window(*this);
    }

    // A frozen display server holds the close in its library (its last round trip).
    static void close_window(Display& d) {
        if (!d.window) return;
        InDisplayLibrary in_library;
        d.window_module.close(d.window);
        d.window = nullptr;
    }
};

// The recording, if any: a run that ends before it finished it discards the file.
struct Recording {
    std::unique_ptr<RecordingPlatform> platform;
    bool outputs_finished = false;  // this and the screenshot: finished once, whatever ends the run

    Recording() = default;
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording() {
        if (platform) discard_recording(platform->record);
    }
};

// Opens the window, unless the run is headless or in the terminal, and decides whether the
// terminal view stands in for a window that cannot be opened: when the output is a terminal
// and the view's module is there; never for the window a screensaver daemon gives. 0, or
// the exit status with the message written.
int open_window(const Options& o, ConsoleState& console, Platform& platform, Display& d);

// A display server that takes the connection and never answers (a TCP DISPLAY whose server
// hangs, a frozen one) would hold the opening for good: it gets ten seconds.
constexpr double display_answer_seconds = 10;

int open_window_in_time(const Options& o, ConsoleState& console, Platform& platform, Display& d) {
    if (o.headless || o.terminal) return open_window(o, console, platform, d);
    const char* name = std::getenv("DISPLAY");
    const std::string message = std::string("no window: the display server ") +
                                (name && *name ? std::string("'") + name + "' " : std::string()) +
                                "did not answer within 10 seconds (use --headless to run without a window)";
    opening_display(display_answer_seconds, message.c_str());
    const int status = open_window(o, console, platform, d);
    display_opened();
    return status;
}

int open_window(const Options& o, ConsoleState& console, Platform& platform, Display& d) {
    d.use_terminal = o.terminal;
    d.use_drm = o.console;
    if (o.headless || d.use_terminal || d.use_drm) return 0;
    std::string error;
    bool declined = true;
    if (o.window.layer != DesktopLayer::None) {
        // The desktop's layers are the Wayland module's alone: nothing stands in for them.
        if (load_window_module(d.window_module, WindowKind::Wayland, error))
            d.window = d.window_module.open(&o.window, &console, &platform, &error, &declined);
        if (d.window) return 0;
        report(error);
        return ExitNoDisplay;
    }
    // Xlib's window first: it declines what is not its own (a GPU to draw with, Wayland
    // alone, SDL asked for by name), which SDL's then takes. A screensaver's window is X11's
    // only.
    if (load_window_module(d.window_module, WindowKind::X11, error))
        d.window = d.window_module.open(&o.window, &console, &platform, &error, &declined);
    const bool foreign = o.window.root || o.window.has_window_id;
    if (!d.window && declined && !foreign) {
        // When neither module loads, the first one's reason is the one to hear.
        std::string sdl_error;
        if (load_window_module(d.window_module, WindowKind::Sdl, sdl_error))
            d.window = d.window_module.open(&o.window, &console, &platform, &sdl_error, &declined);
        else if (!error.empty())
            sdl_error = error;
        error = sdl_error;
    }
    if (d.window) return 0;
    std::string unused;
    // On a Linux console with no display server: the console's own picture.
    if (!foreign && drm_console_possible() && load_drm_module(d.drm_module, unused)) {
        d.use_drm = true;
        return 0;
    }
    if (!o.window.root && !o.window.has_window_id && terminal_view_possible(console) &&
        load_terminal_module(d.terminal_module, unused)) {
        d.use_terminal = true;
        return 0;
    }
    report("no window: " + error + " (use --headless to run without a window)");
    return ExitNoDisplay;
}

// The terminal view, once the run has started taking keys; 0 or the exit status.
int open_terminal_view(const Options& o, ConsoleState& console, Platform& platform, Display& d) {
    if (!d.use_terminal) return 0;
    std::string error;
    if (load_terminal_module(d.terminal_module, error))
        d.view = d.terminal_module.open(o.terminal_method, &console, &platform, &error);
    if (d.view) return 0;
    report("no terminal view: " + error);
    return ExitNoDisplay;
}

// The console's own picture, once the signals are answered (each end gives the console back);
// 0 or the exit status.
int open_drm_view(ConsoleState& console, Platform& platform, Display& d) {
    if (!d.use_drm) return 0;
    std::string error;
    if (load_drm_module(d.drm_module, error)) d.drm = d.drm_module.open(&console, &platform, &error);
    if (d.drm) return 0;
    report("no console picture: " + error);
    return ExitNoDisplay;
}

// The outputs of a run that ended: the screenshot written and the recording finished, up to
// the last picture shown. ExitOutputFailed, with the message written, when either failed.
// The one place outputs are finished, whatever way the run ended.
// The recording goes first: it lets go of its file and folder before the screenshot needs its
// own, so a run with few descriptors to spare writes both.
int finish_outputs(const Options& o, const Machine& m, Recording& recording) {
    if (recording.outputs_finished) return ExitNormal;
    recording.outputs_finished = true;
    int status = ExitNormal;
    std::string error;
    if (recording.platform && recording.platform->record.open &&
        !finish_platform_recording(*recording.platform, error)) {
        report(error);
        status = ExitOutputFailed;
    }
    if (!o.screenshot.empty() && !write_png(o.screenshot, m.screen, error)) {
        report(error);
        status = ExitOutputFailed;
    }
    return status;
}

// Out of memory, nothing here may allocate: the recording gets what it has, or is discarded
// when even that needs memory; the screenshot is left.
void finish_outputs_without_memory(Recording& recording) {
    if (!recording.platform || !recording.platform->record.open) return;
    try {
        std::string error;
        finish_platform_recording(*recording.platform, error);
    } catch (const std::bad_alloc&) {
        discard_recording(recording.platform->record);
    }
}

// How a run ended: its status, and the line to say once the display has given the terminal
// back (said before, it would land on the view's screen and go with it). A fixed buffer:
// running out of memory must be reported without memory.
struct RunEnd {
    int status = ExitNormal;
    char message[256] = {};
};

void set_message(RunEnd& end, const char* a, const char* b = "", const char* c = "") {
    std::snprintf(end.message, sizeof end.message, "%s%s%s", a, b, c);
}

// --root or --window-id: a screensaver daemon's window (or one like it); and the desktop's
// layers, whose picture ends by a signal or, as an overlay, when the user is back.
bool in_foreign_window(const Options& o) {
    return !o.headless && (o.window.root || o.window.has_window_id || o.window.layer != DesktopLayer::None);
}

// What tells this screen's run from the others a screensaver daemon starts in the same
// hundredth: the foreign window's id (--window-id, else $XSCREENSAVER_WINDOW); 0 elsewhere,
// where the time of day alone seeds the walk, as it always did.
uint64_t screen_seed(const Options& o) {
    if (!in_foreign_window(o)) return 0;
    if (o.window.has_window_id) return o.window.window_id;
    const char* env = std::getenv("XSCREENSAVER_WINDOW");
    return env ? std::strtoull(env, nullptr, 0) : 0;
}

// The frames, then the closing screen; every way out finishes the outputs.
RunEnd run_machine(const Options& o, Machine& m, Recording& recording) {
    RunEnd end;
    bool finished = false;
    try {
        try {
            run_display(m);
        } catch (const InputEnded&) {
            end.status = finish_outputs(o, m, recording);
            return end;
        }
        end.status = finish_outputs(o, m, recording);
        finished = true;
        // In a screensaver's window the help is for nobody: the daemon owns the keyboard and
        // the terminal is its log.
        if (!in_foreign_window(o)) show_closing_screen(m);
    } catch (const InputEnded&) {
        // A stop signal during the closing screen: the outputs are finished already.
    } catch (const ServiceFailure& f) {
        pass_console_output(m.text, *m.platform);
        if (!finished) finish_outputs(o, m, recording);
        char code[16];
        std::snprintf(code, sizeof code, "%d", int(f.code));
        set_message(end, f.message, " (error ", code);
        std::strncat(end.message, ")", sizeof end.message - std::strlen(end.message) - 1);
        end.status = ExitServiceFailure;
    } catch (const std::bad_alloc&) {
        finish_outputs_without_memory(recording);
        set_message(end, failure_message(OutOfMemory), " (error 7)");
        end.status = ExitServiceFailure;
    }
    return end;
}

void report_stats(const Machine& m, double started) {
    const double seconds = monotonic_seconds() - started;
    char line[160];
    std::snprintf(line, sizeof line, "%ld frames in %.2f s: %.0f frames/s", m.frames_run, seconds,
                  seconds > 0 ? double(m.frames_run) / seconds : 0.0);
    write_message(line);
}

// A display that cannot go on ends the run from inside its library, and a stop signal that
// finds the run held in one ends it from the watcher: the outputs finished as at any other
// end, then the terminal given back.
struct SuddenEndState {
    const Options* options;
    Machine* machine;
    Recording* recording;
    ConsoleState* console;
};

int finish_suddenly(void* context) {
    auto& s = *static_cast<SuddenEndState*>(context);
    // Called from inside the display's library: nothing may be thrown from here.
    int outputs = ExitNormal;
    try {
        outputs = finish_outputs(*s.options, *s.machine, *s.recording);
    } catch (const std::bad_alloc&) {
        finish_outputs_without_memory(*s.recording);
        outputs = ExitOutputFailed;
    }
    restore_terminal(s.console->terminal);
    console_flush(*s.console);
    return outputs;
}

// Text for standard output that must arrive: one line and status 1 when it cannot (a full disk).
int write_text(const char* what, const std::string& text) {
    if (write_all(1, text.data(), text.size())) return ExitNormal;
    report(std::string("cannot write ") + what + ": " + std::strerror(errno));
    return ExitServiceFailure;
}

int run(ConsoleState& console, int argc, const char* const* argv) {
    // A closed pipe is a write error from the first byte on (the help text into `| true`).
    ignore_write_signals();
    Options o;
    std::string error;
    if (!parse_options(argc, argv, o, error)) {
        report(error);
        write_stderr(try_help_text());
        return ExitBadOptions;
    }
    if (o.help) {
        return write_text("the help text",
                          std::string("KORVELL: an animated pattern display for the 640x480, 16-colour screen.\n") +
                              usage_text() +
                              "\nKeys: + faster, - slower, L longer displays, S shorter, I larger objects, D smaller,\n"
                              "      N next display; any other key ends the program.\n");
    }
    if (o.version) return write_text("the version", "korvell " KORVELL_VERSION "\n");

    // --display as every screensaver hack takes it: the display both windows open.
    if (!o.display.empty()) setenv("DISPLAY", o.display.c_str(), 1);
    // Choose the display. Nothing is changed (no file, no terminal mode) until it is open.
    Platform platform;
    open_console(console, platform);
    // Before the display: the display may show the last picture it was given as it closes.
    FrameRatePlatform frame_rate;
    Display display;
    if (int status = open_window_in_time(o, console, platform, display)) return status;
    if (display.use_terminal && !console.output_is_terminal) {
        report("--terminal needs standard output to be a terminal");
        return ExitNoDisplay;
    }
    Recording recording;
    if (!o.record.empty()) {
        recording.platform = std::make_unique<RecordingPlatform>();
        if (!open_recording(recording.platform->record, o.record, error)) {
            report(error);
            return ExitOutputFailed;
        }
    }
    install_signal_handlers();
    if (o.headless) start_terminal_keys(console);
    if (int status = open_terminal_view(o, console, platform, display)) return status;
    if (int status = open_drm_view(console, platform, display)) return status;
    if (o.fps && !o.headless) show_frame_rate(frame_rate, platform, monotonic_nanoseconds);

    // Run.
    auto m = make_machine(platform);
    m->clock.simulated = o.simulated_clock;
    m->clock.hundredths = o.start_hundredths;
    m->clock.seed = o.seed_hundredths;
    m->frame_limit = o.frames;
    m->start_keys = o.start_keys;
    m->seed_mix = screen_seed(o);
    if (recording.platform) record_platform(*recording.platform, platform, m->clock);
    StopPlatform stop;
    watch_stop_signals(stop, platform);
    SuddenEndState sudden{&o, m.get(), &recording, &console};
    set_run_finisher(finish_suddenly, &sudden);
    const bool stats = stats_wanted();
    const double started = stats ? monotonic_seconds() : 0.0;
    RunEnd end = run_machine(o, *m, recording);

    // Finish: the text screen's last line, the display and the terminal given back, then
    // the run's last word and the figures.
    console_flush(console);
    // The window may show the last picture as it closes: it goes while the machine is here.
    Display::close_window(display);
    if (display.view) {
        display.terminal_module.close(display.view);
        display.view = nullptr;
    }
    if (display.drm) {
        display.drm_module.close(display.drm);
        display.drm = nullptr;
    }
    restore_terminal(console.terminal);
    if (end.message[0]) write_message(end.message);
    set_run_finisher(nullptr, nullptr);
    if (stats) report_stats(*m, started);
    if (end.status == ExitNormal && console.output_failed && !console.terminal_gone && !stop_signal_caught()) {
        report(std::string("cannot write the closing text: ") + std::strerror(console.output_errno));
        end.status = ExitServiceFailure;
    }
    return end.status;
}

// Out of memory outside the frames (the command line, opening the display or the
// recording): the display and the recording are given up on the way out, the terminal is
// given back here.
int run_guarded(int argc, const char* const* argv) {
    open_closed_standard_streams();
    try {
        ConsoleState console;
        try {
            return run(console, argc, argv);
        } catch (const std::bad_alloc&) {
            restore_terminal(console.terminal);
            throw;
        }
    } catch (const std::bad_alloc&) {
        write_stderr("korvell: ");
        write_stderr(failure_message(OutOfMemory));
        write_stderr(" (error 7)\n");
        return ExitServiceFailure;
    }
}

}  // namespace

int run_korvell(int argc, const char* const* argv) {
    const int status = run_guarded(argc, argv);
    // Ended by SIGTERM, SIGHUP or SIGINT: everything is finished; die of it, as the one who
    // sent it expects.
    die_of_stop_signal();
    return status;
}
