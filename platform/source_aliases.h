// What the compilation needs of this host's file system beyond the DOS commands.
//
// Sources from DOS archives carry names in any case (PROGS.SRC, DEFS.QC), while a compiler
// on this case-sensitive host opens progs.src and each source exactly as progs.src lists it.
// Before the compiler runs in the working directory, each name it will open gets an alias (a
// symbolic link) to the file of that name in another case; the aliases are removed after it
// ran, so the sources keep their own names.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fixed_text.h"

// The aliases made in the current directory.
struct SourceAliases {
  static constexpr int kCapacity = 128;
  FixedText<60> Names[kCapacity];
  int Count = 0;
};

// Makes the aliases in the current directory: "progs.src" for PROGS.SRC in another case, and
// each file progs.src lists that exists only in another case.
void LinkSourceAliases(SourceAliases& aliases);

// Removes the aliases made by LinkSourceAliases.
void UnlinkSourceAliases(SourceAliases& aliases);

// When and what a file last was, to tell whether a program wrote it.
struct FileStamp {
  bool Exists = false;
  std::uint64_t Inode = 0;
  std::int64_t ModifiedNs = 0;
  std::int64_t Size = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of a file named by a DOS name (matched without regard to case).
FileStamp StampOf(std::string_view dosName);

// True when a directory of that DOS name exists (matched without regard to case).
bool DirectoryExists(std::string_view dosName);

// True when the directory (a DOS name) still holds a PROGS.SRC or a .qc file.
bool WorkingDirectoryHoldsSources(std::string_view dosName);
