#pragma once
// The signals a run answers. A handler can reach nothing but what lives here, so the state is
// a few flags that the run notices at its next platform call (the core calls the platform at
// least every hundredth of a second of its pauses, and a signal cuts any wait short):
// - SIGTERM, SIGHUP, SIGINT ask the run to end; it ends as the end of input does, finishes
//   its outputs, gives the terminal back, then dies of the same signal (die_of_stop_signal).
// - Every other signal that would end the program (SIGQUIT, SIGUSR1, SIGALRM, the crash
//   signals, ...) puts the terminal back at once, then kills as it would have. The crash
//   signals are handled on a stack of their own, so a stack overflow's SIGSEGV does too.
// - SIGTSTP, SIGTTIN, SIGTTOU give the terminal back (normal screen, cursor, line mode) and
//   stop; SIGCONT takes it raw again and asks the display to draw everything anew.
// - SIGXFSZ is ignored: a file-size limit is a write error, reported as one.
// - SIGPIPE is ignored: a closed pipe is a write error too.
// A signal that whoever started us ignored (nohup, a background job) stays ignored.

void install_signal_handlers();
// The stop signal caught (SIGTERM, SIGHUP or SIGINT), or 0.
int stop_signal_caught();
// Dies of the stop signal caught, with its default action; returns when none was caught.
void die_of_stop_signal();
// Whether the program was continued (SIGCONT) since the last call.
bool take_continued();

// A display that cannot go on (the X server gone, the foreign window destroyed) is found deep
// inside the display library, which cannot be returned into. The run's finisher, set by the
// command line for the time the run's state exists, finishes the outputs, puts the terminal
// back, writes `message` as the one line of the run's end and exits with `status`.
using SuddenEnd = void (*)(void* context, int status, const char* message);
void set_sudden_end(SuddenEnd finish, void* context);
[[noreturn]] void end_run_suddenly(int status, const char* message);
