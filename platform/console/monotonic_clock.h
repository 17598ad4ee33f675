// Milliseconds on a clock that never jumps, for the waits of the terminal and the runner.
#pragma once

#include <ctime>

inline long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
