// Writing bytes whole: to a file descriptor, or as a new file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes every byte to the descriptor, going on after a write an interruption cut short
// unless stop (when given) says to stop then. False when a write failed, wrote nothing or was
// stopped. Async-signal-safe as long as stop is.
bool WriteAll(int descriptor, std::string_view bytes, bool (*stop)() = nullptr);

// Writes a new file (mode 0600) with exactly this text; false when it exists or cannot be
// written whole.
bool WriteWholeFile(const std::string& path, std::string_view text);
