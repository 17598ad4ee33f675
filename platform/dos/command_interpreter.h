// This folder holds the stand-in for the DOS command interpreter: the command line's parser
// and its text, the interpreter that carries the lines out, the built-in DOS commands, DOS names
// and paths over the host's files, the kinds of programs a command word starts, DOSBox for the
// DOS programs, the interactive shell session and the source-name aliases for the compiler.
//
// The command interpreter services: the environment, the file search along PATH, starting a
// program, and RunCommand, which carries out the program's DOS command lines natively on this
// host's file system (DIR, DEL, IF EXIST, MD, MOVE, COPY, CD, DELTREE, RENAME, ">nul" and
// "> file" redirection) and starts every other command word as a program. The command line
// it takes is a CommandText (platform/dos/command_text.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/command_text.h"
#include "platform/files/fixed_text.h"
#include "platform/process/environment.h"
#include "platform/process/landlock.h"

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
// A command line built in a shorter text (such as the program's 79-character CommandLine)
// comes as a CommandLineText of its own.
int RunCommand(const CommandLineText& commandLine, ProgramScreen screen = ProgramScreen::Text);
inline int RunCommand(std::string_view syntax, ProgramScreen screen = ProgramScreen::Text) {
  return RunCommand(CommandLineText(syntax), screen);
}

// What became of a command line, for a caller that checks each step it hands over.
struct CommandOutcome {
  int Status = -1;        // the exit status of a program the line started; -1 when none ran
  bool Reported = false;  // the interpreter reported an error, on the screen or to nul
};

// RunCommand with its outcome. A program the line starts may write only within the boundary
// when one is given (see RunProgramAndWait).
CommandOutcome RunCommandChecked(const CommandLineText& commandLine,
                                 ProgramScreen screen = ProgramScreen::Text,
                                 const WriteBoundary* boundary = nullptr);

// Arguments a started program receives after the words of its command line, each whole (blanks
// and quotes in it kept).
using ProgramArguments = std::vector<std::string>;

// RunCommand with arguments that follow the line's own words, each reaching the program whole;
// returns the outcome as RunCommandChecked does.
CommandOutcome RunCommandWith(const CommandLineText& commandLine, ProgramScreen screen,
                              const ProgramArguments& trailing);

// RunCommand for a line that redirects its output to a file: the output goes to the open file
// given instead of the one the line names, so that a listing is written only to a file its
// caller made for it and never through a name someone else put there.
void RunCommandInto(const CommandLineText& commandLine, int file);

// How the command word "qova" starts this program again: the executable to run (null: this
// process's own, its path taken now) and the arguments it passes on (the /o switch of a run
// that was started with it). Set at start-up; tests point it elsewhere. When nothing runnable
// is at that path any more, "qova" runs the program the search for "qova" finds (the current
// directory, then PATH).
void SetSelfCommand(const char* executablePath, bool passOverride);

// The game directory, drive C: of the DOS programs: the directory the program started in (null:
// the current directory). Set at start-up; tests point it elsewhere.
void SetGameDirectory(const char* directory);

// The host program a name stands for (the player's choice of engine or compiler): a name that
// holds "/" is that path (from the current directory when relative); any other is looked up in
// each directory of the PATH-style list, as a shell does. Returns the path of the regular file
// found (for a looked-up name, one this process may execute), or empty.
std::string FindHostProgram(std::string_view name, std::string_view directoryList);

// The command word (without a directory, matched without regard to case) runs the program at
// this host path in place of the one the search would find; an empty path takes the word
// back. The path is started as it is (a DOS program through DOSBox).
void SetProgramInPlace(std::string_view commandWord, const std::string& hostPath);

// True when the word names a built-in command (the parser asks it).
bool IsBuiltInName(std::string_view name);
