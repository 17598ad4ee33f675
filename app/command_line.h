// The command-line face beside the full screen: --help, --version, --list and --install (with
// --as, --max-size, --update and --describe), answered without taking the terminal, and
// --run, which hands it to the game. Other arguments keep their meaning (/o in any case; the
// full screen ignores the rest); an argument that begins with "-" and is no option, an option
// given twice and, beside --list or --install, an operand no option takes are usage errors
// (after --run NAME, all are the game's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class CommandLineAction { FullScreen, Help, Version, List, Install, Run, UsageError };

struct CommandLineRequest {
  CommandLineAction Action = CommandLineAction::FullScreen;
  bool Override = false;       // /o: the listing's scan without the QuakeC source check
  std::string Archive;         // --install ARCHIVE
  std::string AsName;          // --as NAME
  std::uint64_t MaxBytes = 0;  // --max-size BYTES; 0 for the default
  bool Update = false;         // --update
  bool Describe = false;       // --describe TEXT given
  std::string Description;     // --describe TEXT, in code page 437 (checked)
  std::string Problem;         // for UsageError: the line naming what is wrong
  // --run NAME, and the arguments after it, each whole.
  std::string RunName;
  std::vector<std::string> RunParameters;
};

// Reads the arguments (argv[0] is the program).
CommandLineRequest ParseCommandLine(int argc, const char* const* argv);

// Carries out a request other than FullScreen; returns the exit code: 0 done, 1 refused or
// failed, 2 a usage error, 128 + a signal that stopped an install; for --run the game's exit
// status.
int RunCommandLine(const CommandLineRequest& request);
