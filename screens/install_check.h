// The game installation check: the game's executable QUAKE.EXE and the registered game's
// data file ID1\PAK1.PAK must be found, here or along PATH, or the program stops.
#pragma once

// Returns when both files are found; otherwise writes the ERROR(1) line and ends the program
// with exit code 1.
void CheckGameInstall();
