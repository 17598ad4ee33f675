// The game installation check: the game's executable QUAKE.EXE (or the program QOVA_GAME
// names in its place) and the registered game's data file ID1\PAK1.PAK must be found, here or
// along PATH, or the program stops.
#pragma once

#include <string>
#include <string_view>

// The line the check stops with.
extern const std::string_view kGameNotFound;

// True when both files are found (State.GamePath then holds the last one's path).
bool GameInstalled();

// The line that says the program QOVA_GAME names is not found; empty when it is found or
// nothing is named.
std::string MissingPlayerGame();

// The first of the two files that is not found ("QUAKE.EXE", or the program QOVA_GAME names,
// or "ID1\PAK1.PAK"); "" when both are found.
std::string_view MissingGameFile();

// Returns when both files are found; otherwise writes the ERROR(1) line (and under it the
// line of a missing QOVA_GAME program) and ends the program with exit code 1.
void CheckGameInstall();
