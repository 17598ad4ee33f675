// The interactive shell session.
#include "platform/dos/shell_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_path.h"
#include "platform/files/descriptor_write.h"
#include "platform/files/disk_operations.h"
#include "platform/process/environment.h"
#include "platform/process/private_directory.h"
#include "platform/process/program_runner.h"

namespace {

// Runs the user's shell to its end and then moves this program into the directory the shell was
// left in. RunInteractiveShell checks the shell, writes its start-up files into a private
// directory, and has PlanShellLaunch build the arguments and variables that lead the shell to
// them. An exit hook in those files writes the last directory to a file, which AdoptShellDirectory
// reads once the shell has ended. The script texts and PlanShellLaunch share the QOVA_ variable
// names, so both must change together. When preparation fails, the family falls back to Other and
// the shell runs without the hook.
constexpr std::string_view kBashStartup =
    "# Started by Qovana: the user's start-up file, EXIT as the way out, the directory kept.\n"
    "if [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n"
    "shopt -s expand_aliases\n"
    "alias EXIT=exit\n"
    "trap 'pwd -P > \"$QOVA_CWD_FILE\" 2>/dev/null' EXIT\n";

// ENV gets the user's value back, or is unset, so that a shell started inside the session does not
// read this file again. The alias and the trap come after the user's file, so they win over what
// it sets.
constexpr std::string_view kPosixStartup =
    "# Started by Qovana: the user's start-up file, EXIT as the way out, the directory kept.\n"
    "if [ -n \"$QOVA_USER_ENV\" ] && [ -f \"$QOVA_USER_ENV\" ]; then . \"$QOVA_USER_ENV\"; fi\n"
    "if [ -n \"$QOVA_USER_ENV\" ]; then ENV=$QOVA_USER_ENV; else unset ENV; fi\n"
    "alias EXIT=exit\n"
    "trap 'pwd -P > \"$QOVA_CWD_FILE\" 2>/dev/null' EXIT\n";

// zsh reads .zshenv and .zshrc from ZDOTDIR; both hand over to the user's own files, and the
// user's ZDOTDIR is in force once they have run.
constexpr std::string_view kZshEnv =
    "QOVA_ZDOTDIR=$ZDOTDIR\n"
    "ZDOTDIR=$QOVA_USER_ZDOTDIR\n"
    "if [[ -f $ZDOTDIR/.zshenv ]]; then . $ZDOTDIR/.zshenv; fi\n"
    "QOVA_USER_ZDOTDIR=$ZDOTDIR\n"
    "ZDOTDIR=$QOVA_ZDOTDIR\n";

// The hook is appended to zshexit_functions, which leaves exit hooks added by the user's own files
// in place.
constexpr std::string_view kZshStartup =
    "# Started by Qovana: the user's start-up file, EXIT as the way out, the directory kept.\n"
    "ZDOTDIR=$QOVA_USER_ZDOTDIR\n"
    "if [[ -f $ZDOTDIR/.zshrc ]]; then . $ZDOTDIR/.zshrc; fi\n"
    "alias EXIT=exit\n"
    "qova_keep_directory() { pwd -P > \"$QOVA_CWD_FILE\" 2>/dev/null; }\n"
    "zshexit_functions+=(qova_keep_directory)\n";

constexpr std::string_view kBashStartupName = "bashrc";
constexpr std::string_view kPosixStartupName = "env.sh";

// Why the shell cannot be started; empty when it can be tried.
std::optional<std::string> ShellProblem(const std::string& shell) {
  // front() needs a non-empty string; RunInteractiveShell has already put /bin/sh in place of an
  // empty SHELL.
  if (shell.front() != '/') return "SHELL names no full path";
  struct stat info {};
  if (stat(shell.c_str(), &info) != 0) return std::strerror(errno);
  // Directories are turned down here because access with X_OK succeeds on one that can be
  // searched.
  if (!S_ISREG(info.st_mode)) return std::strerror(S_ISDIR(info.st_mode) ? EISDIR : EACCES);
  if (access(shell.c_str(), X_OK) != 0) return std::strerror(errno);
  return std::nullopt;
}

}  // namespace

ShellFamily ShellFamilyOf(std::string_view shellPath) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so "dash" is kept whole
  // while "/bin/bash" is cut to "bash".
  std::string_view name = shellPath.substr(shellPath.find_last_of('/') + 1);
  if (!name.empty() && name.front() == '-') name.remove_prefix(1);
  if (name == "bash") return ShellFamily::Bash;
  if (name == "zsh") return ShellFamily::Zsh;
  for (std::string_view posix :
       {"sh", "dash", "ash", "ksh", "mksh", "ksh93", "pdksh", "posh", "yash"})
    if (name == posix) return ShellFamily::Posix;
  return ShellFamily::Other;
}

std::vector<StartupFile> ShellStartupFiles(ShellFamily family) {
  switch (family) {
    case ShellFamily::Bash: return {{kBashStartupName, kBashStartup}};
    case ShellFamily::Zsh: return {{".zshenv", kZshEnv}, {".zshrc", kZshStartup}};
    case ShellFamily::Posix: return {{kPosixStartupName, kPosixStartup}};
    case ShellFamily::Other: break;
  }
  return {};
}

ShellLaunch PlanShellLaunch(ShellFamily family, const std::string& privateDirectory) {
  ShellLaunch launch;
  if (family == ShellFamily::Other) return launch;
  launch.Variables.emplace_back("QOVA_CWD_FILE",
                                JoinHostPath(privateDirectory, kShellDirectoryFile));
  switch (family) {
    case ShellFamily::Bash:
      // bash wants its long options before the single-letter ones, so --rcfile stays ahead of -i.
      launch.Arguments = {"--rcfile", JoinHostPath(privateDirectory, kBashStartupName), "-i"};
      break;
    case ShellFamily::Zsh:
      launch.Arguments = {"-i"};
      // The user's value travels under another name because ZDOTDIR itself is about to point at
      // the private directory; HOME stands in when it is not set, as in zsh itself.
      launch.Variables.emplace_back("QOVA_USER_ZDOTDIR",
                                    VariableOr("ZDOTDIR", VariableOr("HOME", "")));
      launch.Variables.emplace_back("ZDOTDIR", privateDirectory);
      break;
    case ShellFamily::Posix:
      launch.Arguments = {"-i"};
      launch.Variables.emplace_back("QOVA_USER_ENV", VariableOr("ENV", ""));
      launch.Variables.emplace_back("ENV", JoinHostPath(privateDirectory, kPosixStartupName));
      break;
    case ShellFamily::Other: break;
  }
  return launch;
}

bool AdoptShellDirectory(const std::string& directoryFile) {
  int descriptor = open(directoryFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  std::string text(PATH_MAX + 1, '\0');
  ssize_t got = read(descriptor, text.data(), text.size());
  close(descriptor);
  // An empty file also ends here, as when the hook's redirection created it but pwd printed
  // nothing.
  if (got <= 0) return false;
  text.resize(static_cast<std::size_t>(got));
  // Only one newline is taken off, the one pwd adds, so a directory name that itself ends in a
  // newline stays whole.
  if (text.back() == '\n') text.pop_back();
  return !text.empty() && IsDirectory(text) && chdir(text.c_str()) == 0;
}

ShellEnd RunInteractiveShell() {
  std::string shell(GetEnvironment("SHELL"));
  if (shell.empty()) shell = "/bin/sh";
  ShellEnd end;
  if (std::optional<std::string> problem = ShellProblem(shell)) {
    end.Complaint = " The shell " + shell + " could not be started: " + *problem + ".";
    return end;
  }
  // This object has to live until the shell has ended and its directory file has been read.
  PrivateDirectory directory("qova-shell-");
  ShellFamily family = directory.Path().empty() ? ShellFamily::Other : ShellFamilyOf(shell);
  // The list is built once from the first family, so changing family inside the loop is harmless.
  // One failed write is enough to give up on all the files, and the launch planned below then
  // refers to none of them.
  for (const StartupFile& file : ShellStartupFiles(family))
    if (!WriteWholeFile(JoinHostPath(directory.Path(), file.Name), file.Text))
      family = ShellFamily::Other;
  ShellLaunch launch = PlanShellLaunch(family, directory.Path());
  std::vector<std::string> environment = EnvironmentWith(launch.Variables);
  int startError = 0;
  end.Status = RunProgramAndWait(shell, launch.Arguments, &environment, -1, &startError);
  // This also changes the current directory, whatever the exit status. A session left with "exit
  // 1" has written its directory, so it counts as run and brings no complaint; a shell of family
  // Other that ends with 1 does.
  bool sessionRan = family != ShellFamily::Other &&
                    AdoptShellDirectory(JoinHostPath(directory.Path(), kShellDirectoryFile));
  if (end.Status < 0) {
    end.Complaint = " The shell " + shell + " could not be started" +
                    (startError != 0 ? ": " + std::string(std::strerror(startError)) : "") + ".";
  } else if (end.Status != 0 && !sessionRan) {
    end.Complaint =
        " The shell " + shell + " ended with exit status " + std::to_string(end.Status) + ".";
  }
  return end;
}
