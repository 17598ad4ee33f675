// Turns between instances of the program in one directory: an exclusive flock on the
// directory, held while a DirectoryLock lives, so that two instances started in the same game
// directory never write, read or remove its listing file at the same time. The lock goes
// with the process, however it ends.
#pragma once

#include <string_view>

#include "platform/files/file_descriptor.h"
#include "platform/files/fixed_text.h"

class DirectoryLock {
 public:
  // Waits until no other instance holds the current directory's lock, then holds it. Where the
  // directory cannot be opened or locked (a file system without locks), nothing is held and
  // Failure says why: each caller decides whether it may go on without the turn.
  DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

  // True while the lock is held.
  bool Held() const { return held_; }
  // What failed and why ("cannot lock the current directory: No locks available"); empty
  // while held.
  std::string_view Failure() const { return failure_.View(); }
  // The errno of what failed; 0 while held.
  int Error() const { return error_; }

 private:
  FileDescriptor directory_;  // the directory, open while locked
  bool held_ = false;
  int error_ = 0;
  LongText failure_;
};
