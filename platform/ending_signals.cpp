// The ending signals: noted and passed on, or the terminal back at once after a fault.
#include "platform/ending_signals.h"

#include <unistd.h>

#include <cerrno>
#include <exception>

#include "platform/program_end.h"

namespace {

// The catchable signals whose default action ends the process (the real-time ones besides),
// SIGINT apart.
constexpr int kEndingSignals[] = {SIGHUP,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

volatile sig_atomic_t Noted = 0;
volatile sig_atomic_t Child = 0;
void (*volatile RestoreNow)() = nullptr;

// The handlers' own stack: a stack overflow leaves none on the program's stack.
alignas(16) char AlternateStack[64 * 1024];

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
  if (Child > 0) kill(static_cast<pid_t>(Child), SIGTERM);
  SetDefault(signal);
  raise(signal);  // delivered at once: SA_NODEFER
  _exit(128 + signal);
}

void OnEndingSignal(int signal, siginfo_t* info, void*) {
  int savedErrno = errno;
  bool fromAnother = info != nullptr && info->si_code <= 0 && info->si_pid != getpid();
  if (fromAnother) {
    if (Noted == 0) Noted = signal;
    if (Child > 0) kill(static_cast<pid_t>(Child), signal);
  } else if (signal != SIGXFSZ && signal != SIGPIPE) {
    EndNow(signal);
  }
  errno = savedErrno;
}

}  // namespace

void CatchEndingSignals(void (*restoreNow)()) {
  RestoreNow = restoreNow;
  stack_t stack{};
  stack.ss_sp = AlternateStack;
  stack.ss_size = sizeof AlternateStack;
  sigaltstack(&stack, nullptr);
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

void SetRunningChild(pid_t child) { Child = child; }

pid_t RunningChild() { return static_cast<pid_t>(Child); }
