// This folder holds the file work: the resolver beneath the game directory that every path
// goes through, the disk operations behind the built-in commands (listing, copying, renaming
// without replacing, removing a tree), text files, the owned file descriptors and directory
// streams with their complete writes, file identity, the directory lock, and the
// fixed-capacity text type the program's state is made of.
//
// The file system beneath the game directory: the one way the program opens, creates,
// renames, removes and looks at files there. The game directory is opened once; every path
// is then resolved from that descriptor by the kernel (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_MAGICLINKS), so no "..", absolute path, link or magic link under /proc can lead
// out of it, and a directory swapped for a link while a path is walked is caught too. Where
// the kernel has no openat2 (before Linux 5.6) the same walk is done here one component at a
// time from the game directory's descriptor, never following a link the kernel would follow.
//
// Paths are host paths as the program uses them: relative to the current directory, which is
// the game directory or one below it. The current directory is known by the names it was
// reached through (ChangeDirectoryBeneath keeps them, so ".." leads back the way a change
// came, as on DOS); when it was changed by other means, by where it really is. Each path is
// joined to those names and its "." and ".." are taken by name; a ".." above the game
// directory leads out. An absolute path counts only when it names the game directory or a
// file below it.
//
// Failures leave errno set: EXDEV for a path that leads out, ELOOP for a link where none may
// be, and what the operation itself met.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/files/file_descriptor.h"

// Opens the game directory (the current directory when null) and holds it for the run;
// false when it cannot be opened, and paths then resolve beneath the current directory.
bool HoldGameDirectory(const char* directory = nullptr);

// The game directory's descriptor and absolute path (as the kernel names it).
int GameDirectoryDescriptor();
const std::string& GameDirectoryPath();

// Whether a path may pass through symbolic links (those that stay beneath the game
// directory) or through none at all, its last component included.
enum class Links { Follow, Refuse };

// Opens a path beneath the game directory with open(2)'s flags and mode (O_CLOEXEC is always
// added); an invalid descriptor on failure.
FileDescriptor OpenBeneath(std::string_view path, int flags, mode_t mode = 0,
                           Links links = Links::Follow);

// The directory that holds a path's last component, open beneath the game directory, and that
// component's name: never empty, "." or "..", so an operation on it acts on one entry.
struct BeneathEntry {
  FileDescriptor Directory;
  std::string Name;
};
bool ResolveEntryBeneath(std::string_view path, BeneathEntry& entry, Links links = Links::Follow);

// mkdir, the entry's own (a link is not followed) lstat, and unlink or rmdir, on an entry
// beneath the game directory; the directories on the way follow links as links says.
bool MakeDirectoryBeneath(std::string_view path, mode_t mode, Links links = Links::Follow);
bool StatEntryBeneath(std::string_view path, struct stat& info, Links links = Links::Follow);
bool RemoveBeneath(std::string_view path, bool directory, Links links = Links::Follow);

// symlink: makes a symbolic link holding target at a new entry beneath the game directory.
bool MakeLinkBeneath(const char* target, std::string_view path);

// stat: what the path leads to, links followed while they stay beneath.
bool StatBeneath(std::string_view path, struct stat& info);

// Renames one entry to another beneath the game directory, with renameat2's flags
// (RENAME_NOREPLACE: never over an existing entry).
bool RenameBeneath(std::string_view from, std::string_view to, unsigned int flags);

// Makes a directory beneath the game directory the current one, keeping the names it was
// reached through.
bool ChangeDirectoryBeneath(std::string_view path);

// The current directory by the names it was reached through: the game directory's path and
// the names below it; empty when the current directory is not beneath the game directory.
std::string CurrentDirectoryBeneath();

// True when a path is one the helpers above resolve: relative, or absolute and naming the game
// directory or a file below it. Reading the program's own files elsewhere (programs along
// PATH) does not go through them.
bool NamesGameDirectoryPath(std::string_view path);

// Opens a path anywhere for reading: beneath the game directory when the path is one of it,
// else as the system finds it (the program's own files elsewhere, such as programs along PATH).
// The flags given are taken for reading only. (A look at a name with stat or lstat, which
// reads no contents and changes nothing, needs none of this.)
FileDescriptor OpenForReading(std::string_view path, int flags = 0);

// Opens a relative path beneath a directory of the game directory held open (directory) the
// same way, through no symbolic link at all (ELOOP), its last component included: for a
// directory the program made itself, where no link belongs. An invalid descriptor on failure.
FileDescriptor OpenInsideBeneath(int directory, const std::string& path, int flags,
                                 mode_t mode = 0);

// Makes every later resolution use the walk done one component at a time, as on a kernel
// without openat2 (for tests of that walk); false goes back to the kernel's when it has one.
void ForceBeneathFallback(bool forced);
