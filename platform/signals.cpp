#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system.h"
#include "platform/terminal.h"

namespace {

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t continued = 0;

constexpr int stop_signals[] = {SIGTERM, SIGHUP, SIGINT};
// Whose default action ends the program, and that a user or a daemon may send.
constexpr int ending_signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSTKFLT, SIGPWR};
// A fault of the program's own: never ignored.
constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
constexpr int suspend_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void on_stop_signal(int sig) { stop_signal = sig; }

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

}  // namespace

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
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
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

int stop_signal_caught() { return stop_signal; }

void die_of_stop_signal() {
    const int sig = stop_signal;
    if (sig == 0) return;
    restore_terminal_now();
    signal(sig, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(sig);
    _exit(128 + sig);  // not reached
}

bool take_continued() {
    if (!continued) return false;
    continued = 0;
    return true;
}

namespace {
SuddenEnd sudden_end = nullptr;
void* sudden_end_context = nullptr;
}  // namespace

void set_sudden_end(SuddenEnd finish, void* context) {
    sudden_end_context = context;
    sudden_end = finish;
}

void end_run_suddenly(int status, const char* message) {
    // Once only: a second failure while finishing leaves at once.
    const SuddenEnd finish = sudden_end;
    sudden_end = nullptr;
    if (finish) finish(sudden_end_context, status, message);
    restore_terminal_now();
    write_message(message);
    _exit(status);
}
