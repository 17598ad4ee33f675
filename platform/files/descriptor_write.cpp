#include "platform/files/descriptor_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool WriteAll(int descriptor, std::string_view bytes, bool (*stop)()) {
  while (!bytes.empty()) {
    ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR && (stop == nullptr || !stop())) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool WriteWholeFile(const std::string& path, std::string_view text) {
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  bool written = WriteAll(descriptor, text);
  return close(descriptor) == 0 && written;
}
