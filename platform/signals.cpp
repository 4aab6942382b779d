#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/exit_status.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace {

volatile sig_atomic_t continued = 0;
// The stop handler's word to the watcher (its pipe's end), once there is one.
volatile sig_atomic_t wake_fd = -1;

constexpr int stop_signals[] = {SIGTERM, SIGHUP, SIGINT};
// Whose default action ends the program, and that a user or a daemon may send.
constexpr int ending_signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSTKFLT, SIGPWR};
// A fault of the program's own: never ignored.
constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
constexpr int suspend_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void on_stop_signal(int sig) {
    set_stop_signal(sig);
    const int fd = wake_fd;
    if (fd >= 0) {
        const int saved_errno = errno;
        const char byte = 1;
        [[maybe_unused]] const ssize_t full_when_awake = write(fd, &byte, 1);
        errno = saved_errno;
    }
}

// The terminal put back, then the signal's own action (SA_RESETHAND restored it).
void on_ending_signal(int sig) {
    restore_terminal_now();
    raise(sig);
}

// Stopped by SIGSTOP rather than by the signal's own default action, which the system drops
// for a process group with no parent outside it (a program started by setsid): we would run
// on with the terminal given back.
void on_suspend_signal(int) {
    const int saved_errno = errno;
    suspend_terminal_now();
    raise(SIGSTOP);
    // Continued: SIGCONT's handler has taken the terminal back.
    errno = saved_errno;
}

void on_continue(int) {
    const int saved_errno = errno;
    resume_terminal_now();
    continued = 1;
    errno = saved_errno;
}

bool ignored_at_start(int sig) {
    struct sigaction old;
    return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void handle(int sig, void (*handler)(int), int flags) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    // The terminal's settings changed from a handler must not stop the program on the way.
    sigaddset(&sa.sa_mask, SIGTTOU);
    sigaction(sig, &sa, nullptr);
}

// A stack overflow raises SIGSEGV with no stack left to run a handler on: without a stack of
// their own the crash handlers could not put the terminal back. Static, so that having it costs
// nothing that could fail, and large enough for the kernel's signal frame (AVX-512 state takes
// several kilobytes) and restore_terminal_now's few calls.
alignas(16) char crash_stack[64 * 1024];

void use_crash_stack() {
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = crash_stack;
    stack.ss_size = sizeof crash_stack;
    sigaltstack(&stack, nullptr);
}

// --- The run's end, and the watcher that can take it over ---

std::atomic<RunFinisher> run_finisher{nullptr};
void* run_finisher_context = nullptr;

// Where the run's own thread is: in its own code, in a display library, or held there for
// good because the watcher took its end over.
enum LibraryState : int { InOwnCode, InLibrary, TakenOver };
std::atomic<int> library_state{InOwnCode};
std::atomic<unsigned> library_entries{0};  // counts the outermost entries
int library_depth = 0;                     // the run's own thread's alone

// A stop signal that finds the run in one display library call this long takes its end over.
constexpr int64_t take_over_after_ns = 300000000;

std::atomic<bool> opening{false};
std::atomic<int64_t> open_deadline{0};
char open_message[512];
bool watcher_started = false;
int watcher_wake_read = -1;

int finish_run() {
    const RunFinisher finish = run_finisher.exchange(nullptr);
    return finish ? finish(run_finisher_context) : 0;
}

// Another thread ends the run: this one waits for the end, taking no signal meanwhile.
[[noreturn]] void hold_forever() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) pause();
}

[[noreturn]] void take_over() {
    finish_run();
    die_of_stop_signal();
    _exit(128 + stop_signal_caught());
}

void* watch(void*) {
    bool seen = false;
    unsigned seen_entries = 0;
    int64_t seen_at = 0;
    for (;;) {
        int timeout_ms = -1;
        if (opening.load()) {
            const int64_t left = open_deadline.load() - monotonic_nanoseconds();
            timeout_ms = left <= 0 ? 0 : int(left / 1000000) + 1;
        }
        if (stop_signal_caught() && (timeout_ms < 0 || timeout_ms > 50)) timeout_ms = 50;
        struct pollfd p = {watcher_wake_read, POLLIN, 0};
        poll(&p, 1, timeout_ms);
        char drained[64];
        while (read(watcher_wake_read, drained, sizeof drained) > 0) continue;
        const int64_t now = monotonic_nanoseconds();
        if (opening.load() && now >= open_deadline.load()) {
            write_message(open_message);
            _exit(ExitNoDisplay);
        }
        if (!stop_signal_caught()) continue;
        const unsigned entries = library_entries.load();
        if (library_state.load() != InLibrary || !seen || entries != seen_entries) {
            seen = true;
            seen_entries = entries;
            seen_at = now;
            continue;
        }
        if (now - seen_at < take_over_after_ns) continue;
        int expected = InLibrary;
        if (library_state.compare_exchange_strong(expected, TakenOver)) take_over();
    }
}

// Started with every signal blocked: the handlers run on the run's own thread, whose waits
// they cut short.
void start_watcher() {
    if (watcher_started) return;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    watcher_wake_read = fds[0];
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    pthread_t thread;
    watcher_started = pthread_create(&thread, nullptr, watch, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!watcher_started) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    pthread_detach(thread);
    wake_fd = fds[1];
}

}  // namespace

void ignore_write_signals() {
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

void install_signal_handlers() {
    use_crash_stack();
    // No SA_RESTART: a signal must cut a wait or a blocking read short.
    for (int sig : stop_signals)
        if (sig == SIGTERM || !ignored_at_start(sig)) handle(sig, on_stop_signal, 0);
    for (int sig : ending_signals)
        if (!ignored_at_start(sig)) handle(sig, on_ending_signal, SA_RESETHAND);
    for (int sig : crash_signals) handle(sig, on_ending_signal, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    for (int sig : suspend_signals)
        if (!ignored_at_start(sig)) handle(sig, on_suspend_signal, 0);
    handle(SIGCONT, on_continue, SA_RESTART);
    ignore_write_signals();
    // A blocked mask is inherited across exec: a parent that blocked these would make them
    // pend forever.
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : stop_signals) sigaddset(&handled, sig);
    for (int sig : ending_signals) sigaddset(&handled, sig);
    for (int sig : crash_signals) sigaddset(&handled, sig);
    for (int sig : suspend_signals) sigaddset(&handled, sig);
    sigaddset(&handled, SIGCONT);
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

void die_of_stop_signal() {
    const int sig = stop_signal_caught();
    if (sig == 0) return;
    restore_terminal_now();
    signal(sig, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    // The watcher's thread, too, dies of it: its signals are blocked, this one no longer.
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(sig);
    _exit(128 + sig);  // not reached
}

bool take_continued() {
    if (!continued) return false;
    continued = 0;
    return true;
}

void set_run_finisher(RunFinisher finish, void* context) {
    run_finisher.store(nullptr);
    run_finisher_context = context;
    run_finisher.store(finish);
}

void end_run_suddenly(int status, const char* message) {
    // The watcher has taken the end over meanwhile: it finishes.
    if (library_state.exchange(InOwnCode) == TakenOver) hold_forever();
    library_depth = 0;
    // Once only: a second failure while finishing leaves at once.
    const int outputs = finish_run();
    restore_terminal_now();
    die_of_stop_signal();
    if (message) write_message(message);
    _exit(outputs != 0 ? outputs : status);
}

void enter_display_library() {
    if (library_depth++ > 0) return;
    library_entries.fetch_add(1);
    library_state.store(InLibrary);
}

void leave_display_library() {
    if (library_depth == 0 || --library_depth > 0) return;
    if (library_state.exchange(InOwnCode) == TakenOver) hold_forever();
}

void opening_display(double seconds, const char* message) {
    start_watcher();
    if (!watcher_started) return;
    std::snprintf(open_message, sizeof open_message, "%s", message);
    open_deadline.store(monotonic_nanoseconds() + int64_t(seconds * 1e9));
    opening.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t full_when_awake = write(wake_fd, &byte, 1);
}

void display_opened() { opening.store(false); }
