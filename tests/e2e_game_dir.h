// The disk side of the end-to-end tests: a fresh temporary directory that holds game
// directories, a bin directory with the program under its own name "qova", a home directory
// of its own, and the launcher scripts that a tmux pane runs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/temp_tree.h"

// How a launcher script starts the program.
struct LaunchOptions {
  std::filesystem::path Directory = "game";  // relative to the temporary directory
  std::string Shell = "/bin/sh";             // SHELL for the program
  std::string Arguments;                     // appended to "qova", as shell words
  std::string Environment;                   // "NAME=value ..." for qova alone
  // After the program: print "exit=<status>" and the terminal's "terminal: [-]icanon [-]echo",
  // then run an interactive sh with the prompt "sh$ " (the pane then lives on).
  bool ShellAfterwards = false;
  // After the program: print "exit=<status> modes <kept|changed>", the terminal's modes
  // (stty -g) compared with those before the program, in the colours the program left.
  bool ReportModes = false;
  // The program's path or name ("qova": the one PATH finds).
  std::string Program = "qova";
  // The terminal may be closed under the program: the script ignores SIGHUP (the program
  // catches it all the same) and writes the program's exit status to status.txt, and the
  // pane command keeps a shell above it as the session leader, whose end at the close makes
  // the kernel send SIGHUP to the terminal's foreground process group.
  bool OutlivesTerminal = false;
};

class E2eGameDir : public TempTree {
 public:
  E2eGameDir();

  // A game installation in the directory: ID1/PAK1.PAK and a stand-in QUAKE.EXE that prints
  // "GAME ARGS: <its arguments>" and appends "<directory> <arguments>" to game.log here.
  void MakeGame(const std::filesystem::path& directory = "game") const;
  // The standard game: CTF (PROGS.DAT, described "Capture the flag"), ID1, Maps (no patch),
  // Rocket (only a pak0.pak). Listed in that order, they fill slots 1 to 4.
  void MakeStandardGame() const;
  // A patch directory holding PROGS.DAT, and QUAKE_C.INF when a description is given.
  void AddCompiledPatch(const std::filesystem::path& directory,
                        std::string_view description = {}) const;
  // A copy of the QuakeC source patch in tests/fixtures/qc_patch.
  void AddSourcePatch(const std::filesystem::path& directory) const;
  // quake_c.dat with this second line.
  void WriteParameters(const std::filesystem::path& gameDirectory, std::string_view line) const;

  // What the stand-in game logged.
  std::string GameLog() const { return ReadFile("game.log"); }

  // Writes a launcher script for these options and returns the pane command that runs it.
  std::string LaunchCommand(const LaunchOptions& options = {});

 private:
  int launchers_ = 0;
};

// An empty but valid PAK file: the header "PACK", directory offset 12, directory length 0.
std::string EmptyPak();

// A text quoted for sh.
std::string ShellQuoted(std::string_view text);
