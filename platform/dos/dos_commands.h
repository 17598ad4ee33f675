// The built-in DOS commands the program's command lines use, carried out on this host's file
// system: DIR, DEL, MD, MOVE, COPY, CD, DELTREE, RENAME and IF EXIST. Each handler takes a
// parsed command (its switches and operands) that has met its command's rules (checked once by
// the dispatcher beside the table of built-in commands, command_interpreter.cpp), acts, and
// reports what went wrong with the message a DOS interpreter shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/command_parser.h"
#include "platform/process/landlock.h"

// Where a command's output goes: the screen at the cursor, nowhere (">nul") or a file.
class CommandOutput {
 public:
  explicit CommandOutput(ProgramScreen screen = ProgramScreen::Text,
                         const WriteBoundary* boundary = nullptr)
      : screen_(screen), boundary_(boundary) {}
  CommandOutput(const CommandOutput&) = delete;
  CommandOutput& operator=(const CommandOutput&) = delete;
  ~CommandOutput();

  // Opens the command's redirection target; false, with a message on the screen, when the
  // file cannot be created. A file given open (into) takes the output a redirection to a file
  // names, in place of that file.
  bool Open(const ParsedCommand& command, int into = -1);
  // A line of the command's output (a listing): where the output goes, ended by CR LF.
  void Line(std::string_view text);
  // A message of the interpreter: at the cursor unless the output goes to nul.
  void Message(std::string_view text);
  // The descriptor a started program writes its output to; -1 for the terminal.
  int ProgramOutput();
  // True once the interpreter has reported an error (shown or sent to nul).
  bool Reported() const { return reported_; }
  // How a program the command line starts shows itself.
  ProgramScreen Screen() const { return screen_; }
  // Where a program the command line starts may write; null: anywhere.
  const WriteBoundary* Boundary() const { return boundary_; }
  // Output a program left for the interpreter to show (DOS bytes with their own line ends):
  // where the output goes.
  void ProgramText(std::string_view bytes);

 private:
  void Flush();

  OutputTarget target_ = OutputTarget::Screen;
  ProgramScreen screen_;
  const WriteBoundary* boundary_;
  bool reported_ = false;
  int descriptor_ = -1;
  std::string pending_;  // file output not yet written
};

// True for a name a listing line can carry: one whose characters cannot end a line or the
// file. DIR lists no other.
bool ListableName(std::string_view name);

// The messages of the interpreter.
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kUnableToCreateDirectory = "Unable to create directory";
inline constexpr std::string_view kInvalidDirectory = "Invalid directory";
inline constexpr std::string_view kDuplicateOrNotFound = "Duplicate file name or file not found";
inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kRequiredParameterMissing = "Required parameter missing";
inline constexpr std::string_view kInvalidParameterCount = "Invalid number of parameters";
inline constexpr std::string_view kSyntaxError = "Syntax error";
inline constexpr std::string_view kFileCreationError = "File creation error";
inline constexpr std::string_view kAccessDenied = "Access denied";
inline constexpr std::string_view kCopyOntoItself = "File cannot be copied onto itself";
inline constexpr std::string_view kMultipleToSingle = "Cannot move multiple files to a single file";
inline constexpr std::string_view kUnableToMove = "Unable to move";
inline constexpr std::string_view kInvalidSwitch = "Invalid switch - /";  // the switch follows
inline constexpr std::string_view kMountPointKept =
    "Mount point, nothing removed - ";  // its path follows

// The current directory by the names it was reached through beneath the game directory (links
// kept); else as the system names it. Empty when neither is known.
std::string CurrentDirectoryName();

// A relative host path followed name by name from a directory, ".." taking the last one off.
std::string FollowNames(std::string directory, std::string_view path);

// A handler returns the exit status of a program it started, else -1.
using CommandHandler = int (*)(const ParsedCommand& command, CommandOutput& output);

// What a built-in command takes, checked before its handler runs: its switches (when they are
// checked at all) and how many operands.
struct CommandRules {
  bool SwitchesChecked = false;
  std::array<std::string_view, 4> Switches{};  // the switches taken, without "/", in capitals
  std::size_t LeastOperands = 0;
  std::size_t MostOperands = SIZE_MAX;
};

// True when the command keeps the rules; else the first fault is reported (an unknown switch,
// then too few or too many operands).
bool MeetsRules(const ParsedCommand& command, const CommandRules& rules, CommandOutput& output);

int ListDirectory(const ParsedCommand& command, CommandOutput& output);    // DIR
int DeleteFiles(const ParsedCommand& command, CommandOutput& output);      // DEL, ERASE
int MakeDirectory(const ParsedCommand& command, CommandOutput& output);    // MD, MKDIR
int MoveFiles(const ParsedCommand& command, CommandOutput& output);        // MOVE
int CopyFiles(const ParsedCommand& command, CommandOutput& output);        // COPY
int ChangeDirectory(const ParsedCommand& command, CommandOutput& output);  // CD, CHDIR
int DeleteTree(const ParsedCommand& command, CommandOutput& output);       // DELTREE
int RenameEntry(const ParsedCommand& command, CommandOutput& output);      // REN, RENAME

// IF [NOT] EXIST name command: the rest of the line from the command on, for the dispatcher to
// carry out, when the condition holds; nothing when it does not or the line is faulty.
std::optional<CommandTail> IfCondition(const ParsedCommand& command, CommandOutput& output);
