// The game installation check: the game's executable QUAKE.EXE and the registered game's
// data file ID1\PAK1.PAK must be found, here or along PATH, or the program stops.
#pragma once

#include <string_view>

// The line the check stops with.
extern const std::string_view kGameNotFound;

// True when both files are found (State.GamePath then holds the last one's path).
bool GameInstalled();

// The first of the two files that is not found ("QUAKE.EXE" or "ID1\PAK1.PAK"); "" when both
// are found.
std::string_view MissingGameFile();

// Returns when both files are found; otherwise writes the ERROR(1) line and ends the program
// with exit code 1.
void CheckGameInstall();
