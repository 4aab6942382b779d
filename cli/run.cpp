#include "core/exit_status.h"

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
#include "cli/options.h"
#include "cli/recording.h"
#include "core/failure.h"
#include "files/png_file.h"
#include "platform/console.h"
#include "platform/modules.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace {

// SIGTERM, SIGHUP, SIGINT: put the terminal back and leave at once.
void on_stop_signal(int sig) {
    restore_terminal_now();
    _exit(128 + sig);
}

// A crash: put the terminal back, then die of the same signal.
void on_crash_signal(int sig) {
    restore_terminal_now();
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_signal_handlers() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop_signal;
    sigaction(SIGTERM, &sa, nullptr);
    // A hangup or interrupt that whoever started us chose to ignore (nohup, a background job)
    // stays ignored.
    for (int sig : {SIGHUP, SIGINT}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
    sa.sa_handler = on_crash_signal;
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGABRT, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
    sigaction(SIGFPE, &sa, nullptr);
    // A closed output pipe must not kill the program before it has restored the terminal.
    signal(SIGPIPE, SIG_IGN);
    // A blocked mask is inherited across exec: a parent that blocked these would make them
    // pend forever.
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) sigaddset(&handled, sig);
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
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

void report(const std::string& message) { write_stderr(("korvell: " + message + "\n").c_str()); }

// The display a run shows its picture on, beyond the console: a window or the terminal view,
// each from its module, closed at the end whatever way the run ends.
struct Display {
    WindowModule window_module;
    WindowState* window = nullptr;
    TerminalModule terminal_module;
    TerminalView* view = nullptr;
    bool use_terminal = false;

    Display() = default;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    ~Display() {
        if (view) terminal_module.close(view);
        if (window) window_module.close(window);
    }
};

// The recording, if any: a run that ends before it finished it discards the file.
struct Recording {
    std::unique_ptr<RecordingPlatform> platform;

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
int open_window(const Options& o, ConsoleState& console, Platform& platform, Display& d) {
    d.use_terminal = o.terminal;
    if (o.headless || d.use_terminal) return 0;
    std::string error;
    if (load_window_module(d.window_module, error))
        d.window = d.window_module.open(&o.window, &console, &platform, &error);
    if (d.window) return 0;
    std::string unused;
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

// The outputs of a run that ended: the screenshot written and the recording finished, up to
// the last picture shown. ExitOutputFailed, with the message written, when either failed.
int finish_outputs(const Options& o, const Machine& m, Recording& recording) {
    int status = ExitNormal;
    std::string error;
    if (!o.screenshot.empty() && !write_png(o.screenshot, m.screen, error)) {
        report(error);
        status = ExitOutputFailed;
    }
    if (recording.platform && recording.platform->record.file &&
        !finish_platform_recording(*recording.platform, error)) {
        report(error);
        status = ExitOutputFailed;
    }
    return status;
}

// --root or --window-id: a screensaver daemon's window (or one like it).
bool in_foreign_window(const Options& o) { return !o.headless && (o.window.root || o.window.has_window_id); }

// The frames, then the closing screen; every way out finishes the outputs.
int run_machine(const Options& o, ConsoleState& console, Machine& m, Recording& recording) {
    try {
        try {
            run_display(m);
        } catch (const InputEnded&) {
            return finish_outputs(o, m, recording);
        }
        const int status = finish_outputs(o, m, recording);
        // In a screensaver's window the help is for nobody: the daemon owns the keyboard and
        // the terminal is its log.
        if (!in_foreign_window(o)) show_closing_screen(m);
        return status;
    } catch (const ServiceFailure& f) {
        pass_console_output(m.text, *m.platform);
        finish_outputs(o, m, recording);
        restore_terminal(console.terminal);
        report(std::string(f.message) + " (error " + std::to_string(int(f.code)) + ")");
        return ExitServiceFailure;
    } catch (const std::bad_alloc&) {
        if (recording.platform && recording.platform->record.file) {
            std::string error;
            finish_platform_recording(*recording.platform, error);
        }
        restore_terminal(console.terminal);
        // Nothing here may allocate.
        write_stderr("korvell: ");
        write_stderr(failure_message(OutOfMemory));
        write_stderr(" (error 7)\n");
        return ExitServiceFailure;
    }
}

void report_stats(const Machine& m, double started) {
    const double seconds = monotonic_seconds() - started;
    char line[160];
    std::snprintf(line, sizeof line, "korvell: %ld frames in %.2f s: %.0f frames/s\n", m.frames_run, seconds,
                  seconds > 0 ? double(m.frames_run) / seconds : 0.0);
    write_stderr(line);
}

}  // namespace

int run_korvell(int argc, const char* const* argv) {
    open_closed_standard_streams();
    Options o;
    std::string error;
    if (!parse_options(argc, argv, o, error)) {
        report(error);
        write_stderr(usage_text());
        return ExitBadOptions;
    }
    if (o.help) {
        std::fputs("KORVELL: an animated pattern display for the 640x480, 16-colour screen.\n", stdout);
        std::fputs(usage_text(), stdout);
        std::fputs(
            "\nKeys: + faster, - slower, L longer displays, S shorter, I larger objects, D smaller,\n"
            "      N next display; any other key ends the program.\n",
            stdout);
        return ExitNormal;
    }
    if (o.version) {
        std::fputs("korvell " KORVELL_VERSION "\n", stdout);
        return ExitNormal;
    }

    // Choose the display. Nothing is changed (no file, no terminal mode) until it is open.
    ConsoleState console;
    Platform platform;
    open_console(console, platform);
    Display display;
    if (int status = open_window(o, console, platform, display)) return status;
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

    // Run.
    auto m = make_machine(platform);
    m->clock.simulated = o.simulated_clock;
    m->clock.hundredths = o.start_hundredths;
    m->frame_limit = o.frames;
    m->start_keys = o.start_keys;
    if (recording.platform) record_platform(*recording.platform, platform, m->clock);
    const bool stats = stats_wanted();
    const double started = stats ? monotonic_seconds() : 0.0;
    const int status = run_machine(o, console, *m, recording);

    // Finish: the text screen's last line, the figures, then the display and the terminal
    // given back.
    console_flush(console);
    if (stats) report_stats(*m, started);
    if (display.view) {
        display.terminal_module.close(display.view);
        display.view = nullptr;
    }
    restore_terminal(console.terminal);
    return status;
}
