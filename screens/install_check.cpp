// The game installation check.
#include "screens/install_check.h"

#include "app/program_state.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "platform/program_end.h"

namespace {

// Looks for a file here and along PATH.
bool FoundGameFile(std::string_view name) {
  State.GamePath.Assign(FindFile(name, GetEnvironment("PATH")).View());
  return !State.GamePath.Empty();
}

}  // namespace

const std::string_view kGameNotFound = "   ERROR(1)!, Quake Registered not found in this directory";

std::string_view MissingGameFile() {
  for (std::string_view file : {"QUAKE.EXE", "ID1\\PAK1.PAK"})
    if (!FoundGameFile(file)) return file;
  return {};
}

bool GameInstalled() { return MissingGameFile().empty(); }

void CheckGameInstall() {
  if (GameInstalled()) return;
  WriteText("\r\n");
  WriteLine(kGameNotFound);
  EndProgram(1);
}
