// Compilation of a source patch with the outside QuakeC compiler QCCDOS.EXE (and its DPMI
// host CWSDPMI.EXE), both kept in the game directory or along PATH. The sources are moved
// into a working sub-directory qc of the patch, compiled there into the patch's PROGS.DAT,
// and the working directory is removed. Every way through ends the program with exit code 1.
#pragma once

[[noreturn]] void CompilePatch();
