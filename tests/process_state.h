// What /proc says of a process, for the tests that watch what a program started and left.
#pragma once

#include <sys/types.h>

// The state letter of a process (R, S, T, Z ...), 0 when there is none.
char ProcessState(pid_t process);

// Whether the process is there (a zombie is not: it has ended).
bool ProcessExists(pid_t process);
