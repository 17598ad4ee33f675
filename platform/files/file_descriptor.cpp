// Small owners of open files.
#include "platform/files/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int FileDescriptor::Release() {
  int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

void FileDescriptor::Reset(int descriptor) {
  // Resetting to the number already held leaves it open; closing it first would store a dead
  // descriptor.
  if (descriptor_ >= 0 && descriptor_ != descriptor) {
    int error = errno;
    close(descriptor_);
    errno = error;
  }
  descriptor_ = descriptor;
}

bool FileDescriptor::Close() {
  if (descriptor_ < 0) return true;
  // Release empties the owner before the close, so even after a failed close the destructor does
  // not close that number again, when another open may have been given it.
  return close(Release()) == 0;
}

DirectoryStream::DirectoryStream(int directory) {
  int copy = directory >= 0 ? fcntl(directory, F_DUPFD_CLOEXEC, 0) : -1;
  if (copy < 0) return;
  stream_ = fdopendir(copy);
  if (stream_ == nullptr) {
    // A failed fdopendir does not take over the copy, so it is closed here; after success closedir
    // does that.
    close(copy);
    return;
  }
  rewinddir(stream_);  // the copy shares the position an earlier reading left
}

DirectoryStream::~DirectoryStream() {
  if (stream_ != nullptr) closedir(stream_);
}

const dirent* DirectoryStream::Next() { return stream_ != nullptr ? readdir(stream_) : nullptr; }
