// Ending the program. The program ends from deep inside its procedures (an error stop, a
// command that never returns); EndProgram unwinds to the entry, which restores the terminal
// and returns the exit code. In-process tests catch ProgramEnd to read the code.
#pragma once

#include "platform/files/fixed_text.h"

struct ProgramEnd {
  int ExitCode;
  int HostError = 0;  // for a failed file operation: the host's error (errno)
  LongText File{};    // and the file, when it is known
};

// Ends the program with the given exit code.
[[noreturn]] inline void EndProgram(int exitCode) { throw ProgramEnd{exitCode}; }
