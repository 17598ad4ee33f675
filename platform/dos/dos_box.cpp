// DOS programs run through DOSBox: the checks before a run, the control directory, the batch
// file and the exit code it records. Facts about Debian's dosbox 0.74 this relies on:
//  - "-c" lines and batch files read "%" as the start of a variable: it is doubled;
//  - a batch run without "call" never returns to the "-c" list, and without a last "exit"
//    DOSBox never ends; the program must start on C:, or what it writes lands on drive Z:;
//  - "IF ERRORLEVEL n" compares n in 8 bits, and a redirection on an IF line creates its file
//    even when the condition is false: the exit code is built digit by digit with SET;
//  - a missing program leaves the errorlevel as it was, so the batch checks the file first;
//  - without SDL_AUDIODRIVER=dummy SDL prints an ALSA error and writes under HOME, without a
//    video driver and a display it draws over the terminal, and without "mididevice=none" the
//    MIDI set-up prints an ALSA error; "-conf" with a file of our own keeps DOSBox from
//    writing its configuration under HOME.
#include "platform/dos/dos_box.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/dos/dos_commands.h"
#include "platform/dos/dos_path.h"
#include "platform/files/descriptor_write.h"
#include "platform/files/file_descriptor.h"
#include "platform/process/environment.h"
#include "platform/process/private_directory.h"
#include "platform/process/program_runner.h"

namespace {

constexpr std::string_view kConfiguration = "[midi]\nmpu401=none\nmididevice=none\n";
constexpr std::string_view kBatchName = "RUN.BAT";
constexpr std::string_view kExitCodeName = "RC.TXT";
constexpr std::string_view kOutputName = "OUT.TXT";
constexpr std::size_t kOutputLimit = 1 << 20;
constexpr std::string_view kNotStarted = "Not started: ";

// The text with every "%" doubled, as batch files and DOSBox's "-c" lines read it.
std::string DoublePercent(std::string_view text) {
  std::string doubled;
  for (char c : text) doubled.append(c == '%' ? 2 : 1, c);
  return doubled;
}

// The part of the path below the directory ("" for the directory itself), both absolute
// paths by names; nothing when the path lies outside it.
std::optional<std::string> PartBelow(const std::string& directory, const std::string& path) {
  if (path == directory) return std::string();
  std::string prefix = directory == "/" ? directory : directory + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return path.substr(prefix.size());
}

// The "/"-separated pieces of a relative path.
std::vector<std::string> PiecesOf(std::string_view relative) {
  std::vector<std::string> pieces;
  while (!relative.empty()) {
    std::size_t slash = relative.find('/');
    pieces.emplace_back(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
  }
  return pieces;
}

bool IsDosNameCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// The refusal for a name inside DOSBox that is no DOS name, or that another entry of its
// directory shares in another case (DOSBox would show one of them under an alias); nothing
// for a name DOSBox shows as it is.
std::optional<std::string> NameRefusal(const std::string& directory, std::string_view name) {
  std::string quoted(1, '"');  // appended, not "\"" + name: GCC 12 -O3 warns falsely on that
  quoted += name;
  quoted += '"';
  if (!IsDosName(name))
    return std::string(kNotStarted) + quoted + " is no DOS name (up to 8 characters, a dot and 3)";
  std::string spelling = FindEntry(directory, name).value_or(std::string(name));
  if (OtherEntryNamed(directory, name, spelling))
    return std::string(kNotStarted) + quoted + " differs from another name only in case";
  return std::nullopt;
}

// The refusal for the first piece of a path below the directory that DOSBox cannot name.
std::optional<std::string> PiecesRefusal(std::string directory, std::string_view relative) {
  for (const std::string& piece : PiecesOf(relative)) {
    if (std::optional<std::string> refusal = NameRefusal(directory, piece)) return refusal;
    directory = JoinHostPath(directory, piece);
  }
  return std::nullopt;
}

// The refusal for the game directory named after "-game": a patch directory of C:.
std::optional<std::string> GameParameterRefusal(const std::string& game,
                                                const std::vector<std::string>& words) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (SameFolded(words[i], "-game")) return NameRefusal(game, words[i + 1]);
  return std::nullopt;
}

// DOSBox's shell takes "<", ">" and "|" outside double quotes as redirections: such a tail
// cannot reach the program as it is.
bool HoldsRedirection(std::string_view tail) {
  bool quoted = false;
  for (char c : tail) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '<' || c == '>' || c == '|')) return true;
  }
  return false;
}

bool EndsWithProgramExtension(std::string_view name) {
  return name.size() > 4 && (SameFolded(name.substr(name.size() - 4), ".EXE") ||
                             SameFolded(name.substr(name.size() - 4), ".COM"));
}

// Where things lie inside DOSBox.
struct DosLayout {
  std::optional<std::string> Refusal;  // why the program cannot run; nothing when it can
  std::string Game;                    // drive C:, a real path
  std::string ProgramDirectory;        // drive E: when the program lies outside C:, else empty
  std::string Program;    // the program's DOS path: "C:\SRC\QC\QCCDOS.EXE", "E:\QUAKE.EXE"
  std::string Directory;  // the current directory on C:: "\", "\SRC\QC"
};

// The DOS path of a relative host path: "\" and the pieces joined by "\".
std::string DosPathOf(std::string_view relative) {
  std::string path = "\\";
  for (const std::string& piece : PiecesOf(relative)) path += (path.size() > 1 ? "\\" : "") + piece;
  return path;
}

// An absolute path by names, "." and ".." taken as steps, links kept.
std::string AbsoluteName(const std::string& current, const std::string& path) {
  return path.front() == '/' ? FollowNames("/", path) : FollowNames(current, path);
}

DosLayout PlanDosRun(const DosProgramRun& run) {
  DosLayout layout;
  layout.Game = run.GameDirectory.empty() ? std::string() : AbsoluteName("/", run.GameDirectory);
  std::string program =
      run.Program.empty() ? std::string() : AbsoluteName(run.CurrentDirectory, run.Program);
  std::optional<std::string> here;
  if (!layout.Game.empty() && !run.CurrentDirectory.empty())
    here = PartBelow(layout.Game, run.CurrentDirectory);
  if (!here)
    layout.Refusal =
        std::string(kNotStarted) + "the current directory lies outside the game directory";
  if (program.empty()) layout.Refusal = std::string(kNotStarted) + "the program file is gone";
  if (layout.Refusal) return layout;
  std::size_t slash = program.find_last_of('/');
  std::string directory = slash == 0 ? "/" : program.substr(0, slash);
  std::string name = program.substr(slash + 1);
  std::optional<std::string> programPart = PartBelow(layout.Game, directory);
  layout.Directory = DosPathOf(*here);
  if (programPart) {
    layout.Program = "C:" + DosPathOf(*programPart) + (programPart->empty() ? "" : "\\") + name;
  } else {
    layout.ProgramDirectory = directory;
    layout.Program = "E:\\" + name;
  }
  std::optional<std::string>& refusal = layout.Refusal;
  refusal = PiecesRefusal(layout.Game, *here);
  if (!refusal && programPart) refusal = PiecesRefusal(layout.Game, *programPart);
  if (!refusal) refusal = NameRefusal(directory, name);
  if (!refusal && !EndsWithProgramExtension(name))
    refusal =
        std::string(kNotStarted) + "a DOS program's name ends in .EXE or .COM: \"" + name + "\"";
  if (!refusal) refusal = GameParameterRefusal(layout.Game, run.Words);
  if (!refusal && HoldsRedirection(run.Tail))
    refusal =
        std::string(kNotStarted) + "DOS would take < > or | in the parameters as a redirection";
  if (!refusal && (layout.Game + layout.ProgramDirectory).find('"') != std::string::npos)
    refusal = std::string(kNotStarted) + "DOSBox cannot mount a directory whose path holds a quote";
  return layout;
}

// The lines that set H, T and U to the hundreds, tens and units of the errorlevel. A value
// above 255 would be compared in 8 bits, so those tests are skipped where H (and T) are at
// their top.
void AddExitCodeLadder(std::vector<std::string>& lines) {
  lines.emplace_back("SET H=0");
  lines.emplace_back("IF ERRORLEVEL 100 SET H=1");
  lines.emplace_back("IF ERRORLEVEL 200 SET H=2");
  lines.emplace_back("SET T=0");
  for (char t = '1'; t <= '9'; ++t)
    lines.push_back(std::string(t >= '6' ? "IF NOT %H%==2 " : "") + "IF ERRORLEVEL %H%" + t +
                    "0 SET T=" + t);
  lines.emplace_back("SET U=0");
  for (char u = '1'; u <= '9'; ++u)
    lines.push_back(std::string(u >= '6' ? "IF NOT %H%%T%==25 " : "") + "IF ERRORLEVEL %H%%T%" + u +
                    " SET U=" + u);
}

// The batch file: to the current directory on C:, the program (when it is still there) with
// its tail, and its exit code in three digits into D:\RC.TXT.
std::string BatchFile(const DosLayout& layout, std::string_view tail, bool keepOutput) {
  std::string program = DoublePercent(layout.Program);
  std::vector<std::string> lines{
      "@ECHO OFF", "C:", "CD " + DoublePercent(layout.Directory),
      "IF NOT EXIST " + program + " GOTO END",
      program + DoublePercent(tail) + (keepOutput ? " >D:\\" + std::string(kOutputName) : "")};
  AddExitCodeLadder(lines);
  lines.push_back("ECHO %H%%T%%U%>D:\\" + std::string(kExitCodeName));
  lines.emplace_back(":END");
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string MountLine(char drive, const std::string& directory) {
  return std::string("mount ") + drive + " \"" + DoublePercent(directory) + "\"";
}

// Up to limit bytes of a file of the control directory (its name in any case); empty when
// there is none.
std::string ReadControlFile(const std::string& directory, std::string_view name,
                            std::size_t limit) {
  std::optional<std::string> entry = FindEntry(directory, name);
  if (!entry) return {};
  FileDescriptor file(
      open(JoinHostPath(directory, *entry).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.Valid()) return {};
  std::string text;
  char block[4096];
  ssize_t got = 0;
  while (text.size() < limit && (got = read(file.Get(), block, sizeof block)) > 0)
    text.append(block, static_cast<std::size_t>(got));
  if (text.size() > limit) text.resize(limit);
  return text;
}

// The exit code the batch file recorded: three digits and the line end; -1 when there is none.
int RecordedExitCode(const std::string& directory) {
  std::string text = ReadControlFile(directory, kExitCodeName, 16);
  if (text.size() < 3 || text.substr(3).find_first_not_of("\r\n") != std::string::npos) return -1;
  int code = 0;
  for (char c : text.substr(0, 3)) {
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  return code <= 255 ? code : -1;
}

// Runs dosbox with its standard output and its standard error going to the log: boxed
// inside the boundary when one is given (its notice shown by show), else as it is.
BoxedEnd RunLogged(const std::string& dosBox, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, int log,
                   const WriteBoundary* boundary, void (*show)(std::string_view)) {
  if (boundary != nullptr)
    return RunBoxedAndWait(dosBox, arguments, &environment, ProgramBox{*boundary, log, show});
  BoxedEnd end;
  FileDescriptor savedError(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  // Without a copy of standard error DOSBox's own messages go to the terminal: seen, not lost.
  if (savedError.Valid()) (void)dup2(log, STDERR_FILENO);
  end.Status = RunProgramAndWait(dosBox, arguments, &environment, log, nullptr);
  if (savedError.Valid()) (void)dup2(savedError.Get(), STDERR_FILENO);
  return end;
}

}  // namespace

std::string FindDosBox() {
  const char* variable = std::getenv("PATH");
  for (std::string_view list = variable != nullptr ? variable : ""; !list.empty();) {
    std::size_t colon = list.find(':');
    std::string_view entry = list.substr(0, colon);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    std::string path = JoinHostPath(entry.empty() ? "." : entry, "dosbox");
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0)
      return path;
  }
  return {};
}

bool HasGraphicalDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

bool IsDosName(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string_view::npos && extension.empty()) return false;
  for (char c : base)
    if (!IsDosNameCharacter(c)) return false;
  for (char c : extension)
    if (!IsDosNameCharacter(c)) return false;
  return true;
}

std::optional<std::string> DosRunRefusal(const DosProgramRun& run) {
  return PlanDosRun(run).Refusal;
}

DosProgramEnd RunDosProgram(const std::string& dosBox, const DosProgramRun& run) {
  DosProgramEnd end;
  DosLayout layout = PlanDosRun(run);
  PrivateDirectory control("qova-dos-");
  const std::string& directory = control.Path();
  if (layout.Refusal || directory.empty() || directory.find('"') != std::string::npos) return end;
  std::string configuration = JoinHostPath(directory, "DOSBOX.CNF");
  if (!WriteWholeFile(configuration, kConfiguration) ||
      !WriteWholeFile(JoinHostPath(directory, kBatchName),
                      BatchFile(layout, run.Tail, !run.Window)))
    return end;
  std::vector<std::string> arguments{
      "-conf", configuration, "-c", MountLine('c', layout.Game), "-c", MountLine('d', directory)};
  if (!layout.ProgramDirectory.empty())
    arguments.insert(arguments.end(), {"-c", MountLine('e', layout.ProgramDirectory)});
  arguments.insert(arguments.end(), {"-c", "call d:\\" + std::string(kBatchName), "-c", "exit"});
  // SDL 1.2 draws only through X; naming it keeps a failed window from falling back to
  // drawing over the terminal.
  std::vector<std::string> environment = EnvironmentWith(
      {{"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", run.Window ? "x11" : "dummy"}});
  FileDescriptor log(open(JoinHostPath(directory, "DOSBOX.LOG").c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!log.Valid()) return end;
  // DOSBox writes its drive D: besides what the run's boundary allows.
  std::optional<WriteBoundary> boundary;
  if (run.Boundary != nullptr) {
    boundary = *run.Boundary;
    boundary->Beneath.push_back(directory);
  }
  BoxedEnd ran = RunLogged(dosBox, arguments, environment, log.Get(),
                           boundary ? &*boundary : nullptr, run.Show);
  end.Broken = ran.Broken;
  if (ran.Status >= 0) end.ExitCode = RecordedExitCode(directory);
  if (!run.Window) end.Output = ReadControlFile(directory, kOutputName, kOutputLimit);
  return end;
}
