// The terminal's foreground process group around a child program. As a shell does with a job,
// the child leads a process group of its own and is handed the terminal (standard input), so
// that the terminal's keys (Ctrl-C, Ctrl-\, Ctrl-Z) and its hang-up reach the child's whole
// group; afterwards this process takes the terminal back. SIGTTOU is blocked around every
// change, so making one from the background never stops this process. Without a terminal on
// standard input, or outside the terminal's foreground group, nothing is handed over.
#pragma once

#include <sys/types.h>

// Whether this process's group has the terminal now, so that a child can be handed it.
bool HoldsTerminal();

// In the child after fork, before exec (async-signal-safe): leads a process group of its own
// and, when handOver, takes the terminal for it.
void LeadOwnGroup(bool handOver);

// In the parent after fork: makes the child lead its group, as the child does itself
// (whichever of the two runs first), and hands the group the terminal when handOver. Returns
// whether the child leads a group of its own.
bool PutInOwnGroup(pid_t child, bool handOver);

// The terminal back for this process's group when it was handed over; the hand-over stays on
// record (the child still runs). Async-signal-safe.
void TakeTerminalBack();

// The terminal to the child's group again after TakeTerminalBack (the two were stopped and
// are continued), when this process's group has it: continued in the background (bg), it is
// not this process's to hand on. Async-signal-safe.
void HandTerminalAgain();

// The terminal back for good: the child has ended.
void EndHandOver();

// Whether the terminal handed over has been hung up (closed, its window gone).
bool HandedTerminalHungUp();
