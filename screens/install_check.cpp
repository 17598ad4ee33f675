// The game installation check.
#include "screens/install_check.h"

#include "app/program_state.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "platform/program_end.h"

namespace {

// Looks for a file here and along PATH; stops the program when it is nowhere.
void RequireGameFile(std::string_view name) {
  State.GamePath.Assign(FindFile(name, GetEnvironment("PATH")).View());
  if (!State.GamePath.Empty()) return;
  WriteText("\r\n");
  WriteLine("   ERROR(1)!, Quake Registered not found in this directory");
  EndProgram(1);
}

}  // namespace

void CheckGameInstall() {
  RequireGameFile("QUAKE.EXE");
  RequireGameFile("ID1\\PAK1.PAK");
}
