// The file-system work behind the built-in commands, on host paths: listing a directory,
// copying a file, renaming without replacing, and removing a tree without following links
// or crossing into another mount.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DirectoryEntry {
  std::string Name;
  unsigned char Type = 0;  // the d_type the listing reported (DT_DIR, DT_LNK, DT_UNKNOWN...)
};

// The entries of a host directory ("" is the current one) without "." and "..", in the order
// DOS listings use (case-insensitive); false, with none, when it cannot be read.
bool ListEntries(const std::string& directory, std::vector<DirectoryEntry>& entries);

// True when the path names a directory, a symbolic link to one included.
bool IsDirectory(const std::string& path);
bool IsDirectoryEntry(const std::string& directory, const DirectoryEntry& entry);
bool IsDirectoryEntry(const std::string& directory, std::string_view name, unsigned char type);

// True when both paths name the same file.
bool SameFile(const std::string& a, const std::string& b);

// Copies a file's bytes and permission bits over or into a new file at to; false on failure.
bool CopyFileContents(const std::string& from, const std::string& to);

// Renames from to to unless something is already called to; false when nothing changed. Both
// paths resolve beneath the game directory; the rename is RenameWithoutReplacingAt's.
bool RenameWithoutReplacing(const std::string& from, const std::string& to);

// Renames the entry name of the open directory from to newName in the open directory to, never
// over another entry. A file system without RENAME_NOREPLACE gets a plain rename when nothing
// is called newName; one that folds case itself (where the new name of a change of case alone
// is the entry itself) gets a plain rename for that change. False (errno set) when nothing
// changed.
bool RenameWithoutReplacingAt(int from, const char* name, int to, const char* newName);

// A mount point at or below a host path: its path relative to that one ("" for the path
// itself); nothing when the tree holds none (or the mount table cannot be read).
std::optional<std::string> MountPointWithin(const std::string& path);

// Removes a file, a symbolic link, or a directory with everything in it, never following a
// symbolic link and never entering another mount or file system: a tree holding a mount point
// is left whole. Walks without recursion, with one descriptor open at a time; stops at the
// first entry that cannot be removed. False when something could not be removed.
bool RemoveTree(const std::string& path);

// Removes a directory of the program's own outside the game directory (a private directory
// under TMPDIR) with everything in it, by the same walk; its path is absolute.
bool RemoveOwnTree(const std::string& path);
