// The ending signals' handlers in-process: a fault gives the terminal back even when it is a
// stack overflow, which leaves no room on the program's own stack; a signal is told from
// outside or self-caused by what the kernel delivers with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "platform/process/ending_signals.h"

namespace {

// Stands in for the terminal host's restore: async-signal-safe, visible on stderr.
void SayRestored() {
  const char text[] = "terminal given back\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
}

volatile int NeverReached = -1;

// Recurses until the stack is exhausted.
[[gnu::noinline]] int Overflow(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == NeverReached) return 0;
  return Overflow(depth + 1) + frame[0];
}

TEST(EndingSignalsDeathTest, AStackOverflowStillGivesTheTerminalBack) {
  EXPECT_EXIT(
      {
        CatchEndingSignals(SayRestored);
        Overflow(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "terminal given back");
}

// Delivers the signal to this process with the sender's details given (a process may queue
// any si_code to itself), as the kernel or another process would.
void Deliver(int signal, int code, pid_t sender) {
  siginfo_t info{};
  info.si_signo = signal;
  info.si_code = code;
  info.si_pid = sender;
  syscall(SYS_rt_sigqueueinfo, getpid(), signal, &info);
}

// From outside, whatever si_code says: noted, and the program goes on to unwind. Self-caused
// (a fault's code, or sent by this process): the terminal back and the default action.
TEST(EndingSignalsDeathTest, ASignalIsToldFromOutsideOrSelfCausedByWhatCameWithIt) {
  struct Case {
    const char* Name;
    int Signal;
    int Code;
    bool FromSelf;  // the sender is this process
    bool Outside;
  };
  const Case cases[] = {
      {"SIGHUP of a closed terminal (SI_KERNEL)", SIGHUP, SI_KERNEL, false, true},
      {"SIGHUP from kill", SIGHUP, SI_USER, false, true},
      {"SIGTERM from sigqueue", SIGTERM, SI_QUEUE, false, true},
      {"SIGIO of a descriptor (POLL_IN)", SIGIO, POLL_IN, false, true},
      {"SIGXCPU of the CPU limit (SI_KERNEL)", SIGXCPU, SI_KERNEL, false, true},
      {"SIGSEGV sent with kill", SIGSEGV, SI_USER, false, true},
      {"SIGSEGV of a bad address", SIGSEGV, SEGV_MAPERR, false, false},
      {"SIGSEGV of a protection fault (SI_KERNEL)", SIGSEGV, SI_KERNEL, false, false},
      {"SIGBUS of a bad alignment", SIGBUS, BUS_ADRALN, false, false},
      {"SIGFPE of a division by zero", SIGFPE, FPE_INTDIV, false, false},
      {"SIGILL of a bad instruction", SIGILL, ILL_ILLOPC, false, false},
      {"SIGABRT of abort (SI_TKILL from this process)", SIGABRT, SI_TKILL, true, false},
      {"SIGTERM this process raised", SIGTERM, SI_USER, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto deliver = [&c] {
      CatchEndingSignals(SayRestored);
      Deliver(c.Signal, c.Code, c.FromSelf ? getpid() : getpid() + 1);
      std::string noted = "noted " + std::to_string(EndingSignalNoted()) + "\n";
      ssize_t ignored = write(STDERR_FILENO, noted.data(), noted.size());
      (void)ignored;
      _exit(0);
    };
    if (c.Outside) {
      EXPECT_EXIT(deliver(), ::testing::ExitedWithCode(0), "^noted " + std::to_string(c.Signal));
    } else {
      EXPECT_EXIT(deliver(), ::testing::KilledBySignal(c.Signal), "terminal given back");
    }
  }
}

}  // namespace
