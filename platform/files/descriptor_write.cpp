// Writing bytes whole.
#include "platform/files/descriptor_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_descriptor.h"

namespace {

// The one write-everything loop: after a short write it writes the rest, after an interruption
// it goes on unless stop says to stop; a write that writes nothing is a full disk (ENOSPC).
// write(rest, done) writes from rest, done bytes after the start.
template <typename Write>
bool WriteEvery(std::string_view bytes, bool (*stop)(), const Write& write) {
  off_t done = 0;
  while (!bytes.empty()) {
    ssize_t written = write(bytes, done);
    if (written < 0 && errno == EINTR && (stop == nullptr || !stop())) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    done += written;
  }
  return true;
}

}  // namespace

bool WriteAll(int descriptor, std::string_view bytes, bool (*stop)()) {
  return WriteEvery(bytes, stop, [descriptor](std::string_view rest, off_t) {
    return write(descriptor, rest.data(), rest.size());
  });
}

bool WriteAllAt(int descriptor, const void* data, std::size_t size, off_t offset) {
  std::string_view bytes(static_cast<const char*>(data), size);
  return WriteEvery(bytes, nullptr, [descriptor, offset](std::string_view rest, off_t done) {
    return pwrite(descriptor, rest.data(), rest.size(), offset + done);
  });
}

bool WriteWholeFile(const std::string& path, std::string_view text) {
  FileDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file.Valid()) return false;
  bool written = WriteAll(file.Get(), text);
  return file.Close() && written;
}
