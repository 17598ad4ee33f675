// Starting a program with vfork and exec and waiting for it.
#include "platform/process/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/console/monotonic_clock.h"
#include "platform/files/file_descriptor.h"
#include "platform/process/ending_signals.h"
#include "platform/process/environment.h"
#include "platform/process/foreground_group.h"
#include "platform/process/leftover_processes.h"
#include "platform/process/private_directory.h"

extern char** environ;

namespace {

// How long a program that an ending signal was passed on to has to end before it is killed.
constexpr long long kEndingGraceMs = 2000;
// How long what a boxed program left has to end after SIGTERM before it is killed.
constexpr long long kLeftoverGraceMs = 500;
// close_range's flag that marks the descriptors close-on-exec (Linux 5.11; newer than
// Debian 12's headers).
constexpr unsigned kCloseRangeOnExec = 1U << 2;
constexpr int kDescriptorsMarkedByHand = 1024;  // without close_range

// The clock of the grace times: the monotonic one unless a test set another.
long long (*RunnerClock)() = nullptr;
// Set by the SIGINT handler while a boxed program runs: Ctrl-C at the terminal kept here.
volatile std::sig_atomic_t BreakSeen = 0;

long long Now() { return RunnerClock != nullptr ? RunnerClock() : NowMs(); }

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
  ssize_t got = -1;
  char block[512];
  {
    FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) return false;
    got = read(file.Get(), block, sizeof block);
  }
  for (ssize_t i = 0; i < got; ++i)
    if (block[i] == '\0') got = -1;
  errno = execError;
  return got >= 0;
}

// What the child sets up between vfork and exec.
struct ChildSetup {
  int Input = -1;   // its standard input; -1: this process's own
  int Output = -1;  // its standard output (and, boxed, its standard error); -1: as they are
  int Ruleset = -1;
  bool Boxed = false;     // a session of its own, no descriptor beyond the three standard ones
  bool HandOver = false;  // (not boxed) the terminal handed to its group
};

// A boxed child's session, descriptors and death signal (async-signal-safe). A descriptor
// that stays open across exec would carry the terminal into the box: every one above the
// standard three closes at exec. Its end follows this process's, should this one be killed.
bool EnterBox(const ChildSetup& setup, pid_t parent) {
  if (setsid() < 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) return false;
  if (dup2(setup.Input, STDIN_FILENO) < 0 || dup2(setup.Output, STDOUT_FILENO) < 0 ||
      dup2(setup.Output, STDERR_FILENO) < 0)
    return false;
  if (syscall(SYS_close_range, 3U, ~0U, kCloseRangeOnExec) == 0) return true;
  // A kernel before 5.11: the descriptors one by one, as far as the usual limit goes.
  for (int descriptor = 3; descriptor < kDescriptorsMarkedByHand; ++descriptor)
    (void)fcntl(descriptor, F_SETFD, FD_CLOEXEC);  // one that is not open refuses: nothing to do
  return true;
}

// The child between vfork and exec: only async-signal-safe calls, and nothing of the memory it
// shares with this process changed but errno and its own stack. Reports a failed exec, or a
// box or ruleset it could not enter, through the pipe.
[[noreturn]] void ExecChild(char* const* argv, char* const* shellArgv, char* const* environment,
                            const ChildSetup& setup, pid_t parent, int errorPipe) {
  bool ready = setup.Boxed ? EnterBox(setup, parent) : true;
  if (!setup.Boxed) LeadOwnGroup(setup.HandOver);
  DefaultSignalActions();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (ready && !setup.Boxed && setup.Output >= 0) ready = dup2(setup.Output, STDOUT_FILENO) >= 0;
  if (ready && (setup.Ruleset < 0 || EnterRuleset(setup.Ruleset))) {
    execve(argv[0], argv, environment);
    if (errno == ENOEXEC && LooksLikeScript(argv[0])) execve(shellArgv[0], shellArgv, environment);
  }
  int error = errno;
  // The parent reads no reason when this write fails, and then takes the start for a good one
  // whose program ended at once with 127.
  (void)!write(errorPipe, &error, sizeof error);
  _exit(127);
}

// Starts the child with vfork: this process waits, its pages not copied, until the child has
// run exec or ended. Every signal is blocked meanwhile, so that no handler of this process
// runs in the child, which shares this process's memory until its signal actions are the
// default ones. Returns the child, or -1 with errno set.
pid_t StartChild(char* const* argv, char* const* shellArgv, char* const* environment,
                 const ChildSetup& setup, pid_t parent, int errorPipe) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t child = vfork();
  if (child == 0) ExecChild(argv, shellArgv, environment, setup, parent, errorPipe);
  int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return child;
}

// A started program: its process, -1 when it could not be started.
struct Started {
  pid_t Process = -1;
  bool LeadsGroup = false;  // in a process group of its own
};

// Reads the reason a child sends when its start failed: 0 once it has run exec.
int StartFailure(const FileDescriptor& errorPipe) {
  int error = 0;
  ssize_t got = 0;
  do got = read(errorPipe.Get(), &error, sizeof error);
  while (got < 0 && errno == EINTR);
  return got > 0 ? error : 0;
}

// Starts the program as the setup says (its own process group, or boxed in its own session);
// when it could not be started, the reason (an errno) is left in startError.
Started Spawn(const std::vector<std::string>& arguments, char* const* environment,
              const ChildSetup& setup, int& startError) {
  std::vector<char*> argv = PointersTo(arguments);
  std::vector<std::string> shellArguments{"/bin/sh"};
  shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
  std::vector<char*> shellArgv = PointersTo(shellArguments);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    startError = errno;
    return {};
  }
  FileDescriptor reading(ends[0]), writing(ends[1]);
  pid_t parent = getpid();
  pid_t child = StartChild(argv.data(), shellArgv.data(), environment, setup, parent, ends[1]);
  startError = child < 0 ? errno : 0;
  // A boxed child leads a session, and so a group, of its own; setpgid would race its setsid.
  bool leadsGroup = child > 0 && (setup.Boxed || PutInOwnGroup(child, setup.HandOver));
  writing.Reset();
  int error = child > 0 ? StartFailure(reading) : 0;
  if (child > 0 && error != 0) {  // exec failed: the child has ended
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    startError = error;
    EndHandOver();
    return {};
  }
  return {child, leadsGroup};
}

// Sleeps until the child's process descriptor says it ended, the other descriptor (-1: none)
// has the events asked for (POLLHUP comes all the same), a signal arrives (SIGCHLD for a stop
// of the child among them) or the time is up (-1: no limit). Without a process descriptor it
// looks again every 50 ms. The signals it waits for are blocked outside this wait, so none
// slips in before it.
void SleepForChildOr(int processDescriptor, int other, short events, long long timeoutMs,
                     const sigset_t& unblocked) {
  if (processDescriptor < 0 && (timeoutMs < 0 || timeoutMs > 50)) timeoutMs = 50;
  timespec limit{static_cast<time_t>(timeoutMs / 1000),
                 static_cast<long>(timeoutMs % 1000) * 1000000L};
  pollfd watched[2];
  nfds_t count = 0;
  if (processDescriptor >= 0) watched[count++] = {processDescriptor, POLLIN, 0};
  if (other >= 0) watched[count++] = {other, events, 0};
  ppoll(watched, count, timeoutMs < 0 ? nullptr : &limit, &unblocked);
}

// The wait of a plain run: the child's end, or the terminal (when watched) hanging up.
void SleepForChild(int processDescriptor, bool watchTerminal, long long timeoutMs,
                   const sigset_t& unblocked) {
  SleepForChildOr(processDescriptor, watchTerminal ? STDIN_FILENO : -1, 0, timeoutMs, unblocked);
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

// The signals a wait blocks outside its sleep (the ending ones, SIGCHLD, and those given), and
// the mask its sleep waits with: the one from before, SIGCHLD and those given let through.
class WaitSignals {
 public:
  explicit WaitSignals(int extra = 0) {
    sigset_t blocked = EndingSignalSet();
    sigaddset(&blocked, SIGCHLD);
    if (extra != 0) sigaddset(&blocked, extra);
    sigprocmask(SIG_BLOCK, &blocked, &previous_);
    waiting_ = previous_;
    sigdelset(&waiting_, SIGCHLD);
    if (extra != 0) sigdelset(&waiting_, extra);
  }
  ~WaitSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  WaitSignals(const WaitSignals&) = delete;
  WaitSignals& operator=(const WaitSignals&) = delete;

  const sigset_t& Waiting() const { return waiting_; }

 private:
  sigset_t previous_{};
  sigset_t waiting_{};
};

// The exit status of a wait's result: 128 + the signal that ended it; -1 for none.
int StatusOf(pid_t ended, int status) {
  if (ended < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The ending of a child: the signal passed on once, then SIGKILL when the grace is over.
struct Ending {
  long long KillAt = -1;  // -1: no ending asked for yet
  bool Killed = false;

  // Passes the signal on (0: none arrived) when none was passed before, and kills the child
  // once its grace is over.
  void Step(int signal) {
    if (signal != 0 && KillAt < 0) {
      SignalRunningChild(signal);  // again, in case it came before the child was known
      KillAt = Now() + kEndingGraceMs;
    }
    if (KillAt >= 0 && !Killed && Now() >= KillAt) {
      SignalRunningChild(SIGKILL);
      Killed = true;
    }
  }
  // How long the next sleep may last: until the kill (-1: no limit).
  long long TimeoutMs() const { return KillAt < 0 || Killed ? -1 : std::max(0LL, KillAt - Now()); }
};

// Waits for the child's end. Once an ending signal has arrived (and was passed on to it), the
// child has kEndingGraceMs to end before it is killed. A hang-up of the terminal handed to it
// (watchTerminal) counts as a SIGHUP to this process: the kernel sends its own to the
// terminal's foreground group alone.
int WaitFor(pid_t child, bool watchTerminal) {
  const bool handedOver = watchTerminal;
  WaitSignals signals;
  ChildSignalCaught caught;
  FileDescriptor processDescriptor(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
  Ending ending;
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG | WUNTRACED)) == 0 ||
         (ended < 0 && errno == EINTR) || (ended > 0 && WIFSTOPPED(status))) {
    if (ended > 0 && StoppedForTheTerminal(WSTOPSIG(status), handedOver)) StopWithChild(child);
    if (watchTerminal && HandedTerminalHungUp()) {
      NoteEndingSignal(SIGHUP);
      watchTerminal = false;
    }
    ending.Step(EndingSignalNoted());
    SleepForChild(processDescriptor.Get(), watchTerminal, ending.TimeoutMs(), signals.Waiting());
  }
  return StatusOf(ended, status);
}

// The environment as exec takes it: the one given, or this process's own.
struct ExecEnvironment {
  explicit ExecEnvironment(const std::vector<std::string>* given) {
    if (given != nullptr) pointers = PointersTo(*given);
  }
  char* const* Pointers() { return pointers.empty() ? environ : pointers.data(); }
  std::vector<char*> pointers;
};

}  // namespace

int RunProgramAndWait(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::string>* environment, int outputDescriptor,
                      int* startError) {
  if (startError != nullptr) *startError = 0;
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ExecEnvironment envp(environment);
  // Once an ending signal has arrived no program starts; the caller goes its own way on (a
  // compilation puts its sources back) to its next wait, where the program ends.
  if (EndingSignalNoted() != 0) return -1;
  int status = -1;
  InterruptsIgnored ignored;
  int error = 0;
  ChildSetup setup;
  setup.Output = outputDescriptor;
  setup.HandOver = HoldsTerminal();
  Started child = Spawn(argv, envp.Pointers(), setup, error);
  if (child.Process < 0 && startError != nullptr) *startError = error;
  if (child.Process > 0) {
    SetRunningChild(child.Process, child.LeadsGroup);
    status = WaitFor(child.Process, setup.HandOver);
    SetRunningChild(0);
    if (setup.HandOver && HandedTerminalHungUp()) NoteEndingSignal(SIGHUP);
    EndHandOver();
  }
  return status;
}

// ---- The box -------------------------------------------------------------------------------

namespace {

// Catches SIGINT while it exists: Ctrl-C at the terminal this process keeps, the break that
// ends a boxed program. The handler before it comes back afterwards.
class BreakCaught {
 public:
  BreakCaught() {
    BreakSeen = 0;
    struct sigaction note {};
    note.sa_handler = [](int) { BreakSeen = 1; };
    sigemptyset(&note.sa_mask);
    sigaction(SIGINT, &note, &previous_);
  }
  ~BreakCaught() { sigaction(SIGINT, &previous_, nullptr); }
  BreakCaught(const BreakCaught&) = delete;
  BreakCaught& operator=(const BreakCaught&) = delete;

  static bool Seen() { return BreakSeen != 0; }

 private:
  struct sigaction previous_ {};
};

// This process a child subreaper while it exists: an orphan of the boxed program comes to it
// instead of to init, and so can be found and ended.
class SubreaperWhile {
 public:
  SubreaperWhile() {
    int was = 0;
    if (prctl(PR_GET_CHILD_SUBREAPER, &was) == 0) previous_ = was;
    // A kernel that refuses leaves the orphans to init: the session's own are ended all the same.
    set_ = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  }
  ~SubreaperWhile() { (void)prctl(PR_SET_CHILD_SUBREAPER, previous_); }
  SubreaperWhile(const SubreaperWhile&) = delete;
  SubreaperWhile& operator=(const SubreaperWhile&) = delete;

  bool Set() const { return set_; }

 private:
  int previous_ = 0;
  bool set_ = false;
};

// What a look at the pipe found.
enum class PipeState { Empty, More, Ended };

// Hands what the pipe holds now to show, up to kBlocksAtOnce blocks, so that a program that
// writes without pause does not keep the wait from its signals. At its end (or broken) the
// pipe is closed.
PipeState ShowWaiting(FileDescriptor& pipe, void (*show)(std::string_view)) {
  constexpr int kBlocksAtOnce = 16;
  char block[4096];
  for (int blocks = 0; blocks < kBlocksAtOnce;) {
    ssize_t got = read(pipe.Get(), block, sizeof block);
    if (got > 0 && show != nullptr) show(std::string_view(block, static_cast<std::size_t>(got)));
    if (got > 0) ++blocks;
    if (got > 0 || (got < 0 && errno == EINTR)) continue;
    if (got < 0 && errno == EAGAIN) return PipeState::Empty;
    pipe.Reset();
    return PipeState::Ended;
  }
  return PipeState::More;
}

// The wait of a boxed run: the child's end, or output on the pipe (when open).
void SleepForBoxed(int processDescriptor, int pipe, long long timeoutMs, const sigset_t& waiting) {
  SleepForChildOr(processDescriptor, pipe, POLLIN, timeoutMs, waiting);
}

// Waits for the boxed child's end, showing its output as it comes. Ctrl-C passes SIGINT on
// to its group, an ending signal that signal; either way it has kEndingGraceMs to end before
// it is killed.
int WaitForBoxed(pid_t child, FileDescriptor& pipe, void (*show)(std::string_view)) {
  WaitSignals signals(SIGINT);
  ChildSignalCaught caught;
  FileDescriptor processDescriptor(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
  Ending ending;
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 || (ended < 0 && errno == EINTR)) {
    if (pipe.Valid()) ShowWaiting(pipe, show);
    int signal = EndingSignalNoted();
    ending.Step(signal != 0 ? signal : BreakCaught::Seen() ? SIGINT : 0);
    SleepForBoxed(processDescriptor.Get(), pipe.Get(), ending.TimeoutMs(), signals.Waiting());
  }
  return StatusOf(ended, status);
}

// The environment with TMPDIR set to the directory given.
std::vector<std::string> WithTemporaryDirectory(const std::vector<std::string>* environment,
                                                const std::string& directory) {
  std::vector<std::string> result;
  if (environment == nullptr) {
    result = EnvironmentWith({{"TMPDIR", directory}});
    return result;
  }
  for (const std::string& entry : *environment)
    if (!entry.starts_with("TMPDIR=")) result.push_back(entry);
  result.push_back("TMPDIR=" + directory);
  return result;
}

// The descriptors a boxed child gets: /dev/null for input, the output given or a pipe whose
// reading end stays here (not blocking, for the wait).
struct BoxDescriptors {
  FileDescriptor Input;
  FileDescriptor PipeRead, PipeWrite;
  int Output = -1;
  int Error = 0;  // why they could not be had (an errno); 0 when they could

  explicit BoxDescriptors(int output) : Output(output) {
    Input.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    int ends[2] = {-1, -1};
    if (Input.Valid() && output < 0 && pipe2(ends, O_CLOEXEC) == 0) {
      PipeRead.Reset(ends[0]);
      PipeWrite.Reset(ends[1]);
      Output = ends[1];
      fcntl(ends[0], F_SETFL, O_NONBLOCK);
    }
    if (!Input.Valid() || Output < 0) Error = errno != 0 ? errno : EBADF;
  }
};

// Starts the boxed child and waits for its end and for the end of all it left.
BoxedEnd SpawnAndWaitBoxed(const std::vector<std::string>& argv, char* const* environment,
                           const BoundaryRuleset& ruleset, const ProgramBox& box) {
  BoxedEnd end;
  BoxDescriptors descriptors(box.Output);
  if (descriptors.Error != 0) {
    end.StartError = descriptors.Error;
    return end;
  }
  SubreaperWhile subreaper;
  std::vector<pid_t> ownChildren = ChildrenOfThisProcess();
  BreakCaught breakCaught;
  ChildSetup setup{descriptors.Input.Get(), descriptors.Output, ruleset.Descriptor(), true, false};
  Started child = Spawn(argv, environment, setup, end.StartError);
  descriptors.PipeWrite.Reset();  // the pipe ends when the child and all it left have gone
  if (child.Process < 0) return end;
  SetRunningChild(child.Process, true);
  end.Status = WaitForBoxed(child.Process, descriptors.PipeRead, box.Show);
  SetRunningChild(0);
  EndLeftovers(child.Process, ownChildren, subreaper.Set(), kLeftoverGraceMs, Now);
  // What is left, now that every writer but one outside the box has gone.
  while (descriptors.PipeRead.Valid() &&
         ShowWaiting(descriptors.PipeRead, box.Show) == PipeState::More) {}
  end.Broken = BreakCaught::Seen();
  return end;
}

}  // namespace

BoxedEnd RunBoxedAndWait(const std::string& path, const std::vector<std::string>& arguments,
                         const std::vector<std::string>* environment, const ProgramBox& box) {
  BoxedEnd end;
  if (EndingSignalNoted() != 0) return end;  // as RunProgramAndWait: nothing starts then
  PrivateDirectory temporary("qova-tmp-");
  if (temporary.Path().empty()) {
    end.StartError = errno != 0 ? errno : EACCES;
    return end;
  }
  WriteBoundary writes = box.Writes;
  writes.Beneath.push_back(temporary.Path());
  BoundaryRuleset ruleset(&writes);
  if (ruleset.Failed()) {
    end.StartError = ruleset.Error();
    return end;
  }
  if (ruleset.Absent() && box.Show != nullptr) {
    std::string notice = "\r\n";  // appended: GCC 12 -O3 warns falsely on "..." + std::string
    notice.append(kNoBoundaryNotice).append("\r\n");
    box.Show(notice);
  }
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> variables = WithTemporaryDirectory(environment, temporary.Path());
  ExecEnvironment envp(&variables);
  return SpawnAndWaitBoxed(argv, envp.Pointers(), ruleset, box);
}

void SetRunnerClock(long long (*now)()) { RunnerClock = now; }
