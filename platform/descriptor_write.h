// Writing bytes to a file descriptor whole.
#pragma once

#include <cstddef>
#include <string_view>

// Writes every byte to the descriptor, going on after a write an interruption cut short
// unless stop (when given) says to stop then. False when a write failed, wrote nothing or was
// stopped. Async-signal-safe as long as stop is.
bool WriteAll(int descriptor, std::string_view bytes, bool (*stop)() = nullptr);
