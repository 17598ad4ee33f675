// The game installation check.
#include "screens/install_check.h"

#include "frame/program_state.h"
#include "launch/player_programs.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"
#include "platform/process/program_end.h"

namespace {

// Looks for a file here and along PATH.
bool FoundGameFile(std::string_view name) {
  // Stored even when nothing was found, so a failed search clears the path an earlier one left;
  // the test below relies on that.
  State.GamePath.Assign(FindFile(name, GetEnvironment("PATH")).View());
  return !State.GamePath.Empty();
}

// The game's program: the one QOVA_GAME names, else QUAKE.EXE here or along PATH.
bool FoundGameProgram() {
  PlayerProgram game = PlayerGame();
  if (game.Named.empty()) return FoundGameFile("QUAKE.EXE");
  State.GamePath.Assign(game.Path);
  return !game.Path.empty();
}

}  // namespace

const std::string_view kGameNotFound = "   ERROR(1)!, Quake Registered not found in this directory";

std::string_view MissingGameFile() {
  // The program is looked for first, so it is the one reported when both files are missing. With
  // both found, the second search has replaced the program's path in State.GamePath with that of
  // PAK1.PAK.
  if (!FoundGameProgram()) {
    PlayerProgram game = PlayerGame();
    return game.Named.empty() ? std::string_view("QUAKE.EXE") : game.Named;
  }
  if (!FoundGameFile("ID1\\PAK1.PAK")) return "ID1\\PAK1.PAK";
  return {};
}

bool GameInstalled() { return MissingGameFile().empty(); }

// Stays silent when the named program was found, even if PAK1.PAK is what stopped the check.
std::string MissingPlayerGame() {
  PlayerProgram game = PlayerGame();
  if (game.Named.empty() || !game.Path.empty()) return {};
  return "QOVA_GAME names " + std::string(game.Named) + ": not found along PATH or in /usr/games";
}

void CheckGameInstall() {
  // The only way back to the caller; every path below ends in EndProgram.
  if (GameInstalled()) return;
  WriteText("\r\n");
  WriteLine(kGameNotFound);
  if (std::string missing = MissingPlayerGame(); !missing.empty()) {
    WriteText("   ");
    WriteGlyphs(missing);
    WriteLine();
  }
  EndProgram(1);
}
