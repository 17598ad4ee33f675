// The command interpreter services: the file search, the start of programs,
// and RunCommand with its table of built-in commands and the dispatcher.
#include "platform/dos/command_interpreter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The parser before the console: GCC 12 takes the parser's OutputTarget::Screen, declared
// after the console's Screen, for a shadow of it (-Wshadow).
#include "platform/dos/command_parser.h"

#include "platform/console/console.h"
#include "platform/dos/dos_box.h"
#include "platform/dos/dos_commands.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/program_kind.h"
#include "platform/dos/shell_session.h"
#include "platform/files/beneath.h"
#include "platform/process/ending_signals.h"
#include "platform/process/program_runner.h"

namespace {

// How "qova" starts this program again: the executable's path as it was at start-up.
std::string SelfExecutable;
bool SelfPassesOverride = false;

// Drive C: of the DOS programs; empty means the current directory.
std::string GameDirectory;

// Command words that run a program the player named in place of the one the search finds:
// the word, in capitals, and the program's host path.
std::vector<std::pair<std::string, std::string>> ProgramsInPlace;

constexpr std::string_view kDosBoxMissing =
    "DOS programs run through DOSBox: install the Debian package dosbox";
constexpr std::string_view kNoHostProgram = "not a program this system can start";
constexpr std::string_view kNeedsDisplay =
    "A DOS game needs a graphical display (X or Wayland). Press any key.";

// The non-empty entries of a PATH-style list.
std::vector<std::string_view> ListEntriesOf(std::string_view list) {
  std::vector<std::string_view> entries;
  while (!list.empty()) {
    std::size_t colon = list.find(':');
    std::string_view entry = list.substr(0, colon);
    if (!entry.empty()) entries.push_back(entry);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  return entries;
}

// True when the DOS name stands for something that exists and is not a directory.
bool NamesNonDirectory(std::string_view dosName) {
  return KindOfDosPath(dosName) == DosPathKind::Other;
}

// True when the host path names a regular file (links followed).
bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A file this host can run, or a DOS or Windows program (which needs no execute bit: DOS has
// none, and a copy from a CD often lacks it).
bool IsRunnable(const std::string& path) {
  if (!IsRegularFile(path)) return false;
  return access(path.c_str(), X_OK) == 0 || KindOfProgram(path) != ProgramKind::Host;
}

// A file found for a command word.
struct FoundProgram {
  std::string Path;
  bool Runnable = false;  // else a file this host cannot start (no execute bit, no DOS program)
};

// The host path of the program the player named for a command word without a directory; null
// when the word is left to the search.
const std::string* ProgramInPlace(const PathArgument& word) {
  if (word.Path.find_first_of("\\/") != std::string::npos) return nullptr;
  for (const auto& [commandWord, path] : ProgramsInPlace)
    if (SameFolded(commandWord, word.Path)) return &path;
  return nullptr;
}

// The program a command word names: the word itself or with .COM, .EXE or .BAT appended,
// without regard to case, in the current directory and then along PATH (only in its own
// directory when the word holds one); the first file that is runnable, else the first file
// of those names (whose start then says why it cannot be).
std::optional<FoundProgram> FindProgram(const PathArgument& word) {
  if (word.Refused || word.Path.empty()) return std::nullopt;
  if (const std::string* inPlace = ProgramInPlace(word)) {
    if (!IsRegularFile(*inPlace)) return std::nullopt;
    return FoundProgram{*inPlace, IsRunnable(*inPlace)};
  }
  std::size_t separator = word.Path.find_last_of("\\/");
  std::string name = separator == std::string::npos ? word.Path : word.Path.substr(separator + 1);
  std::vector<std::string> directories;
  if (separator == std::string::npos) {
    directories.emplace_back();
    for (std::string_view entry : ListEntriesOf(GetEnvironment("PATH")))
      directories.emplace_back(entry);
  } else {
    HostPath directory = ResolveDosPath(separator == 0 ? "\\" : word.Path.substr(0, separator));
    if (!directory.Found) return std::nullopt;
    directories.push_back(directory.Path);
  }
  std::optional<FoundProgram> unrunnable;
  for (const std::string& directory : directories) {
    for (std::string_view suffix : {"", ".COM", ".EXE", ".BAT"}) {
      std::optional<std::string> entry = FindEntry(directory, name + std::string(suffix));
      if (!entry) continue;
      std::string path = JoinHostPath(directory.empty() ? "." : directory, *entry);
      if (IsRunnable(path)) return FoundProgram{path, true};
      if (!unrunnable && IsRegularFile(path)) unrunnable = FoundProgram{path, false};
    }
  }
  return unrunnable;
}

// Says that a command line's program did not start: "Bad command or file name", and the
// reason under it when there is one. Nothing once an ending signal has arrived (the program
// is on its way out, and the runner starts nothing more). Returns -1, the status of no run.
int ReportNotStarted(CommandOutput& output, std::string_view reason = {}) {
  if (EndingSignalNoted() != 0) return -1;
  output.Message(kBadCommand);
  if (!reason.empty()) output.Message(reason);
  return -1;
}

// Why a program could not be started, from the errno of its failed start.
std::string_view WhyNotStarted(int error) {
  return error == ENOEXEC ? kNoHostProgram : std::string_view(std::strerror(error));
}

// A host program's output as DOS text: each line feed after a carriage return, as the
// console's teletype takes a line end. Shown at once, never ending the program.
void ShowHostOutput(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + 16);
  for (char c : bytes) {
    if (c == '\n') text += '\r';
    text += c;
  }
  ShowProgramText(text);
}

// Runs a program in the box, inside the line's write boundary, its output shown as it comes
// (or sent where the line sends it); Ctrl-C meanwhile is the console's break once it has ended.
int StartBoxedProgram(const FoundProgram& program, const std::vector<std::string>& arguments,
                      CommandOutput& output) {
  ProgramBox box{*output.Boundary(), output.ProgramOutput(), ShowHostOutput};
  BoxedEnd end = RunBoxedAndWait(program.Path, arguments, nullptr, box);
  if (end.Broken) RequestBreak();
  if (end.Status < 0 && end.StartError != 0)
    ReportNotStarted(output, WhyNotStarted(end.StartError));
  return end.Status;
}

// Starts a program of this host with its arguments, the terminal handed to it (boxed when the
// line has a write boundary), and waits for its end; says why when it could not be started.
int StartHostProgram(const FoundProgram& program, const std::vector<std::string>& arguments,
                     CommandOutput& output) {
  if (!program.Runnable) return ReportNotStarted(output, WhyNotStarted(EACCES));
  if (output.Boundary() != nullptr) return StartBoxedProgram(program, arguments, output);
  int startError = 0;
  int status = -1;
  {
    ConsoleHandOver handOver;
    status =
        RunProgramAndWait(program.Path, arguments, nullptr, output.ProgramOutput(), &startError);
  }
  if (status < 0 && startError != 0) ReportNotStarted(output, WhyNotStarted(startError));
  return status;
}

// The last piece of a host path.
std::string_view FileNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
}

// The line after the command word, as the program receives it as its command tail.
std::string TailOf(const ParsedCommand& command) {
  std::string_view body = command.Body.View();
  std::string tail(body.substr(std::min(body.size(), command.Verb.Start + command.Verb.Length)));
  tail.erase(tail.find_last_not_of(' ') + 1);  // the blank left where a redirection stood
  return tail;
}

// A DOS program, through DOSBox, the trailing arguments after the line's own words. A
// headless program's output is shown (or goes where the line sends it) when it has ended.
int RunDosProgram(const std::string& program, const ParsedCommand& command, CommandOutput& output,
                  const ProgramArguments& trailing) {
  std::string dosBox = FindDosBox();
  if (dosBox.empty()) return ReportNotStarted(output, kDosBoxMissing);
  DosProgramRun run{program,          TailOf(command),        {},
                    GameDirectory,    CurrentDirectoryName(), output.Screen() == ProgramScreen::Own,
                    output.Boundary()};
  for (std::size_t i = 0; i < command.WordCount; ++i)
    run.Words.emplace_back(SpanText(command.Body, command.Words[i]));
  for (const std::string& argument : trailing) {
    run.Tail.append(" ").append(argument);
    run.Words.push_back(argument);
  }
  if (std::optional<std::string> refusal = DosRunRefusal(run)) {
    output.Message(*refusal);
    return -1;
  }
  if (run.Window && !HasGraphicalDisplay()) {
    output.Message(kNeedsDisplay);
    ReadKeyCode();
    return -1;
  }
  DosProgramEnd end;
  if (run.Boundary != nullptr) {  // boxed: headless, this process keeps the terminal
    run.Show = ShowHostOutput;
    end = RunDosProgram(dosBox, run);
    if (end.Broken) RequestBreak();
  } else {
    ConsoleHandOver handOver;
    end = RunDosProgram(dosBox, run);
  }
  output.ProgramText(end.Output);
  return end.ExitCode;
}

// A command word that is no built-in: the program it names, with the words after it and then
// the trailing arguments.
int RunProgram(const ParsedCommand& command, CommandOutput& output,
               const ProgramArguments& trailing) {
  std::optional<FoundProgram> program = FindProgram(ReadPathArgument(command.Body, command.Verb));
  if (!program) return ReportNotStarted(output);
  ProgramKind kind = KindOfProgram(program->Path);
  if (kind == ProgramKind::Windows)
    return ReportNotStarted(
        output, std::string(FileNameOf(program->Path)) + " is a Windows program, not a DOS one");
  if (IsDosProgram(kind)) return RunDosProgram(program->Path, command, output, trailing);
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < command.WordCount; ++i)
    arguments.emplace_back(SpanText(command.Body, command.Words[i]));
  arguments.insert(arguments.end(), trailing.begin(), trailing.end());
  return StartHostProgram(*program, arguments, output);
}

// The program "qova" starts: what is now at this executable's path (an upgrade may have
// replaced it), else, when that is gone, the one the search for "qova" finds.
std::optional<FoundProgram> SelfProgram() {
  if (!SelfExecutable.empty() && IsRunnable(SelfExecutable))
    return FoundProgram{SelfExecutable, true};
  return FindProgram(PathArgument{"qova"});
}

// "qova": this program again, in the current directory.
int RunSelf(const ParsedCommand&, CommandOutput& output) {
  std::optional<FoundProgram> program = SelfProgram();
  if (!program) return ReportNotStarted(output);
  std::vector<std::string> arguments;
  if (SelfPassesOverride) arguments.emplace_back("/o");
  return StartHostProgram(*program, arguments, output);
}

// "command": the user's interactive shell. A shell that could not be used is reported, and a
// key awaited, so that the report is read before anything else fills the screen.
int RunShell(const ParsedCommand&, CommandOutput& output) {
  ShellEnd end;
  {
    ConsoleHandOver handOver;
    end = RunInteractiveShell();
  }
  if (end.Complaint && EndingSignalNoted() == 0) {
    output.Message(*end.Complaint);
    output.Message(" Press any key to continue.");
    ReadKeyCode();
  }
  return end.Status;
}

// A built-in command: its handler (IF's condition instead, which hands back the rest of its
// line) and the rules the dispatcher checks before the handler runs.
struct BuiltInCommand {
  std::string_view Name;  // in capitals; matched without regard to case
  CommandHandler Handler = nullptr;
  std::optional<CommandTail> (*Condition)(const ParsedCommand&, CommandOutput&) = nullptr;
  CommandRules Rules;
  bool KeepsListings = false;  // the handler keeps the directory listings in step itself
};

// No switch taken, and between least and most operands.
constexpr CommandRules NoSwitches(std::size_t least = 0, std::size_t most = SIZE_MAX) {
  return {true, {}, least, most};
}

constexpr CommandRules kDirRules{true, {"B", "A", "AD", "A:D"}};
constexpr CommandRules kDeltreeRules{true, {"Y"}, 1};
constexpr CommandRules kAnything{};  // what the handler reads it checks itself

// The built-in commands; aliases share a handler.
constexpr BuiltInCommand kBuiltIns[] = {
    {"CD", ChangeDirectory, nullptr, NoSwitches()},
    {"CHDIR", ChangeDirectory, nullptr, NoSwitches()},
    {"COMMAND", RunShell, nullptr, kAnything},
    {"COPY", CopyFiles, nullptr, NoSwitches(1, 2)},
    {"DEL", DeleteFiles, nullptr, NoSwitches(1), true},
    {"DELTREE", DeleteTree, nullptr, kDeltreeRules},
    {"DIR", ListDirectory, nullptr, kDirRules, true},
    {"ERASE", DeleteFiles, nullptr, NoSwitches(1), true},
    {"IF", nullptr, IfCondition, kAnything, true},
    {"MD", MakeDirectory, nullptr, NoSwitches(1)},
    {"MKDIR", MakeDirectory, nullptr, NoSwitches(1)},
    {"MOVE", MoveFiles, nullptr, NoSwitches(2, 2)},
    {"QOVA", RunSelf, nullptr, kAnything},
    {"REN", RenameEntry, nullptr, NoSwitches(1, 2)},
    {"RENAME", RenameEntry, nullptr, NoSwitches(1, 2)},
};

// The built-in command of that name, or null.
const BuiltInCommand* FindBuiltIn(std::string_view name) {
  for (const BuiltInCommand& command : kBuiltIns)
    if (SameFolded(command.Name, name)) return &command;
  return nullptr;
}

// Listing and deleting keep the directory listings in step themselves, and so does IF's test;
// after any other command the disk may have changed in ways only a fresh listing shows.
bool KeepsListingsInStep(const ParsedCommand& command) {
  if (command.BadSyntax || command.Verb.Length == 0 || !IsSyntax(command.Body, command.Verb))
    return false;
  const BuiltInCommand* builtIn = FindBuiltIn(SpanText(command.Body, command.Verb));
  return builtIn != nullptr && builtIn->KeepsListings;
}

// Carries out a parsed command line: a built-in command once its rules are met, else a
// program (with the trailing arguments). The command after a holding IF is carried out in
// turn, and drops the directory listings when it does not keep them in step.
int DispatchCommand(const ParsedCommand& command, CommandOutput& output,
                    const ProgramArguments& trailing = {}) {
  if (command.Verb.Length == 0) {
    if (command.WordCount > 0) output.Message(kBadCommand);
    return -1;
  }
  const BuiltInCommand* builtIn = nullptr;
  if (IsSyntax(command.Body, command.Verb))
    builtIn = FindBuiltIn(SpanText(command.Body, command.Verb));
  if (builtIn == nullptr) return RunProgram(command, output, trailing);
  if (!MeetsRules(command, builtIn->Rules, output)) return -1;
  if (builtIn->Condition == nullptr) return builtIn->Handler(command, output);
  std::optional<CommandTail> rest = builtIn->Condition(command, output);
  if (!rest) return -1;
  ParsedCommand next = ParseCommandLine(*rest, IsBuiltInName);
  int status = DispatchCommand(next, output);
  if (!KeepsListingsInStep(next)) ForgetDirectoryListings();
  return status;
}

}  // namespace

bool IsBuiltInName(std::string_view name) { return FindBuiltIn(name) != nullptr; }

LongText FindFile(std::string_view name, std::string_view directoryList) {
  if (NamesNonDirectory(name)) return LongText(name);
  for (std::string_view entry : ListEntriesOf(directoryList)) {
    std::string tried(entry);
    if (tried.back() != '/') tried += '/';
    tried += name;
    if (NamesNonDirectory(tried)) return LongText(tried);
  }
  return {};
}

int ExecProgram(const char* programPath, const char* const* arguments) {
  std::vector<std::string> words;
  for (const char* const* word = arguments; word != nullptr && *word != nullptr; ++word)
    words.emplace_back(*word);
  int status = -1;
  {
    ConsoleHandOver handOver;
    status = RunProgramAndWait(programPath, words, nullptr, -1);
  }
  ForgetDirectoryListings();
  return status;
}

namespace {

// Carries out a command line, its redirection to a file sent to the open file into when one
// is given, a program it starts inside the write boundary when one is given and with the
// trailing arguments after its own.
CommandOutcome RunLine(const CommandLineText& commandLine, ProgramScreen screen, int into,
                       const WriteBoundary* boundary, const ProgramArguments& trailing = {}) {
  CommandTail line;
  line.Assign(commandLine);
  ParsedCommand command = ParseCommandLine(line, IsBuiltInName);
  CommandOutcome outcome;
  {
    CommandOutput output(screen, boundary);
    if (command.BadSyntax) {
      output.Message(kSyntaxError);
    } else if (output.Open(command, into)) {
      outcome.Status = DispatchCommand(command, output, trailing);
    }
    outcome.Reported = output.Reported();
  }
  if (!KeepsListingsInStep(command)) ForgetDirectoryListings();
  return outcome;
}

}  // namespace

CommandOutcome RunCommandChecked(const CommandLineText& commandLine, ProgramScreen screen,
                                 const WriteBoundary* boundary) {
  return RunLine(commandLine, screen, -1, boundary);
}

CommandOutcome RunCommandWith(const CommandLineText& commandLine, ProgramScreen screen,
                              const ProgramArguments& trailing) {
  return RunLine(commandLine, screen, -1, nullptr, trailing);
}

int RunCommand(const CommandLineText& commandLine, ProgramScreen screen) {
  return RunCommandChecked(commandLine, screen).Status;
}

void RunCommandInto(const CommandLineText& commandLine, int file) {
  RunLine(commandLine, ProgramScreen::Text, file, nullptr);
}

void SetSelfCommand(const char* executablePath, bool passOverride) {
  SelfExecutable = executablePath != nullptr ? executablePath : "";
  if (executablePath == nullptr) {
    std::array<char, PATH_MAX> path{};
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length > 0) SelfExecutable.assign(path.data(), static_cast<std::size_t>(length));
  }
  // A relative path would stop naming the program once a command line changes directory.
  if (char* absolute =
          SelfExecutable.empty() ? nullptr : realpath(SelfExecutable.c_str(), nullptr)) {
    SelfExecutable = absolute;
    std::free(absolute);
  }
  SelfPassesOverride = passOverride;
}

namespace {

// The path from the root: a relative one joined to the current directory (links kept, so that
// the program sees the name it was given).
std::string FromTheRoot(const std::string& path) {
  if (path.starts_with('/')) return path;
  std::array<char, PATH_MAX> current{};
  if (getcwd(current.data(), current.size()) == nullptr) return path;
  return JoinHostPath(current.data(), path);
}

}  // namespace

std::string FindHostProgram(std::string_view name, std::string_view directoryList) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos)
    return IsRegularFile(std::string(name)) ? FromTheRoot(std::string(name)) : std::string();
  for (std::string_view entry : ListEntriesOf(directoryList)) {
    std::string path = JoinHostPath(entry, name);
    if (IsRegularFile(path) && access(path.c_str(), X_OK) == 0) return FromTheRoot(path);
  }
  return {};
}

void SetProgramInPlace(std::string_view commandWord, const std::string& hostPath) {
  std::erase_if(ProgramsInPlace,
                [commandWord](const auto& entry) { return SameFolded(entry.first, commandWord); });
  if (!hostPath.empty()) ProgramsInPlace.emplace_back(commandWord, hostPath);
}

void SetGameDirectory(const char* directory) {
  std::array<char, PATH_MAX> current{};
  if (directory == nullptr) directory = getcwd(current.data(), current.size());
  GameDirectory = directory != nullptr ? directory : "";
  HoldGameDirectory(directory);  // every file operation resolves beneath it from now on
}
