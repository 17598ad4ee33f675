// Small owners of open files: a descriptor closed when its owner goes, and a directory stream
// read from its start over a copy of a directory's descriptor.
#pragma once

#include <dirent.h>

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return descriptor_; }
  bool Valid() const { return descriptor_ >= 0; }
  // Hands the descriptor over: the owner no longer closes it.
  int Release();
  // Closes the descriptor held (errno kept as it was) and holds the one given.
  void Reset(int descriptor = -1);
  // Closes it now, for a file written: false with errno set when the close reports a failure
  // (a write the file system could not finish).
  bool Close();

 private:
  int descriptor_ = -1;  // -1: none
};

// The entries of an open directory, from its first one, through a stream of its own (the
// directory's descriptor stays open and usable; the stream closes its copy when it goes).
class DirectoryStream {
 public:
  explicit DirectoryStream(int directory);
  ~DirectoryStream();
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  bool Valid() const { return stream_ != nullptr; }
  // The next entry ("." and ".." included), or null at the end.
  const dirent* Next();

 private:
  DIR* stream_ = nullptr;  // null when the directory could not be read
};
