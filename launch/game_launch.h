// The Enter command on a patch: load the extra parameters, then compile the patch's sources
// (when the scan marked it) or start the game with "-game", the patch directory and the
// parameters. The game is QUAKE.EXE, or the program QOVA_GAME names.
#pragma once

#include "platform/dos/command_interpreter.h"

// Launches the highlighted patch and returns when the game has ended; a patch marked for
// compilation is compiled instead and the program ends.
void LaunchPatch();

// The launch from the command line: as LaunchPatch, but a missing quake_c.dat gives no saved
// parameters, each of the given parameters follows them as one more argument, kept whole, and
// a patch marked for compilation is compiled and then launched. Returns the game's exit status
// (128 + the signal that ended it), 1 when it could not be started; a failed compilation ends
// the program with exit code 1.
int LaunchFromCommandLine(const ProgramArguments& parameters);

// Builds the game's command line for the highlighted slot into State.CommandLine.
void BuildGameCommand();
