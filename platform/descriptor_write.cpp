/*
 * Repeats write() on the unsent rest of the bytes until none remain; empty input succeeds without
 * a call.
 */
#include "platform/descriptor_write.h"

#include <unistd.h>

#include <cerrno>

bool WriteAll(int descriptor, std::string_view bytes, bool (*stop)()) {
  while (!bytes.empty()) {
    ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR && (stop == nullptr || !stop())) continue;
    // Zero fails too, since retrying a write that takes nothing could loop forever.
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
