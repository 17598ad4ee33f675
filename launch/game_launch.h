// The Enter command on a patch: load the extra parameters, then compile the patch's sources
// (when the scan marked it) or start the game with "-game", the patch directory and the
// parameters.
#pragma once

// Launches the highlighted patch and returns when the game has ended; a patch marked for
// compilation is compiled instead and the program ends.
void LaunchPatch();

// Builds the game's command line for the highlighted slot into State.CommandLine.
void BuildGameCommand();
