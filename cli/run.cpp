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
#include "cli/host.h"
#include "cli/options.h"
#include "cli/recording.h"
#include "core/failure.h"
#include "files/png_file.h"
#include "files/safe_output.h"
#include "platform/console.h"
#include "platform/displays.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace {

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

// What the run asks of its display, from the command line; it lives as long as the display.
DisplayWish display_wish(const Options& o) {
    DisplayWish wish;
    wish.terminal = o.terminal;
    wish.console = o.console;
    wish.request.window = o.window;
    wish.request.terminal_method = o.terminal_method;
    wish.request.screenshot_dir = o.screenshot_dir.c_str();
    return wish;
}

// A display server that takes the connection and never answers (a TCP DISPLAY whose server
// hangs, a frozen one) would hold the opening for good: it gets ten seconds. The terminal
// view asked for by itself is opened later, and needs no server.
constexpr double display_answer_seconds = 10;

bool open_display_in_time(const DisplayWish& wish, ConsoleState& console, Platform& platform, ChosenDisplay& display,
                          std::string& error) {
    const HostServices host = program_host_services(console);
    if (wish.terminal)
        return open_display(display_rows(), load_display_module, wish, host, console, platform, display, error);
    const char* name = std::getenv("DISPLAY");
    const std::string message = std::string("no window: the display server ") +
                                (name && *name ? std::string("'") + name + "' " : std::string()) +
                                "did not answer within 10 seconds (use --headless to run without a window)";
    opening_display(display_answer_seconds, message.c_str());
    const bool opened =
        open_display(display_rows(), load_display_module, wish, host, console, platform, display, error);
    display_opened();
    return opened;
}

// The outputs of a run that ended: the screenshot written and the recording finished, up to
// the last picture shown. ExitOutputFailed, with the message written, when either failed.
// The one place outputs are finished, whatever way the run ended.
// The recording goes first: it lets go of its file and folder before the screenshot needs its
// own, so a run with few descriptors to spare writes both.
int finish_outputs(const Options& o, Machine& m, Recording& recording) {
    if (recording.outputs_finished) return ExitNormal;
    recording.outputs_finished = true;
    int status = ExitNormal;
    std::string error;
    if (recording.platform && recording.platform->record.open &&
        !finish_platform_recording(*recording.platform, run_hundredths(m.clock, *m.platform), error)) {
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
void finish_outputs_without_memory(Machine& m, Recording& recording) {
    if (!recording.platform || !recording.platform->record.open) return;
    try {
        std::string error;
        finish_platform_recording(*recording.platform, run_hundredths(m.clock, *m.platform), error);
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
        failure_text(f, end.message, sizeof end.message);
        end.status = ExitServiceFailure;
    } catch (const std::bad_alloc&) {
        finish_outputs_without_memory(m, recording);
        failure_text(ServiceFailure{OutOfMemory, failure_message(OutOfMemory)}, end.message, sizeof end.message);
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
        finish_outputs_without_memory(*s.machine, *s.recording);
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

int write_help() {
    return write_text("the help text",
                      std::string("KORVELL: an animated pattern display for the 640x480, 16-colour screen.\n") +
                          usage_text() +
                          "\nKeys: + faster, - slower, L longer displays, S shorter, I larger objects, D smaller,\n"
                          "      N next display; any other key ends the program.\n");
}

// Finish, in this order: the text screen's last line (to the terminal's own screen: the
// view gave it back at leave_picture); the display, which reads the terminal's last answers
// while it is still raw; the terminal; then the run's last word, on the shell's screen, not
// the view's. The finisher goes last: until the display is closed, its library can end the
// run. `stats`: the machine whose figures are wanted, or null.
int finish_run(ConsoleState& console, ChosenDisplay& display, RunEnd end, const Machine* stats, double started) {
    console_flush(console);
    close_display(display);
    restore_terminal(console.terminal);
    if (end.message[0]) write_message(end.message);
    set_run_finisher(nullptr, nullptr);
    if (stats) report_stats(*stats, started);
    if (end.status == ExitNormal && console.output_failed && !console.terminal_gone && !stop_signal_caught()) {
        report(std::string("cannot write the closing text: ") + std::strerror(console.output_errno));
        end.status = ExitServiceFailure;
    }
    return end.status;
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
    if (o.help) return write_help();
    if (o.version) return write_text("the version", "korvell " KORVELL_VERSION "\n");

    // --display as every screensaver hack takes it: the display both windows open.
    if (!o.display.empty()) setenv("DISPLAY", o.display.c_str(), 1);
    // Choose the display. Nothing is changed (no file, no terminal mode) until it is open.
    Platform platform;
    open_console(console, platform);
    // Declared before the display, so that on every way out it is closed before they go: a
    // display reads the last screen it was shown until it closes (core/platform.h, show), and
    // that screen is the machine's, or the frame rate's copy of it.
    FrameRatePlatform frame_rate;
    std::unique_ptr<Machine> m;
    const DisplayWish wish = display_wish(o);
    ChosenDisplay display;
    if (!o.headless && !open_display_in_time(wish, console, platform, display, error)) {
        report(error);
        return ExitNoDisplay;
    }
    if (o.terminal && !console.output_is_terminal) {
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
    if (!open_terminal_display(load_display_module, wish, platform, display, error)) {
        report(error);
        return ExitNoDisplay;
    }
    if (o.fps && !o.headless) show_frame_rate(frame_rate, platform, monotonic_nanoseconds);

    // Run.
    m = make_machine(platform);
    RunSettings settings = run_settings(o);
    settings.seed_mix = screen_seed(o);
    configure_machine(*m, settings);
    if (recording.platform) {
        record_platform(*recording.platform, platform);
        m->clock.read_at_show = true;  // the frames last by the real clock to the hundredth
    }
    // A stop signal ends the run at the next pause or key poll, as the end of input does.
    platform.stop_requested = stop_signal_caught;
    SuddenEndState sudden{&o, m.get(), &recording, &console};
    set_run_finisher(finish_suddenly, &sudden);
    const bool stats = stats_wanted();
    const double started = stats ? monotonic_seconds() : 0.0;
    RunEnd end = run_machine(o, *m, recording);

    return finish_run(console, display, end, stats ? &*m : nullptr, started);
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
