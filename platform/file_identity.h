// Which directory a name stands for, as the file system knows it (device and inode), so that
// a slot can tell the very directory a scan looked at from another one given the same name.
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
