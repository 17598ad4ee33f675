// The game launch.
#include "launch/game_launch.h"

#include "frame/program_state.h"
#include "launch/compilation.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"
#include "screens/launch_parameters.h"

void BuildGameCommand() {
  CommandLineText command(State.SelectedSlot == 1 ? "QUAKE -game " : "quake -game ");
  command.AddName(SelectedPatch().DirName.View()).AddSyntax(" ");
  command.AddWords(State.ExtraParameters.View());
  State.CommandLine.Assign(command);
}

void LaunchPatch() {
  ClearScreen();
  ReadLaunchParameters();
  if (SelectedPatch().CompileFlag == 1) CompilePatch();
  WriteLine();
  WriteText(" Now executing Quake with ");
  WriteGlyphs(SelectedPatch().DirName.View());
  WriteLine(" patch ...");
  WriteLine();
  BuildGameCommand();
  RunCommand(State.CommandLine, ProgramScreen::Own);
}
