// Turns between instances of the program in one directory: an exclusive flock on the
// directory, held while a DirectoryLock lives, so that two instances started in the same game
// directory never write, read or remove its listing file at the same time. The lock goes
// with the process, however it ends.
#pragma once

class DirectoryLock {
 public:
  // Waits until no other instance holds the current directory's lock, then holds it.
  DirectoryLock();
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int descriptor_ = -1;  // the directory, open while locked; -1 where it cannot be locked
};
