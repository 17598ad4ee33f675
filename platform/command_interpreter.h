// The command interpreter services: the environment, the file search along PATH, starting a
// program, and RunCommand, which carries out the program's DOS command lines natively on this
// host's file system (DIR, DEL, IF EXIST, MD, MOVE, COPY, CD, DELTREE, RENAME, ">nul" and
// "> file" redirection) and starts every other command word as a program.
//
// A command line is a CommandText: every character carries the kind of piece it came from, so
// the interpreter never mistakes a directory name or typed text for command syntax:
//  - Syntax: the program's own literal text, split on blanks, with redirection and switches;
//  - Name: one name (a directory name, a typed new name); it belongs whole to the word it
//    stands in, whatever characters it holds (blanks, ">", "|", "&", ";", quotes, "%", "\");
//  - Words: typed arguments, split on blanks but never read as syntax.
// The text form (what is cut and shown) is the characters in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/fixed_text.h"

enum class CharKind : std::uint8_t { Syntax, Name, Words };

template <std::size_t Capacity>
class CommandText {
 public:
  constexpr CommandText() = default;
  constexpr CommandText(std::string_view syntax) { AddSyntax(syntax); }  // NOLINT

  constexpr CommandText& AddSyntax(std::string_view text) { return Add(text, CharKind::Syntax); }
  constexpr CommandText& AddName(std::string_view text) { return Add(text, CharKind::Name); }
  constexpr CommandText& AddWords(std::string_view text) { return Add(text, CharKind::Words); }
  // Appends text whose characters all carry the given kind (what is beyond the capacity is cut).
  constexpr CommandText& Add(std::string_view text, CharKind kind) {
    std::size_t start = text_.Length();
    text_.Append(text);
    for (std::size_t i = start; i < text_.Length(); ++i) kinds_[i] = kind;
    return *this;
  }

  // Copies another command line, cut to this capacity, the kinds kept.
  template <std::size_t Other>
  constexpr void Assign(const CommandText<Other>& other) {
    text_.Clear();
    for (std::size_t i = 0; i < other.Length(); ++i) Add(other.View().substr(i, 1), other.KindAt(i));
  }

  constexpr std::string_view View() const { return text_.View(); }
  constexpr std::size_t Length() const { return text_.Length(); }
  constexpr CharKind KindAt(std::size_t index) const { return kinds_[index]; }

 private:
  FixedText<Capacity> text_;
  std::array<CharKind, Capacity> kinds_{};
};

// A command line as handed to RunCommand (up to 255 characters).
using CommandLineText = CommandText<255>;

// The most characters of a command line that reach the interpreter ("/C" and the line share
// a 126-character command tail).
constexpr std::size_t kCommandTailLimit = 124;

// The value of an environment variable (the name is looked up in capitals, at most 31
// characters of it); empty when absent. The value comes whole.
std::string_view GetEnvironment(std::string_view name);

// Searches for a file: the name itself relative to the current directory, then each entry of
// the PATH-style list (this host's separator) joined with the name. Names are DOS names ("\"
// separates directories) matched without regard to case. Returns the text tried that found a
// file that is not a directory (the bare name when found in the current directory), or empty.
LongText FindFile(std::string_view name, std::string_view directoryList);

// Runs the program at the host path with its arguments (the words after the program name,
// ended by a null pointer; null for none), the terminal handed to it, and waits for its end.
// Returns its exit status (128 + the signal when a signal ended it), or -1 when it could not
// be started.
int ExecProgram(const char* programPath, const char* const* arguments);

// Carries out one command line (cut to its first 124 characters) and waits until it and any
// program it started have ended. Besides the DOS commands, "qova" starts this program again
// (see SetSelfCommand) and "command" the user's interactive shell, whose last directory
// becomes the current one. Messages of the interpreter appear at the cursor unless the line
// ends in ">nul". Returns the exit status of a program the line started, or -1 when no
// program ran; callers other than the compilation do not look at it.
//
// A DOS program (told by its first bytes) runs through DOSBox, whose exit code for it is
// returned; the screen tells how: a Text program runs headless and its output is shown when it
// ends, a program that draws its Own screen (the game) gets a window, and without a graphical
// display the line says so and waits for a key instead.
enum class ProgramScreen { Text, Own };
int RunCommand(const CommandLineText& commandLine, ProgramScreen screen = ProgramScreen::Text);
inline int RunCommand(std::string_view syntax, ProgramScreen screen = ProgramScreen::Text) {
  return RunCommand(CommandLineText(syntax), screen);
}
// A command line built in a shorter text (such as the program's 79-character CommandLine).
template <std::size_t Capacity>
int RunCommand(const CommandText<Capacity>& commandLine, ProgramScreen screen = ProgramScreen::Text) {
  CommandLineText whole;
  whole.Assign(commandLine);
  return RunCommand(whole, screen);
}

// What became of a command line, for a caller that checks each step it hands over.
struct CommandOutcome {
  int Status = -1;        // the exit status of a program the line started; -1 when none ran
  bool Reported = false;  // the interpreter reported an error, on the screen or to nul
};

// RunCommand with its outcome.
CommandOutcome RunCommandChecked(const CommandLineText& commandLine, ProgramScreen screen = ProgramScreen::Text);
template <std::size_t Capacity>
CommandOutcome RunCommandChecked(const CommandText<Capacity>& commandLine,
                                 ProgramScreen screen = ProgramScreen::Text) {
  CommandLineText whole;
  whole.Assign(commandLine);
  return RunCommandChecked(whole, screen);
}

// How the command word "qova" starts this program again: the executable to run (null: this
// process's own, its path taken now) and the arguments it passes on (the /o switch of a run
// that was started with it). Set at start-up; tests point it elsewhere. When nothing runnable
// is at that path any more, "qova" runs the program the search for "qova" finds (the current
// directory, then PATH).
void SetSelfCommand(const char* executablePath, bool passOverride);

// The game directory, drive C: of the DOS programs: the directory the program started in (null:
// the current directory). Set at start-up; tests point it elsewhere.
void SetGameDirectory(const char* directory);
