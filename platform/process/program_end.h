// Ending the program. The program ends from deep inside its procedures (an error stop, a
// command that never returns); EndProgram unwinds to the entry, which restores the terminal
// and returns the exit code. In-process tests catch ProgramEnd to read the code.
#pragma once

struct ProgramEnd {
  int ExitCode;
};

// Ends the program with the given exit code.
[[noreturn]] inline void EndProgram(int exitCode) { throw ProgramEnd{exitCode}; }
