#include "cli/run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "app/closing_screen.h"
#include "app/display_cycle.h"
#include "platform/modules.h"
#include "core/failure.h"
#include "files/gif_record.h"
#include "platform/console.h"
#include "cli/options.h"
#include "files/png_file.h"
#include "platform/terminal.h"

namespace {

double monotonic_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void write_stderr(const char* text) {
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = write(2, text, n);
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}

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

bool save_screenshot(const Options& o, const ScreenState& picture) {
    if (o.screenshot.empty()) return true;
    std::string error;
    if (write_png(o.screenshot, picture, error)) return true;
    write_stderr(("korvell: " + error + "\n").c_str());
    return false;
}

// Finishes the recording, if any and not yet done; false, with the message written, when
// it failed.
bool end_recording(RecordState* record) {
    if (!record || !record->file) return true;
    std::string error;
    if (finish_platform_recording(*record, error)) return true;
    write_stderr(("korvell: " + error + "\n").c_str());
    return false;
}

// The terminal view stands in for a window that cannot be opened when the output is a
// terminal; never for the window a screensaver daemon gives.
bool terminal_instead_of_window(const Options& o, const HeadlessState& headless) {
#ifdef KORVELL_HAVE_TERMINAL_VIEW
    return !o.window.root && !o.window.has_window_id && terminal_view_possible(headless);
#else
    (void)o, (void)headless;
    return false;
#endif
}

}  // namespace

int run_korvell(int argc, const char* const* argv) {
    open_closed_standard_streams();
    Options o;
    std::string error;
    if (!parse_options(argc, argv, o, error)) {
        write_stderr(("korvell: " + error + "\n").c_str());
        write_stderr(usage_text());
        return ExitBadOptions;
    }
    if (o.help) {
        std::fputs("KORVELL: an animated pattern display for the 640x480, 16-colour screen.\n", stdout);
        std::fputs(usage_text(), stdout);
        std::fputs("\nKeys: + faster, - slower, L longer displays, S shorter, I larger objects, D smaller,\n"
                   "      N next display; any other key ends the program.\n",
                   stdout);
        return ExitNormal;
    }
    if (o.version) {
        std::fputs("korvell " KORVELL_VERSION "\n", stdout);
        return ExitNormal;
    }

    HeadlessState headless;
    Platform platform;
    open_headless(headless, platform);
    bool use_terminal = o.terminal;

#ifdef KORVELL_HAVE_WINDOW
    WindowModule window_module;
    WindowState* window = nullptr;
    if (!o.headless && !use_terminal) {
        if (load_window_module(window_module, error))
            window = window_module.open(&o.window, &headless, &platform, &error);
        if (!window && terminal_instead_of_window(o, headless)) {
            use_terminal = true;
        } else if (!window) {
            write_stderr(("korvell: no window: " + error + " (use --headless to run without a window)\n").c_str());
            return ExitNoDisplay;
        }
    }
#else
    if (!o.headless && !use_terminal && terminal_instead_of_window(o, headless)) use_terminal = true;
    if (!o.headless && !use_terminal) {
        write_stderr("korvell: this build has no window (use --headless to run without a window)\n");
        return ExitNoDisplay;
    }
#endif
#ifdef KORVELL_HAVE_TERMINAL_VIEW
    if (use_terminal && !headless.output_is_terminal) {
        write_stderr("korvell: --terminal needs standard output to be a terminal\n");
        return ExitNoDisplay;
    }
#else
    if (use_terminal) {
        write_stderr("korvell: this build has no terminal view (use --headless to run without a display)\n");
        return ExitNoDisplay;
    }
#endif

    // Opened once the display is there, so that a failure to open one leaves no file behind.
    std::unique_ptr<RecordState> record;
    if (!o.record.empty()) {
        record = std::make_unique<RecordState>();
        if (!open_recording(*record, o.record, error)) {
            write_stderr(("korvell: " + error + "\n").c_str());
#ifdef KORVELL_HAVE_WINDOW
            if (window) window_module.close(window);
#endif
            return ExitScreenshotFailed;
        }
    }

    install_signal_handlers();
    if (o.headless) start_terminal_keys(headless);
#ifdef KORVELL_HAVE_TERMINAL_VIEW
    TerminalModule terminal_module;
    TerminalView* view = nullptr;
    if (use_terminal && load_terminal_module(terminal_module, error))
        view = terminal_module.open(o.terminal_method, &headless, &platform, &error);
    if (use_terminal && !view) {
        write_stderr(("korvell: no terminal view: " + error + "\n").c_str());
        if (record) discard_recording(*record);
        return ExitNoDisplay;
    }
#endif

    auto m = make_machine(platform);
    m->clock.simulated = o.simulated_clock;
    m->clock.hundredths = o.start_hundredths;
    m->frame_limit = o.frames;
    if (record) record_platform(*record, platform, m->clock);

    const bool stats = std::getenv("KORVELL_STATS") != nullptr;
    const double started = stats ? monotonic_seconds() : 0.0;
    int status = ExitNormal;
    try {
        run_display(*m);
        if (!save_screenshot(o, m->screen)) status = ExitScreenshotFailed;
        if (!end_recording(record.get())) status = ExitScreenshotFailed;
        show_closing_screen(*m);
    } catch (const InputEnded&) {
        if (!save_screenshot(o, m->screen)) status = ExitScreenshotFailed;
        if (!end_recording(record.get())) status = ExitScreenshotFailed;
    } catch (const ServiceFailure& f) {
        save_screenshot(o, m->screen);
        end_recording(record.get());
        restore_terminal(headless.terminal);
        write_stderr(("korvell: " + std::string(f.message) + " (error " + std::to_string(f.code) + ")\n").c_str());
        status = ExitServiceFailure;
    } catch (const std::bad_alloc&) {
        end_recording(record.get());
        restore_terminal(headless.terminal);
        // Nothing here may allocate.
        write_stderr("korvell: ");
        write_stderr(failure_message(OutOfMemory));
        write_stderr(" (error 7)\n");
        status = ExitServiceFailure;
    }
    headless_flush_console(headless);
    if (stats) {
        const double seconds = monotonic_seconds() - started;
        char line[160];
        std::snprintf(line, sizeof line, "korvell: %ld frames in %.2f s: %.0f frames/s\n", m->frames_run, seconds,
                      seconds > 0 ? double(m->frames_run) / seconds : 0.0);
        write_stderr(line);
    }
#ifdef KORVELL_HAVE_TERMINAL_VIEW
    if (view) terminal_module.close(view);
#endif
    restore_terminal(headless.terminal);
#ifdef KORVELL_HAVE_WINDOW
    if (window) window_module.close(window);
#endif
    return status;
}
