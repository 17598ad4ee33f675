// The compilation of the highlighted patch's QuakeC sources.
#include "launch/compilation.h"

#include "app/screen_header.h"
#include "catalogue/patch_table.h"
#include "platform/command_interpreter.h"
#include "platform/console.h"
#include "platform/program_end.h"
#include "platform/source_aliases.h"

namespace {

// A command line of syntax with the patch directory's name in place of each "%".
CommandLineText PatchCommand(std::string_view pattern) {
  CommandLineText command;
  std::string_view dir = SelectedPatch().DirName.View();
  for (std::size_t start = 0;;) {
    std::size_t mark = pattern.find('%', start);
    command.AddSyntax(pattern.substr(start, mark - start));
    if (mark == std::string_view::npos) return command;
    command.AddName(dir);
    start = mark + 1;
  }
}

// Stores the command line in CommandLine and runs it; returns what RunCommand returns.
int RunPatchCommand(std::string_view pattern) {
  State.CommandLine.Assign(PatchCommand(pattern));
  return RunCommand(State.CommandLine);
}

// Stops the program before anything is changed, with a message on row 8.
[[noreturn]] void StopBeforeStart(std::string_view message) {
  WriteText("\r\n");
  WriteLine(message);
  WriteLine();
  EndProgram(1);
}

void RequireProgram(std::string_view program, std::string_view message) {
  State.GamePath.Assign(FindFile(program, GetEnvironment("PATH")).View());
  if (State.GamePath.Empty()) StopBeforeStart(message);
}

LongText PatchPath(std::string_view file) {
  return PatchFilePath(SelectedPatch().DirName.View(), file);
}

void Announce() {
  WriteText("\r\n");
  WriteText(" QOVA will now compile all QC files in ");
  WriteText(SelectedPatch().DirName.View());
  WriteLine(" to a working");
  WriteText("\r\n");
  WriteText(" PROGS.DAT patch file.");
  WriteRepeated(' ', 39);
  WriteLine();
  WriteText("\r\n");
  WriteRepeated(' ', 14);
  WriteText("Press any key to continue.");
  WriteRepeated(' ', 21);
  WriteLine();
  ReadKeyCode();
}

// The result screen: row 3 holds the outcome, row 5 (when given) a second line.
[[noreturn]] void ShowResult(std::string_view outcome, std::string_view detail) {
  ClearScreen();
  WriteLine();
  WriteText("\r\n");
  WriteLine(outcome);
  if (!detail.empty()) {
    WriteText("\r\n");
    WriteText(detail);
    WriteLine(SelectedPatch().DirName.View());
  }
  WriteLine();
  EndProgram(1);
}

}  // namespace

void CompilePatch() {
  DrawScreenHead();
  WriteLine();
  RequireProgram("QCCDOS.EXE", " ERROR(5), QCCDOS.EXE not found in this directory.");
  RequireProgram("CWSDPMI.EXE", " ERROR(5), CWSDPMI.EXE not found in this directory.");
  // The working directory is removed with all it holds afterwards: one that is there already
  // is the user's, and would be lost.
  if (DirectoryExists(PatchPath("qc").View()))
    StopBeforeStart(" The patch already holds a sub-directory QC: nothing was compiled.");
  Announce();

  FileStamp before = StampOf(PatchPath("PROGS.DAT").View());
  RunPatchCommand("md %\\qc >nul");
  // Without the working directory the moves would put PROGS.SRC over a file called qc, and
  // the compiler would run in the game directory with "cd..." leading out of it.
  if (!DirectoryExists(PatchPath("qc").View()))
    StopBeforeStart(" The working directory QC could not be made: nothing was compiled.");
  RunPatchCommand("move %\\*.qc %\\qc >nul");
  RunPatchCommand("move %\\progs.src %\\qc >nul");
  RunPatchCommand("copy qccdos.exe %\\qc >nul");
  RunPatchCommand("copy cwsdpmi.exe %\\qc >nul");
  RunPatchCommand("cd %\\qc >nul");
  SourceAliases aliases;
  LinkSourceAliases(aliases);
  int status = RunPatchCommand("qccdos");
  UnlinkSourceAliases(aliases);
  RunPatchCommand("cd...");
  FileStamp after = StampOf(PatchPath("PROGS.DAT").View());
  bool compiled = status == 0 && after.Exists && after != before;

  if (compiled) {
    RunPatchCommand("deltree /y %\\qc >nul");
    ShowResult(" QC files successfully compiled.", {});
  }
  // The sources go back into the patch directory rather than being removed with the working
  // directory, before the wait, so that Ctrl-Break there leaves them in place; the moves
  // write nothing, and the compiler's messages stay readable until a key is pressed.
  RunPatchCommand("move %\\qc\\*.qc % >nul");
  RunPatchCommand("move %\\qc\\progs.src % >nul");
  if (!WorkingDirectoryHoldsSources(PatchPath("qc").View()))
    RunPatchCommand("deltree /y %\\qc >nul");
  WriteLine();
  WriteText(" The compilation failed. Press any key to continue.");
  ReadKeyCode();
  ShowResult(" QC files were not compiled.", " The sources are back in ");
}
