// Writing bytes whole: to a file descriptor, or as a new file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

// Writes every byte to the descriptor, going on after a short write, and after a write an
// interruption cut short unless stop (when given) says to stop then. False with errno set when
// a write failed, wrote nothing (ENOSPC) or was stopped (EINTR). Async-signal-safe as long as
// stop is.
bool WriteAll(int descriptor, std::string_view bytes, bool (*stop)() = nullptr);

// The same at an offset of the file (pwrite), the descriptor's own position left as it is.
bool WriteAllAt(int descriptor, const void* data, std::size_t size, off_t offset);

// Writes a new file (mode 0600) with exactly this text; false when it exists or cannot be
// written whole.
bool WriteWholeFile(const std::string& path, std::string_view text);
