// The programs the player names in place of the game directory's own: QOVA_GAME for the game
// (QUAKE.EXE) and QOVA_COMPILER for the QuakeC compiler (QCCDOS.EXE, which needs no DPMI host
// then and is not copied). Each holds an absolute path, or a name looked up along PATH and then
// in /usr/games, where Debian puts the engines; an empty value counts as unset.
#pragma once

#include <string>
#include <string_view>

struct PlayerProgram {
  std::string_view Named;  // the variable's value; empty when unset or empty
  std::string Path;        // the program found for it; empty when none was (or none named)
};

// The engine QOVA_GAME names.
PlayerProgram PlayerGame();

// The compiler QOVA_COMPILER names.
PlayerProgram PlayerCompiler();

// The command words the launch and the compilation run their programs by.
inline constexpr std::string_view kGameWord = "QUAKE";
inline constexpr std::string_view kCompilerWord = "QCCDOS";

// Makes the command word run the named program (its name itself when none was found, so that
// the start says so); nothing named leaves the word to the usual search.
void UsePlayerProgram(std::string_view commandWord, const PlayerProgram& program);
