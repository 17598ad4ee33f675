// The interactive shell of the "command" line: the user's own shell ($SHELL, else /bin/sh) on
// the terminal, prepared so that EXIT (in capitals as well) leaves it and the directory the
// user leaves it in becomes this program's current directory. bash gets a start-up file of
// its own (--rcfile), zsh a private ZDOTDIR, POSIX shells (sh, dash, ksh) the ENV file; each
// first reads the user's own start-up file. Other shells run as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class ShellFamily { Bash, Zsh, Posix, Other };

// The family of a shell, told by the name of its program ("/bin/bash", "-zsh", "dash").
ShellFamily ShellFamilyOf(std::string_view shellPath);

// A start-up file written into the session's private directory.
struct StartupFile {
  std::string_view Name;
  std::string_view Text;
};

std::vector<StartupFile> ShellStartupFiles(ShellFamily family);

// How the shell is started: its arguments and the environment variables set for it.
struct ShellLaunch {
  std::vector<std::string> Arguments;
  std::vector<std::pair<std::string, std::string>> Variables;
};

// The launch of a shell whose start-up files lie in the private directory; the user's own
// ENV and ZDOTDIR are passed on so the start-up files can read the user's files.
ShellLaunch PlanShellLaunch(ShellFamily family, const std::string& privateDirectory);

// The file, inside the private directory, the shell writes its last directory to.
inline constexpr std::string_view kShellDirectoryFile = "cwd";

// Makes the directory named by the file (one line, as "pwd -P" writes it) the current
// directory; false, with the directory unchanged, when the file is missing or names no
// directory.
bool AdoptShellDirectory(const std::string& directoryFile);

// What became of a run of the user's shell.
struct ShellEnd {
  int Status = -1;  // its exit status; -1 when it did not start
  // Why the run failed, in one line: a shell that could not be started, or that ended with a
  // failure before it had run a session (it never took its start-up file). Nothing otherwise.
  std::optional<std::string> Complaint;
};

// Runs the user's shell until it ends.
ShellEnd RunInteractiveShell();
