// The program entry: answers a command-line option without the terminal, or takes the
// terminal, runs the program and gives the terminal back.
#include "app/command_line.h"
#include "app/program_entry.h"
#include "platform/console/terminal.h"
#include "platform/dos/command_interpreter.h"
#include "platform/process/ending_signals.h"

int main(int argc, char** argv) {
  if (CommandLineRequest request = ParseCommandLine(argc, argv);
      request.Action != CommandLineAction::FullScreen)
    return RunCommandLine(request);
  if (!StartTerminal()) return 2;
  // "qova" starts this executable again, passing /o on when this run was started with it.
  SetSelfCommand(nullptr, StartsWithOverride(argc, argv));
  SetGameDirectory(nullptr);  // the program starts in the game directory
  int exitCode = RunQova(argc, argv);
  // A program ended by a signal says so as a shell does, whichever way it then went out.
  if (int signal = EndingSignalNoted(); signal != 0) exitCode = 128 + signal;
  StopTerminal();
  return exitCode;
}
