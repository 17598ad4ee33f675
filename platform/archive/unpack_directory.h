// A private directory in the game directory that an archive is unpacked into. It is made,
// moved and removed through the game directory's own resolver (platform/files/beneath.h); every
// directory and file inside it is made beneath its own descriptor, by openat2 with no way out
// of it and through no symbolic link. The whole is moved into place with one rename that never
// replaces anything; until then it is removed with everything in it when it goes out of
// scope, so a failure leaves the game directory as it was.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/file_descriptor.h"

struct UnpackDirectory {
  UnpackDirectory() = default;
  UnpackDirectory(const UnpackDirectory&) = delete;
  UnpackDirectory& operator=(const UnpackDirectory&) = delete;
  ~UnpackDirectory();

  FileDescriptor Root;  // the private directory
  std::string Name;     // its name in the game directory
  bool Moved = false;
};

// Makes the private directory in the game directory, named prefix + six random letters and
// digits, mode 0700, and holds an flock on it while it lives: a private directory whose lock
// nobody holds is a leftover of an unpack that was killed. Those leftovers (of this user, by
// that name) are removed first; both under the game directory's lock, so that no other unpack
// takes a directory just made for a dead one. False (errno set) when it cannot be made or
// cannot be locked (an unlocked one would be taken for a leftover by the next unpack).
bool MakeUnpackDirectory(UnpackDirectory& directory, const char* prefix);

// True for a name that MakeUnpackDirectory gives with this prefix.
bool IsUnpackDirectoryName(std::string_view name, std::string_view prefix);

// Makes a directory (mode 0700) at a relative path beneath it, whose parent exists; true when
// it is made or a directory is already there. False with errno set otherwise.
bool MakeDirectoryInside(const UnpackDirectory& directory, const std::string& path);

// Creates a new regular file (mode 0600) at a relative path beneath it and opens it for
// writing; invalid with errno set when anything is at that path or the path leaves the
// directory or passes a link.
FileDescriptor CreateFileInside(const UnpackDirectory& directory, const std::string& path);

// Opens a directory beneath it ("" is the directory itself) for setting its mode and times;
// invalid with errno set.
FileDescriptor OpenDirectoryInside(const UnpackDirectory& directory, const std::string& path);

// Moves it to a new name in the game directory unless something is called that already;
// false with errno set (EEXIST) when nothing moved.
bool MoveUnpackDirectory(UnpackDirectory& directory, const std::string& name);

// The bytes an unprivileged user may still fill in the game directory's file system.
unsigned long long FreeBytesHere();
