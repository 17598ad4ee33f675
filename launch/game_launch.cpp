// The game launch.
#include "launch/game_launch.h"

#include "frame/program_state.h"
#include "launch/compilation.h"
#include "launch/player_programs.h"
#include "platform/console/console.h"
#include "platform/dos/dos_path.h"
#include "screens/launch_parameters.h"

namespace {

// Rows 1 to 3: the line that names the patch, between two empty ones.
void AnnounceLaunch() {
  WriteLine();
  WriteText(" Now executing Quake with ");
  WriteGlyphs(SelectedPatch().DirName.View());
  WriteLine(" patch ...");
  WriteLine();
}

// Builds the command line and starts the game by it (the one QOVA_GAME names, when it names
// one), the trailing arguments after the line's own.
CommandOutcome StartGame(const ProgramArguments& trailing) {
  BuildGameCommand();
  UsePlayerProgram(kGameWord, PlayerGame());
  return RunCommandWith(State.CommandLine, ProgramScreen::Own, trailing);
}

}  // namespace

void BuildGameCommand() {
  // Slot 1 spells the program in capitals, any other slot in lower case; the space after the
  // directory is added even when ExtraParameters is empty.
  CommandLineText command(State.SelectedSlot == 1 ? "QUAKE -game " : "quake -game ");
  command.AddName(SelectedPatch().DirName.View()).AddSyntax(" ");
  command.AddWords(State.ExtraParameters.View());
  State.CommandLine.Assign(command);
}

void LaunchPatch() {
  ClearScreen();
  ReadLaunchParameters();
  if (SelectedPatch().CompileFlag == 1) CompilePatch();
  AnnounceLaunch();
  StartGame({});
}

int LaunchFromCommandLine(const ProgramArguments& parameters) {
  ClearScreen();
  // Without the parameters file the game starts without saved parameters.
  State.ExtraParameters.Clear();
  if (KindOfDosPath("quake_c.dat") == DosPathKind::Other) ReadLaunchParameters();
  if (SelectedPatch().CompileFlag == 1) CompileBeforeLaunch();
  AnnounceLaunch();
  CommandOutcome outcome = StartGame(parameters);
  return outcome.Status >= 0 ? outcome.Status : 1;
}
