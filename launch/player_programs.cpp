// The player's own engine and compiler, found from their environment variables.
#include "launch/player_programs.h"

#include "platform/dos/command_interpreter.h"
#include "platform/process/environment.h"

namespace {

// Where a name without a directory is looked for: PATH, then Debian's directory of games.
PlayerProgram FindNamed(std::string_view variable) {
  PlayerProgram program;
  program.Named = GetEnvironment(variable);
  if (program.Named.empty()) return program;
  std::string directories(GetEnvironment("PATH"));
  directories.append(":/usr/games");
  program.Path = FindHostProgram(program.Named, directories);
  return program;
}

}  // namespace

PlayerProgram PlayerGame() { return FindNamed("QOVA_GAME"); }

PlayerProgram PlayerCompiler() { return FindNamed("QOVA_COMPILER"); }

void UsePlayerProgram(std::string_view commandWord, const PlayerProgram& program) {
  if (program.Named.empty()) {
    SetProgramInPlace(commandWord, {});
    return;
  }
  SetProgramInPlace(commandWord, program.Path.empty() ? std::string(program.Named) : program.Path);
}
