// The compilation of the highlighted patch's QuakeC sources.
#include "launch/compilation.h"

#include <cstdlib>
#include <string>

#include "catalogue/patch_files.h"
#include "frame/program_state.h"
#include "frame/screen_header.h"
#include "launch/player_programs.h"
#include "launch/progs_output.h"
#include "launch/working_directory.h"
#include "platform/console/console.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/source_aliases.h"
#include "platform/files/file_identity.h"
#include "platform/process/landlock.h"  // WriteBoundary
#include "platform/process/program_end.h"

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

// The compiler and its DPMI host in the game directory or along PATH, or the compiler that
// QOVA_COMPILER names, which needs no DPMI host; "qccdos" then runs it. Returns whether the
// player named one.
bool RequireCompiler() {
  PlayerProgram compiler = PlayerCompiler();
  UsePlayerProgram(kCompilerWord, compiler);
  if (compiler.Named.empty()) {
    RequireProgram("QCCDOS.EXE", " ERROR(5), QCCDOS.EXE not found in this directory.");
    RequireProgram("CWSDPMI.EXE", " ERROR(5), CWSDPMI.EXE not found in this directory.");
    return false;
  }
  State.GamePath.Assign(compiler.Path);
  if (compiler.Path.empty()) {
    LongText line(" ERROR(5), ");
    line.Append(compiler.Named);
    line.Append(" not found in this directory.");
    StopBeforeStart(line.View());
  }
  return true;
}

LongText PatchPath(std::string_view file) {
  return PatchFilePath(SelectedPatch().DirName.View(), file);
}

void Announce() {
  WriteText("\r\n");
  WriteText(" QOVA will now compile all QC files in ");
  WriteGlyphs(SelectedPatch().DirName.View());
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

// The nine command lines, in order; "%" stands for the patch directory's name.
constexpr std::string_view kSteps[] = {"md %\\qc >nul",
                                       "move %\\*.qc %\\qc >nul",
                                       "move %\\progs.src %\\qc >nul",
                                       "copy qccdos.exe %\\qc >nul",
                                       "copy cwsdpmi.exe %\\qc >nul",
                                       "cd %\\qc >nul",
                                       "qccdos",
                                       "cd...",
                                       "deltree /y %\\qc >nul"};

// Runs command line n (1 to 9) from CommandLine; a program it starts runs in the box, inside
// the boundary, when one is given.
CommandOutcome RunStep(int step, const WriteBoundary* boundary = nullptr) {
  State.CommandLine.Assign(PatchCommand(kSteps[step - 1]));
  return RunCommandChecked(State.CommandLine, ProgramScreen::Text, boundary);
}

// A built-in command line that reported nothing.
bool StepWorked(int step) { return !RunStep(step).Reported; }

// A copy line worked, or had nothing to copy because the program lies only along PATH (the
// compiler is then found there).
bool CopyWorked(int step, std::string_view program) {
  return StepWorked(step) || !FoundHere(program);
}

// The line that says which step failed: " Step n failed: " and its command line.
LongText FailedStepLine(int step) {
  LongText line(" Step ");
  line.Append(static_cast<char>('0' + step));
  line.Append(" failed: ");
  line.Append(PatchCommand(kSteps[step - 1]).View());
  return line;
}

// The result screen: row 3 holds the outcome, rows 5 and 7 (when given) further lines.
void WriteResult(std::string_view outcome, std::string_view second, std::string_view third) {
  ClearScreen();
  WriteLine();
  for (std::string_view line : {outcome, second, third}) {
    if (line.empty()) continue;
    WriteText("\r\n");
    WriteLine(line);
  }
  WriteLine();
}

// The result screen, and the end of the program.
[[noreturn]] void ShowResult(std::string_view outcome, std::string_view second,
                             std::string_view third) {
  WriteResult(outcome, second, third);
  EndProgram(1);
}

// Stops the compilation at a failed step: the sources go back first, then the failure's
// wait (the compiler's messages stay readable until a key), then the result screen.
[[noreturn]] void StopAtStep(int step, WorkingDirectory& work) {
  bool allBack = work.PutSourcesBack();
  WriteLine();
  WriteText(" The compilation failed. Press any key to continue.");
  ReadKeyCode();
  LongText where(allBack ? " The sources are back in "
                         : " Not all sources could be put back into ");
  where.Append(SelectedPatch().DirName.View());
  ShowResult(" QC files were not compiled.", where.View(), FailedStepLine(step).View());
}

// The absolute form of a host path, links resolved; the path itself when it cannot be had.
std::string AbsolutePath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  std::string absolute = resolved != nullptr ? resolved : path;
  std::free(resolved);
  return absolute;
}

// The head followed by as much of the text as fits in one row, "..." where it was cut.
LongText OneRow(std::string_view head, std::string_view text) {
  constexpr std::size_t kWidth = 79;
  LongText line(head);
  if (head.size() + text.size() <= kWidth) {
    line.Append(text);
  } else {
    line.Append(text.substr(0, kWidth - std::min(kWidth, head.size() + 3)));
    line.Append("...");
  }
  return line;
}

// Refuses, before anything is moved, a PROGS.SRC whose output would land outside the patch or
// be written through into another file, and one whose output word cannot be read as the
// compiler reads it.
void RequireOutputInsidePatch() {
  ProgsOutput output = CheckProgsOutput(SelectedPatch().DirName.View());
  switch (output.Verdict) {
    case OutputVerdict::Inside: return;
    case OutputVerdict::Outside:
      StopBeforeStart(
          OneRow(" PROGS.SRC writes its output outside the patch: ", output.Path.View()).View());
    case OutputVerdict::Through:
      StopBeforeStart(
          OneRow(" PROGS.SRC writes through a link or a shared file: ", output.Path.View()).View());
    case OutputVerdict::Unclean:
      StopBeforeStart(" The first line of PROGS.SRC cannot be read cleanly: nothing was compiled.");
    case OutputVerdict::TooLong:
      StopBeforeStart(" The first line of PROGS.SRC is too long: nothing was compiled.");
  }
}

// Refuses, before anything is moved, a PROGS.DAT or PROGS.LNO in the patch directory that the
// compiler would write through into another file: a link, a file with a second name, or no
// regular file.
void RequireOutputsOfTheirOwn(const std::string& patch) {
  LongText name = OutputNotOwnFile(patch);
  if (name.Empty()) return;
  LongText line(" ");
  line.Append(name.View());
  line.Append(" is a link, or no plain file of its own: nothing was compiled.");
  StopBeforeStart(line.View());
}

// The compiler, in a box of its own that lets it write only beneath the patch directory
// (platform/process/program_runner.h): its messages stay on the screen as it wrote them. Where the
// kernel draws no boundary, the box says so among them, and only the checks guard the run.
int RunCompiler(const std::string& patch) {
  WriteBoundary boundary{{patch}};
  return RunStep(7, &boundary).Status;
}

// Everything before the announcement: the programs, a working directory left by a killed run,
// and the checks that refuse a patch before anything is moved. Returns whether the player
// named the compiler.
bool PrepareCompilation(std::string& patch) {
  bool named = RequireCompiler();
  // A working directory that a killed run left is put back first.
  RecoverWorkingDirectory(SelectedPatch().DirName.View());
  // The working directory is removed with all it holds afterwards: one that is there already
  // is the user's, and would be lost.
  if (DirectoryExists(PatchPath("qc").View()))
    StopBeforeStart(" The patch already holds a sub-directory QC: nothing was compiled.");
  // The patch directory and PROGS.DAT by paths that hold wherever the compiler leaves the
  // current directory.
  patch = AbsolutePath(ResolveDosPath(SelectedPatch().DirName.View()).Path);
  RequireOutputsOfTheirOwn(patch);
  RequireOutputInsidePatch();
  return named;
}

// The nine command lines from the announcement on; stops the program at a failed step, the
// sources back. The player's own compiler is neither copied nor given a DPMI host: steps 4
// and 5 are left out and the others keep their numbers. Returns whether step 9 removed the
// working directory.
bool CompileSources(const std::string& patch, bool namedCompiler) {
  Announce();
  std::string progsDat = JoinHostPath(patch, "PROGS.DAT");
  // From the md line on, every way out of here puts the sources back (see WorkingDirectory).
  WorkingDirectory work(SelectedPatch().DirName.View());
  FileStamp before = StampOf(progsDat);
  // Without the working directory the moves would put PROGS.SRC over a file called qc, and
  // the compiler would run in the game directory with "cd..." leading out of it.
  bool made = StepWorked(1) && DirectoryExists(PatchPath("qc").View());
  if (!made || !work.Mark()) {
    work.PutSourcesBack();
    StopBeforeStart(" The working directory QC could not be made: nothing was compiled.");
  }
  if (!StepWorked(2)) StopAtStep(2, work);
  if (!StepWorked(3)) StopAtStep(3, work);
  if (!namedCompiler && !CopyWorked(4, "QCCDOS.EXE")) StopAtStep(4, work);
  if (!namedCompiler && !CopyWorked(5, "CWSDPMI.EXE")) StopAtStep(5, work);
  if (!StepWorked(6) || !work.InWorkingDirectory()) StopAtStep(6, work);
  work.LinkAliases();
  int status = RunCompiler(patch);
  work.UnlinkAliases();
  FileStamp after = StampOf(progsDat);
  // What came out must be a new file of its own in the patch, not one written through.
  bool ownOutput = OutputNotOwnFile(patch).Empty();
  if (status != 0 || !after.Exists || after == before || !ownOutput) StopAtStep(7, work);
  // "cd..." runs only from the working directory, and must arrive in the game directory.
  if (!work.InWorkingDirectory() || !StepWorked(8) || !work.InGameDirectory()) StopAtStep(8, work);

  work.Finish();
  return StepWorked(9) && !DirectoryExists(PatchPath("qc").View());
}

constexpr std::string_view kCompiled = " QC files successfully compiled.";

}  // namespace

void CompilePatch() {
  DrawScreenHead();
  WriteLine();
  std::string patch;
  bool named = PrepareCompilation(patch);
  bool removed = CompileSources(patch, named);
  ShowResult(kCompiled, removed ? std::string_view() : FailedStepLine(9).View(), {});
}

void CompileBeforeLaunch() {
  std::string patch;
  bool named = PrepareCompilation(patch);
  bool removed = CompileSources(patch, named);
  WriteResult(kCompiled, removed ? std::string_view() : FailedStepLine(9).View(), {});
}
