// Starting a program with fork and exec and waiting for it.
#include "platform/program_runner.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/console.h"

extern char** environ;

namespace {

// Ignores Ctrl-C and Ctrl-\ in this process while it exists: the break keys belong to the
// program that runs, as a DOS program hands its break handler back for the time of a call.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &interrupt_);
    sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~InterruptsIgnored() {
    sigaction(SIGINT, &interrupt_, nullptr);
    sigaction(SIGQUIT, &quit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct sigaction interrupt_ {};
  struct sigaction quit_ {};
};

// The texts as the null-ended pointer array exec takes.
std::vector<char*> PointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Puts every signal back to its default action, the ones the C library keeps for itself too
// (its sigaction refuses them, and an ignored signal would stay ignored across exec). A zeroed
// kernel sigaction is the default action with no flags and an empty mask on every Linux.
void DefaultSignalActions() {
  unsigned long action[4] = {};
  for (int signal = 1; signal < _NSIG; ++signal)
    syscall(SYS_rt_sigaction, signal, action, nullptr, static_cast<std::size_t>((_NSIG - 1) / 8));
}

// Whether a file exec refused reads as a script: its first block holds no NUL byte, so a DOS
// program or another binary is never read by the shell as commands. Async-signal-safe.
bool LooksLikeScript(const char* path) {
  int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  char block[512];
  ssize_t got = read(descriptor, block, sizeof block);
  close(descriptor);
  for (ssize_t i = 0; i < got; ++i)
    if (block[i] == '\0') return false;
  return got >= 0;
}

// The child between fork and exec: only async-signal-safe calls. Reports a failed exec
// through the pipe.
[[noreturn]] void ExecChild(char* const* argv, char* const* shellArgv, char* const* environment,
                            int outputDescriptor, int errorPipe) {
  DefaultSignalActions();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (outputDescriptor < 0 || dup2(outputDescriptor, STDOUT_FILENO) >= 0) {
    execve(argv[0], argv, environment);
    if (errno == ENOEXEC && LooksLikeScript(argv[0])) execve(shellArgv[0], shellArgv, environment);
  }
  int error = errno;
  ssize_t ignored = write(errorPipe, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// Starts the program; returns its process, or -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& arguments, char* const* environment, int outputDescriptor) {
  std::vector<char*> argv = PointersTo(arguments);
  std::vector<std::string> shellArguments{"/bin/sh"};
  shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
  std::vector<char*> shellArgv = PointersTo(shellArguments);
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return -1;
  pid_t child = fork();
  if (child == 0) ExecChild(argv.data(), shellArgv.data(), environment, outputDescriptor, errorPipe[1]);
  close(errorPipe[1]);
  int error = 0;
  ssize_t got = 0;
  if (child > 0) {
    do got = read(errorPipe[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
  }
  close(errorPipe[0]);
  if (child > 0 && got > 0) {  // exec failed: the child has ended
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return child;
}

int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int RunProgramAndWait(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::string>* environment, int outputDescriptor) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> environmentPointers;
  if (environment != nullptr) environmentPointers = PointersTo(*environment);
  char* const* envp = environment != nullptr ? environmentPointers.data() : environ;
  int status = -1;
  SuspendConsole();
  {
    InterruptsIgnored ignored;
    pid_t child = Spawn(argv, envp, outputDescriptor);
    if (child > 0) status = WaitFor(child);
  }
  ResumeConsole();
  return status;
}
