// Starting a program with fork and exec and waiting for it.
#include "platform/process/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/console/monotonic_clock.h"
#include "platform/process/ending_signals.h"
#include "platform/process/foreground_group.h"

extern char** environ;

namespace {

// How long a program that an ending signal was passed on to has to end before it is killed.
constexpr long long kEndingGraceMs = 2000;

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

// Catches SIGCHLD while it exists, so that the child's stop (which its process descriptor
// does not report) wakes the wait; its default action would discard the signal.
class ChildSignalCaught {
 public:
  ChildSignalCaught() {
    struct sigaction wake {};
    wake.sa_handler = [](int) {};
    sigemptyset(&wake.sa_mask);
    sigaction(SIGCHLD, &wake, &previous_);
  }
  ~ChildSignalCaught() { sigaction(SIGCHLD, &previous_, nullptr); }
  ChildSignalCaught(const ChildSignalCaught&) = delete;
  ChildSignalCaught& operator=(const ChildSignalCaught&) = delete;

 private:
  struct sigaction previous_ {};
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
// program or another binary is never read by the shell as commands. Async-signal-safe; errno
// is left as exec set it.
bool LooksLikeScript(const char* path) {
  int execError = errno;
  int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  char block[512];
  ssize_t got = read(descriptor, block, sizeof block);
  close(descriptor);
  for (ssize_t i = 0; i < got; ++i)
    if (block[i] == '\0') got = -1;
  errno = execError;
  return got >= 0;
}

// The child between fork and exec: only async-signal-safe calls. Reports a failed exec, or a
// ruleset (-1: none) it could not enter, through the pipe.
[[noreturn]] void ExecChild(char* const* argv, char* const* shellArgv, char* const* environment,
                            int outputDescriptor, int ruleset, int errorPipe, bool handOver) {
  LeadOwnGroup(handOver);
  DefaultSignalActions();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if ((ruleset < 0 || EnterRuleset(ruleset)) &&
      (outputDescriptor < 0 || dup2(outputDescriptor, STDOUT_FILENO) >= 0)) {
    execve(argv[0], argv, environment);
    if (errno == ENOEXEC && LooksLikeScript(argv[0])) execve(shellArgv[0], shellArgv, environment);
  }
  int error = errno;
  ssize_t ignored = write(errorPipe, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// A started program: its process, -1 when it could not be started.
struct Started {
  pid_t Process = -1;
  bool LeadsGroup = false;  // in a process group of its own
};

// Starts the program in a process group of its own, handing it the terminal when handOver,
// inside the ruleset when one is given (-1: none); when it could not be started, the reason
// (an errno) is left in startError.
Started Spawn(const std::vector<std::string>& arguments, char* const* environment,
              int outputDescriptor, int ruleset, bool handOver, int& startError) {
  std::vector<char*> argv = PointersTo(arguments);
  std::vector<std::string> shellArguments{"/bin/sh"};
  shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
  std::vector<char*> shellArgv = PointersTo(shellArguments);
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    startError = errno;
    return {};
  }
  pid_t child = fork();
  startError = child < 0 ? errno : 0;
  if (child == 0)
    ExecChild(argv.data(), shellArgv.data(), environment, outputDescriptor, ruleset, errorPipe[1],
              handOver);
  bool leadsGroup = child > 0 && PutInOwnGroup(child, handOver);
  close(errorPipe[1]);
  int error = 0;
  ssize_t got = 0;
  if (child > 0) {
    do got = read(errorPipe[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
  }
  close(errorPipe[0]);
  if (child > 0 && got > 0) {  // exec failed: the child has ended
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    startError = error;
    EndHandOver();
    return {};
  }
  return {child, leadsGroup};
}

// Sleeps until the child's process descriptor says it ended, the terminal (when watched)
// hangs up, a signal arrives (SIGCHLD for a stop of the child among them) or the time is up
// (-1: no limit). Without a process descriptor it looks again every 50 ms. The signals it
// waits for are blocked outside this wait, so none slips in before it.
void SleepForChild(int processDescriptor, bool watchTerminal, long long timeoutMs,
                   const sigset_t& unblocked) {
  if (processDescriptor < 0 && (timeoutMs < 0 || timeoutMs > 50)) timeoutMs = 50;
  timespec limit{static_cast<time_t>(timeoutMs / 1000),
                 static_cast<long>(timeoutMs % 1000) * 1000000L};
  pollfd watched[2];
  nfds_t count = 0;
  if (processDescriptor >= 0) watched[count++] = {processDescriptor, POLLIN, 0};
  if (watchTerminal) watched[count++] = {STDIN_FILENO, 0, 0};  // POLLHUP comes all the same
  ppoll(watched, count, timeoutMs < 0 ? nullptr : &limit, &unblocked);
}

// Stops this process as the stop key does (in an orphaned process group, where nobody could
// continue it, it goes on at once); returns once it is continued.
void StopAsTheKeyDoes() {
  struct sigaction stop {};
  struct sigaction previous {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &previous);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &previous, nullptr);
}

// Whether a stop is one of the terminal's job control: the stop key (Ctrl-Z), or, for a
// child that was handed the terminal, a read or a change of modes after it lost it (this
// process was continued in the background). A stop by SIGSTOP (a debugger's) is left to its
// sender.
bool StoppedForTheTerminal(int signal, bool handedOver) {
  return signal == SIGTSTP || (handedOver && (signal == SIGTTIN || signal == SIGTTOU));
}

// The child was stopped for the terminal (Ctrl-Z at the terminal it has): this process stops
// too, with the terminal back, so that the shell it was started from takes over as the key did
// to both when they shared a group; continued, it hands the terminal on again (when it was
// continued in the foreground) and continues the child.
void StopWithChild(pid_t child) {
  if (tcgetpgrp(STDIN_FILENO) == child) TakeTerminalBack();  // after a bg the shell keeps it
  StopAsTheKeyDoes();
  HandTerminalAgain();
  SignalRunningChild(SIGCONT);
}

// Waits for the child's end. Once an ending signal has arrived (and was passed on to it), the
// child has kEndingGraceMs to end before it is killed. A hang-up of the terminal handed to it
// (watchTerminal) counts as a SIGHUP to this process: the kernel sends its own to the
// terminal's foreground group alone.
int WaitFor(pid_t child, bool watchTerminal) {
  const bool handedOver = watchTerminal;
  sigset_t blocked = EndingSignalSet(), previous;
  sigaddset(&blocked, SIGCHLD);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  sigset_t waiting = previous;
  sigdelset(&waiting, SIGCHLD);
  ChildSignalCaught caught;
  int processDescriptor = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  long long killAt = -1;
  bool killed = false;
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG | WUNTRACED)) == 0 ||
         (ended < 0 && errno == EINTR) || (ended > 0 && WIFSTOPPED(status))) {
    if (ended > 0 && StoppedForTheTerminal(WSTOPSIG(status), handedOver)) StopWithChild(child);
    if (watchTerminal && HandedTerminalHungUp()) {
      NoteEndingSignal(SIGHUP);
      watchTerminal = false;
    }
    if (int signal = EndingSignalNoted(); signal != 0 && killAt < 0) {
      SignalRunningChild(signal);  // again, in case it came before the child was known
      killAt = NowMs() + kEndingGraceMs;
    }
    if (killAt >= 0 && !killed && NowMs() >= killAt) {
      SignalRunningChild(SIGKILL);
      killed = true;
    }
    long long timeoutMs = killAt < 0 || killed ? -1 : killAt - NowMs();
    SleepForChild(processDescriptor, watchTerminal, timeoutMs, waiting);
  }
  if (processDescriptor >= 0) close(processDescriptor);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (ended < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int RunProgramAndWait(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::string>* environment, int outputDescriptor,
                      int* startError, const WriteBoundary* boundary) {
  if (startError != nullptr) *startError = 0;
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> environmentPointers;
  if (environment != nullptr) environmentPointers = PointersTo(*environment);
  char* const* envp = environment != nullptr ? environmentPointers.data() : environ;
  // Once an ending signal has arrived no program starts; the caller goes its own way on (a
  // compilation puts its sources back) to its next wait, where the program ends.
  if (EndingSignalNoted() != 0) return -1;
  BoundaryRuleset ruleset(boundary);
  if (ruleset.Failed()) {
    if (startError != nullptr) *startError = ruleset.Error();
    return -1;
  }
  int status = -1;
  InterruptsIgnored ignored;
  int error = 0;
  bool handOver = HoldsTerminal();
  Started child = Spawn(argv, envp, outputDescriptor, ruleset.Descriptor(), handOver, error);
  if (child.Process < 0 && startError != nullptr) *startError = error;
  if (child.Process > 0) {
    SetRunningChild(child.Process, child.LeadsGroup);
    status = WaitFor(child.Process, handOver);
    SetRunningChild(0);
    if (handOver && HandedTerminalHungUp()) NoteEndingSignal(SIGHUP);
    EndHandOver();
  }
  return status;
}
