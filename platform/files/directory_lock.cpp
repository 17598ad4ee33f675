// The lock on the current directory.
#include "platform/files/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/beneath.h"

DirectoryLock::DirectoryLock() {
  descriptor_ = OpenBeneath(".", O_RDONLY | O_DIRECTORY).Release();
  if (descriptor_ < 0) return;
  int locked;
  do locked = flock(descriptor_, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  // A file system without locks still lets a lone instance work.
}

DirectoryLock::~DirectoryLock() {
  if (descriptor_ >= 0) close(descriptor_);
}
