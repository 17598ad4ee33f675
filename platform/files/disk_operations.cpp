// The file-system work behind the built-in commands.
#include "platform/files/disk_operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/dos/dos_path.h"
#include "platform/files/beneath.h"
#include "platform/files/descriptor_write.h"
#include "platform/files/file_descriptor.h"

namespace {

bool CopyBytes(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return false;
  }
}

// One directory on the way down a tree being removed: its identity and its name in the
// directory above it.
struct Level {
  dev_t Device;
  ino_t Inode;
  std::string Name;
};

// The mount a file lies on (statx's mount id), 0 where the kernel does not tell.
std::uint64_t MountIdAt(int directory, const char* name) {
  struct statx info {};
  if (statx(directory, name, AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH, STATX_MNT_ID, &info) != 0)
    return 0;
  return (info.stx_mask & STATX_MNT_ID) != 0 ? info.stx_mnt_id : 0;
}

// Opens a sub-directory of an open directory, without following a link, on the same mount
// and file system as the tree's top; invalid otherwise. A directory its owner cannot read or
// change would keep its contents, so it is given those rights first.
FileDescriptor OpenSameMount(int directory, const char* name, const struct stat& info, dev_t device,
                             std::uint64_t mount) {
  if (info.st_dev != device || MountIdAt(directory, name) != mount) return FileDescriptor();
  // When the mode cannot be changed because the directory is another user's (EPERM), its
  // group or other bits may still let us in, and the open and the removals decide.
  if ((info.st_mode & S_IRWXU) != S_IRWXU &&
      fchmodat(directory, name, info.st_mode | S_IRWXU, 0) != 0 && errno != EPERM)
    return FileDescriptor();
  return FileDescriptor(openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

enum class Step { Descended, Emptied, Failed };

// Removes the files of an open directory until it meets a sub-directory, and opens that one
// in its place (pushing it on the way down); Emptied when none is left.
Step RemoveFilesOrDescend(FileDescriptor& directory, std::vector<Level>& levels,
                          std::uint64_t mount) {
  DirectoryStream stream(directory.Get());
  if (!stream.Valid()) return Step::Failed;
  while (const dirent* entry = stream.Next()) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (fstatat(directory.Get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      return Step::Failed;
    if (!S_ISDIR(info.st_mode)) {
      if (unlinkat(directory.Get(), entry->d_name, 0) == 0) continue;
      return Step::Failed;
    }
    FileDescriptor child =
        OpenSameMount(directory.Get(), entry->d_name, info, levels.front().Device, mount);
    if (!child.Valid()) return Step::Failed;
    levels.push_back(Level{info.st_dev, info.st_ino, std::string(name)});
    directory = std::move(child);
    return Step::Descended;
  }
  return Step::Emptied;
}

// From an emptied directory to the one above it, removing the emptied one; false when the
// way up does not lead to the directory the walk came down from.
bool RemoveAndClimb(FileDescriptor& directory, std::vector<Level>& levels) {
  directory.Reset(openat(directory.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  const Level& above = levels[levels.size() - 2];
  bool same = directory.Valid() && fstat(directory.Get(), &info) == 0 &&
              info.st_dev == above.Device && info.st_ino == above.Inode;
  if (!same) return false;
  if (unlinkat(directory.Get(), levels.back().Name.c_str(), AT_REMOVEDIR) != 0) return false;
  levels.pop_back();
  return true;
}

// Removes a directory of an open directory with everything in it, depth first without
// recursion: one descriptor open at a time and one Level per depth, so a tree of any depth
// is removed in the memory its path takes. Stops at the first entry that cannot be removed,
// and at a sub-directory on another mount or file system, which it never enters.
bool RemoveDirectoryAt(int parent, const std::string& name, const struct stat& top) {
  std::uint64_t mount = MountIdAt(parent, name.c_str());
  std::vector<Level> levels{Level{top.st_dev, top.st_ino, name}};
  FileDescriptor directory = OpenSameMount(parent, name.c_str(), top, top.st_dev, mount);
  if (!directory.Valid()) return false;
  for (;;) {
    Step step = RemoveFilesOrDescend(directory, levels, mount);
    if (step == Step::Descended) continue;
    if (step == Step::Failed) return false;
    if (levels.size() == 1) {
      directory.Reset();
      return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
    }
    if (!RemoveAndClimb(directory, levels)) return false;
  }
}

// Undoes the escapes /proc/self/mountinfo writes in a path ("\\040" for a blank ...).
std::string UnescapeMountPath(std::string_view text) {
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool octal = text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3';
    if (octal) {
      path += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                (text[i + 3] - '0'));
      i += 3;
    } else {
      path += text[i];
    }
  }
  return path;
}

// The mount point field (the fifth) of a mountinfo line.
std::string_view MountPointField(std::string_view line) {
  for (int field = 0; field < 4; ++field) {
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return {};
    line.remove_prefix(blank + 1);
  }
  return line.substr(0, line.find(' '));
}

}  // namespace

bool ListEntries(const std::string& directory, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  return VisitListing(directory, [&entries](std::string_view name, unsigned char type) {
    entries.push_back(DirectoryEntry{std::string(name), type});
  });
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsDirectoryEntry(const std::string& directory, const DirectoryEntry& entry) {
  return IsDirectoryEntry(directory, entry.Name, entry.Type);
}

bool IsDirectoryEntry(const std::string& directory, std::string_view name, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  return IsDirectory(JoinHostPath(directory, name));
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool CopyFileContents(const std::string& from, const std::string& to) {
  // A FIFO never holds the open up; a program along PATH may be copied in from elsewhere.
  FileDescriptor in = OpenForReading(from, O_NONBLOCK);
  struct stat info {};
  if (!in.Valid() || fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  FileDescriptor out = OpenBeneath(to, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  bool copied =
      out.Valid() && CopyBytes(in.Get(), out.Get()) && fchmod(out.Get(), info.st_mode & 0777) == 0;
  return close(out.Release()) == 0 && copied;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  BeneathEntry source, target;
  return ResolveEntryBeneath(from, source) && ResolveEntryBeneath(to, target) &&
         RenameWithoutReplacingAt(source.Directory.Get(), source.Name.c_str(),
                                  target.Directory.Get(), target.Name.c_str());
}

namespace {

// True when newName in to is the very entry name in from under another case of its name: a
// file system that folds case finds the one entry by both.
bool SameEntryInAnotherCase(int from, const char* name, int to, const char* newName) {
  struct stat source {
  }, target{};
  return SameFolded(name, newName) && fstatat(from, name, &source, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstatat(to, newName, &target, AT_SYMLINK_NOFOLLOW) == 0 &&
         source.st_dev == target.st_dev && source.st_ino == target.st_ino &&
         fstatat(from, ".", &source, 0) == 0 && fstatat(to, ".", &target, 0) == 0 &&
         source.st_ino == target.st_ino && source.st_dev == target.st_dev;
}

}  // namespace

bool RenameWithoutReplacingAt(int from, const char* name, int to, const char* newName) {
  if (renameat2(from, name, to, newName, RENAME_NOREPLACE) == 0) return true;
  bool unsupported = errno == EINVAL || errno == ENOSYS;
  bool caseOnly = errno == EEXIST && SameEntryInAnotherCase(from, name, to, newName);
  if (!unsupported && !caseOnly) return false;
  struct stat info {};
  if (unsupported && fstatat(to, newName, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return renameat(from, name, to, newName) == 0;
}

std::optional<std::string> MountPointWithin(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string top = resolved;
  std::free(resolved);
  std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) return std::nullopt;
  std::optional<std::string> found;
  char* line = nullptr;
  std::size_t capacity = 0;
  while (!found && getline(&line, &capacity, table) > 0) {
    std::string point = UnescapeMountPath(MountPointField(line));
    bool inside =
        point == top || (point.size() > top.size() && point.compare(0, top.size(), top) == 0 &&
                         (top == "/" || point[top.size()] == '/'));
    if (inside) found = point.substr(std::min(point.size(), top.size() + (top == "/" ? 0 : 1)));
  }
  std::free(line);
  std::fclose(table);
  return found;
}

bool RemoveTree(const std::string& path) {
  // No link on the way to what is removed: the tree is the one its path names in the game
  // directory, never one a link leads to.
  std::size_t slash = path.find_last_of('/');
  std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || name == "." || name == "..") return false;  // never a directory from inside
  BeneathEntry entry;
  if (!ResolveEntryBeneath(path, entry, Links::Refuse)) return false;
  int directory = entry.Directory.Get();
  struct stat info {};
  if (fstatat(directory, entry.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(info.st_mode)) return unlinkat(directory, entry.Name.c_str(), 0) == 0;
  return !MountPointWithin(path) && RemoveDirectoryAt(directory, entry.Name, info);
}

bool RemoveOwnTree(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return false;
  std::string name = path.substr(slash + 1);
  if (name == "." || name == "..") return false;
  FileDescriptor parent(
      open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (!parent.Valid() || fstatat(parent.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if (!S_ISDIR(info.st_mode)) return unlinkat(parent.Get(), name.c_str(), 0) == 0;
  return RemoveDirectoryAt(parent.Get(), name, info);
}
