// The game installation check.
#include "screens/install_check.h"

#include "frame/program_state.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"
#include "platform/process/program_end.h"

namespace {

// Looks for a file here and along PATH.
bool FoundGameFile(std::string_view name) {
  State.GamePath.Assign(FindFile(name, GetEnvironment("PATH")).View());
  return !State.GamePath.Empty();
}

}  // namespace

const std::string_view kGameNotFound = "   ERROR(1)!, Quake Registered not found in this directory";

bool GameInstalled() { return FoundGameFile("QUAKE.EXE") && FoundGameFile("ID1\\PAK1.PAK"); }

void CheckGameInstall() {
  if (GameInstalled()) return;
  WriteText("\r\n");
  WriteLine(kGameNotFound);
  EndProgram(1);
}
