// The lock on the current directory.
#include "platform/files/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "platform/files/beneath.h"

namespace {

LongText Reason(std::string_view what, int error) {
  LongText reason(what);
  reason.Append(": ");
  reason.Append(std::strerror(error));
  return reason;
}

}  // namespace

// flock ties the lock to this one open of the directory, so a second DirectoryLock on it in the
// same process waits for the first too.
DirectoryLock::DirectoryLock() : directory_(OpenBeneath(".", O_RDONLY | O_DIRECTORY)) {
  if (!directory_.Valid()) {
    // Saved before Reason runs, as later calls may change errno.
    error_ = errno;
    failure_ = Reason("cannot open the current directory to lock it", error_);
    return;
  }
  int locked;
  // A handled signal can end the wait with EINTR; it then starts again.
  do locked = flock(directory_.Get(), LOCK_EX);
  while (locked != 0 && errno == EINTR);
  held_ = locked == 0;
  if (held_) return;
  error_ = errno;
  failure_ = Reason("cannot lock the current directory", error_);
}
