// The program's run: its switch, the start-up build and the catch of its end.
#include "app/program_entry.h"

#include <cstring>

#include "app/command_loop.h"
#include "app/main_screen.h"
#include "frame/program_state.h"
#include "platform/console/console.h"
#include "platform/process/program_end.h"

namespace {

// True for the one argument the program takes, /o in any case.
bool IsOverrideSwitch(const char* argument) {
  return std::strlen(argument) == 2 && argument[0] == '/' && (argument[1] | 0x20) == 'o';
}

}  // namespace

bool StartsWithOverride(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (IsOverrideSwitch(argv[i])) return true;
  return false;
}

int RunQova(int argc, const char* const* argv) {
  ResetProgramState();
  State.OverrideMode = StartsWithOverride(argc, argv) ? 1 : 0;
  try {
    StartUp();
  } catch (const ProgramEnd& end) {
    return end.ExitCode;
  }
}

void StartUp() {
  ClearScreen();
  ResetColours();
  DrawMainScreen();
  CommandLoop();
}
