// The ending signals' handlers in-process: a fault gives the terminal back even when it is a
// stack overflow, which leaves no room on the program's own stack.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/ending_signals.h"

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

}  // namespace
