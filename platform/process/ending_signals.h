// The signals that end the program: every catchable signal whose default action ends a process,
// but SIGINT (Ctrl-Break, the console's own). Their handlers run on a stack of their own, so a
// stack overflow is caught too.
//  - Sent from outside (kill, the kernel's SIGHUP for a closed terminal, a parent ending),
//    whatever si_code says: the signal is noted and passed on to the program that runs
//    meanwhile; the program ends at its next wait, or once that program has ended, with
//    128 + the signal as exit code, unwinding so that every clean-up on the way runs.
//  - Raised by the program's own fault (a crash: the kernel's code for a fault) or by the
//    program itself (abort): the terminal is given back at once and the signal's default
//    action follows.
//  - SIGXFSZ and SIGPIPE caused by the program's own write are ignored: the write then fails
//    (EFBIG, EPIPE) and takes its error path.
#pragma once

#include <signal.h>
#include <sys/types.h>

// Installs the handlers. restoreNow (may be null) gives the terminal back from a signal
// handler; it must be async-signal-safe. Installing them again keeps a signal noted.
void CatchEndingSignals(void (*restoreNow)());

// The default actions back; a signal noted is forgotten.
void ReleaseEndingSignals();

// The set of the signals handled here, for a wait that unblocks them atomically.
sigset_t EndingSignalSet();

// The ending signal that arrived, 0 when none.
int EndingSignalNoted();

// Ends the program (exit code 128 + the signal) when an ending signal arrived, unless the
// program is ending already (an exception unwinds).
void EndIfSignalled();

// Notes an ending signal as if it had come from outside (nothing when one is noted already):
// the terminal's hang-up, which the kernel signals to the terminal's foreground process
// group alone while a child program has it.
void NoteEndingSignal(int signal);

// The program this one waits for (0: none): an ending signal is passed on to it, and to its
// whole process group when it leads one (a script's own children end with it).
void SetRunningChild(pid_t child, bool leadsGroup = false);
pid_t RunningChild();
// Sends the signal to the program waited for (its process group when it leads one), if any.
// Async-signal-safe.
void SignalRunningChild(int signal);
