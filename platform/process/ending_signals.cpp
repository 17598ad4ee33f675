// The ending signals: noted and passed on, or the terminal back at once after a fault.
#include "platform/process/ending_signals.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <exception>

#include "platform/process/program_end.h"

namespace {

// The catchable signals whose default action ends the process (the real-time ones besides),
// SIGINT apart.
constexpr int kEndingSignals[] = {SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// The signals the processor raises for the instruction that faulted.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

volatile sig_atomic_t Noted = 0;
volatile sig_atomic_t Child = 0;
volatile sig_atomic_t ChildLeadsGroup = 0;  // signals for the child go to its process group
void (*volatile RestoreNow)() = nullptr;

// The handlers' own stack: a stack overflow leaves none on the program's stack. It is mapped
// when the handlers are first set, a page below it left inaccessible, so that a handler that
// overran it would fault there instead of writing over the program's data; and its pages take
// no memory until a handler runs.
constexpr std::size_t kAlternateStackBytes = std::size_t{64} * 1024;
char* AlternateStack = nullptr;

// Maps the handlers' stack, once, and makes it theirs. Without one (no memory for it) the
// handlers run on the program's stack, as they would without SA_ONSTACK: all but an
// overflow is still caught.
void SetAlternateStack() {
  if (AlternateStack == nullptr) {
    auto guard = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, guard + kAlternateStackBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED) return;
    // The guard is a guard only once it is inaccessible; failing that the stack serves without.
    (void)mprotect(mapped, guard, PROT_NONE);
    AlternateStack = static_cast<char*>(mapped) + guard;
  }
  stack_t stack{};
  stack.ss_sp = AlternateStack;
  stack.ss_size = kAlternateStackBytes;
  // Refused (it cannot be for a stack of this size), the handlers run on the program's stack.
  (void)sigaltstack(&stack, nullptr);
}

template <typename Action>
void ForEachEndingSignal(Action action) {
  for (int signal : kEndingSignals) action(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) action(signal);
}

void SetAction(int signal, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void SetDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Ends the process at once: the terminal back, the running program told, then the signal's
// default action (async-signal-safe).
[[noreturn]] void EndNow(int signal) {
  if (void (*restore)() = RestoreNow) restore();
  SignalRunningChild(SIGTERM);
  SetDefault(signal);
  raise(signal);  // delivered at once: SA_NODEFER
  _exit(128 + signal);
}

// Whether the signal is the program's own doing: a fault of its own (the kernel's si_code
// for a fault, SI_KERNEL included: a general protection fault is a SIGSEGV with it), or sent
// by this very process (abort, raise, a write past the file-size limit or into a closed
// pipe). Anything else came from outside, whatever si_code says: a closed terminal's SIGHUP
// is the kernel's (SI_KERNEL), as is SIGIO from a descriptor or SIGXCPU from a limit.
bool SelfCaused(int signal, const siginfo_t* info) {
  if (info == nullptr) return true;
  if (info->si_code <= 0) return info->si_pid == getpid();
  for (int fault : kFaultSignals)
    if (signal == fault) return true;
  return false;
}

void OnEndingSignal(int signal, siginfo_t* info, void*) {
  int savedErrno = errno;
  if (!SelfCaused(signal, info)) {
    if (Noted == 0) Noted = signal;
    SignalRunningChild(signal);
  } else if (signal != SIGXFSZ && signal != SIGPIPE) {
    EndNow(signal);
  }
  errno = savedErrno;
}

}  // namespace

void CatchEndingSignals(void (*restoreNow)()) {
  RestoreNow = restoreNow;
  SetAlternateStack();
  ForEachEndingSignal([](int signal) { SetAction(signal, OnEndingSignal); });
}

void ReleaseEndingSignals() {
  ForEachEndingSignal(SetDefault);
  RestoreNow = nullptr;
  Noted = 0;
}

sigset_t EndingSignalSet() {
  // Made once: every wait blocks this set, and filling it signal by signal is not cheap.
  static const sigset_t set = [] {
    sigset_t ending;
    sigemptyset(&ending);
    ForEachEndingSignal([&ending](int signal) { sigaddset(&ending, signal); });
    return ending;
  }();
  return set;
}

int EndingSignalNoted() { return Noted; }

void EndIfSignalled() {
  int signal = Noted;
  if (signal != 0 && std::uncaught_exceptions() == 0) EndProgram(128 + signal);
}

void NoteEndingSignal(int signal) {
  sigset_t ending = EndingSignalSet(), previous;
  sigprocmask(SIG_BLOCK, &ending, &previous);
  if (Noted == 0) Noted = signal;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void SetRunningChild(pid_t child, bool leadsGroup) {
  if (child > 0) ChildLeadsGroup = leadsGroup ? 1 : 0;
  Child = child;
}

void SignalRunningChild(int signal) {
  pid_t child = static_cast<pid_t>(Child);
  if (child > 0) kill(ChildLeadsGroup ? -child : child, signal);
}

pid_t RunningChild() { return static_cast<pid_t>(Child); }
