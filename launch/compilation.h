// Compilation of a source patch with the outside QuakeC compiler QCCDOS.EXE (and its DPMI
// host CWSDPMI.EXE), both kept in the game directory or along PATH, or with the compiler that
// QOVA_COMPILER names. The sources are moved into a working sub-directory qc of the patch,
// compiled there into the patch's PROGS.DAT, and the working directory is removed.
#pragma once

// The Enter command's compilation, under the screen head: every way through ends the program
// with exit code 1.
[[noreturn]] void CompilePatch();

// The same compilation before a launch from the command line: no screen head; a failure ends
// the program with exit code 1 as on the full screen, a success writes its result and returns.
void CompileBeforeLaunch();
