#pragma once
// The signals a run answers. A handler can reach nothing but what lives here, so the state is
// a few flags that the run notices at its next platform call (the core calls the platform at
// least every hundredth of a second of its pauses, and a signal cuts any wait short):
// - SIGTERM, SIGHUP, SIGINT ask the run to end; it ends as the end of input does, finishes
//   its outputs, gives the terminal back, then dies of the same signal (die_of_stop_signal).
//   Nothing of the program's own blocks past one: a write or a wait it interrupts gives way
//   (stop_signal_caught after EINTR), and after it a write waits only a moment for a
//   destination that takes nothing (platform/system.h).
// - Every other signal that would end the program (SIGQUIT, SIGUSR1, SIGALRM, the crash
//   signals, ...) puts the terminal back at once, then kills as it would have. The crash
//   signals are handled on a stack of their own, so a stack overflow's SIGSEGV does too.
// - SIGTSTP, SIGTTIN, SIGTTOU give the terminal back (normal screen, cursor, line mode) and
//   stop; SIGCONT takes it raw again and asks the display to draw everything anew.
// - SIGXFSZ is ignored: a file-size limit is a write error, reported as one.
// - SIGPIPE is ignored: a closed pipe is a write error too.
// A signal that whoever started us ignored (nohup, a background job) stays ignored.
#include "platform/stop_flag.h"

void install_signal_handlers();
// SIGPIPE and SIGXFSZ ignored, before anything is written (the help text to a closed pipe).
void ignore_write_signals();
// Dies of the stop signal caught, with its default action; returns when none was caught.
void die_of_stop_signal();
// Whether the program was continued (SIGCONT) since the last call.
bool take_continued();

// The end of a run that cannot return to the command line. The run's finisher, set by the
// command line for the time the run's outputs are open, finishes them and gives the terminal
// back; it returns the status of a failed output (its line said), else 0.
using RunFinisher = int (*)(void* context);
void set_run_finisher(RunFinisher finish, void* context);

// A display that cannot go on (the X server gone, a window destroyed) is found deep inside
// the display library, which cannot be returned into. The run ends from there: its outputs
// finished, then, when a stop signal came first, the program dies of it (the one who sent
// it expects that); else `message` (none: a quiet end) is the run's one line and it exits
// with `status`.
[[noreturn]] void end_run_suddenly(int status, const char* message);

// The display libraries go back to waiting after an interruption (Xlib through xcb,
// libwayland), so a server that stopped answering keeps a run in them past any stop signal.
// A window marks the time it spends in its library; a watcher thread, started with the first
// window opened, takes the run's end over when a stop signal finds it in there for longer
// than a moment: it finishes the outputs with the run's finisher (the run, still in the
// library, never comes back to them) and dies of the signal. Nested marks count once.
void enter_display_library();
void leave_display_library();

// Opening a display: a server that takes the connection and never answers would keep the
// program waiting for good. Until display_opened, the watcher ends the program after
// `seconds` with `message` as its one line and status 3 (nothing is changed yet then).
void opening_display(double seconds, const char* message);
void display_opened();
