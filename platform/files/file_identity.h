// What a name stands for, as the file system knows it: which directory (device and inode), so
// that a slot can tell the very directory a scan looked at from another one given the same
// name; and when and what a file last was, so that the compilation can tell whether a program
// wrote it.
#pragma once

#include <cstdint>
#include <string_view>

struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;  // 0: nothing of that name

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the directory the name (relative to the current directory, as listed)
// stands for; an empty identity when there is none.
FileIdentity IdentifyDirectory(std::string_view name);

// When and what a file last was.
struct FileStamp {
  bool Exists = false;
  std::uint64_t Inode = 0;
  std::int64_t ModifiedNs = 0;
  std::int64_t Size = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of a file named by a DOS name (matched without regard to case); a directory has
// none.
FileStamp StampOf(std::string_view dosName);
