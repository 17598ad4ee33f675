// Running a DOS program through DOSBox (Debian's dosbox 0.74), found along PATH. The game
// directory is drive C:, a private control directory drive D: (the batch file that runs the
// program, the exit code it records, the program's captured output, DOSBox's configuration
// and log), and the program's own directory drive E: when it lies outside the game directory.
// DOSBox's own exit status says nothing about the program: its exit code comes back only
// through the batch file. Inside DOSBox every name must be a DOS (8.3) name, matched without
// regard to case; a longer name would show only as an alias like LONGPA~1 whose number
// depends on the directory's order, so such runs are refused before anything starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/landlock.h"

struct DosProgramRun {
  std::string Program;             // the program file: a host path, relative or absolute
  std::string Tail;                // its command tail, passed on exactly (a leading blank included)
  std::vector<std::string> Words;  // the tail's words, each name of the command line whole
  std::string GameDirectory;       // mounted as C:, an absolute path
  std::string CurrentDirectory;    // absolute, by the names it was reached through; inside C:
  bool Window = false;             // draws its own screen: DOSBox opens a window, else headless
  // Where DOSBox may write besides drive D:; given, DOSBox runs boxed
  // (platform/process/program_runner.h) with its messages in its log. Null: anywhere, not boxed.
  const WriteBoundary* Boundary = nullptr;
  void (*Show)(std::string_view bytes) = nullptr;  // boxed: where the box's notice is shown
};

struct DosProgramEnd {
  // The program's exit code, 0 to 255; -1 when none was recorded (DOSBox not started or
  // ended by a signal, the program gone before it ran).
  int ExitCode = -1;
  std::string Output;   // what a headless program wrote to its standard output (DOS bytes)
  bool Broken = false;  // boxed: Ctrl-C arrived and ended it (the caller's break)
};

// The dosbox program along this process's PATH, or empty when there is none.
std::string FindDosBox();

// True when a window can be opened: DISPLAY or WAYLAND_DISPLAY is set.
bool HasGraphicalDisplay();

// Why the program cannot be run as asked, as a line for the screen; nothing when it can. Every
// piece of the current directory below the game directory, of the program's own path there,
// and the directory named after a "-game" parameter must be DOS names of one spelling only.
std::optional<std::string> DosRunRefusal(const DosProgramRun& run);

// True when the name is a DOS file name: 1 to 8 characters, optionally a dot and 1 to 3 more,
// none of them a blank or one of "./\"[]:;|=,+*?<>".
bool IsDosName(std::string_view name);

// Runs the program through the given dosbox and waits for its end. A headless run keeps the
// program's output, a window run leaves it on the window. DOSBox's own messages go to its log.
DosProgramEnd RunDosProgram(const std::string& dosBox, const DosProgramRun& run);
