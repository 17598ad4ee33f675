// The file-system work behind the built-in commands.
#include "platform/disk_operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/dos_path.h"

namespace {

bool WriteAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool CopyBytes(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

// The names in an open directory, without "." and "..".
std::vector<std::string> NamesIn(int directory) {
  std::vector<std::string> names;
  int copy = dup(directory);
  DIR* stream = copy >= 0 ? fdopendir(copy) : nullptr;
  if (stream == nullptr) {
    if (copy >= 0) close(copy);
    return names;
  }
  while (const dirent* entry = readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(stream);
  return names;
}

bool RemoveEntryAt(int directory, const std::string& name);

// Removes everything inside an open directory.
bool EmptyDirectory(int directory) {
  bool removed = true;
  for (const std::string& name : NamesIn(directory))
    if (!RemoveEntryAt(directory, name)) removed = false;
  return removed;
}

// Removes one entry of an open directory: a directory with its contents, anything else
// (a symbolic link too) as itself.
bool RemoveEntryAt(int directory, const std::string& name) {
  struct stat info {};
  if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(info.st_mode)) return unlinkat(directory, name.c_str(), 0) == 0;
  // A directory its owner cannot read or change would keep its contents. When the mode cannot
  // be changed because the directory is another user's (EPERM), its group or other bits may
  // still let us in, and the open and the removals below decide.
  if ((info.st_mode & S_IRWXU) != S_IRWXU &&
      fchmodat(directory, name.c_str(), info.st_mode | S_IRWXU, 0) != 0 && errno != EPERM)
    return false;
  int child = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child < 0) return false;
  bool emptied = EmptyDirectory(child);
  close(child);
  return emptied && unlinkat(directory, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

std::vector<DirectoryEntry> ListEntries(const std::string& directory) {
  std::vector<DirectoryEntry> entries;
  DIR* stream = opendir(directory.empty() ? "." : directory.c_str());
  if (stream == nullptr) return entries;
  while (const dirent* entry = readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back(DirectoryEntry{std::string(name), entry->d_type});
  }
  closedir(stream);
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return LessFolded(a.Name, b.Name); });
  return entries;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsDirectoryEntry(const std::string& directory, const DirectoryEntry& entry) {
  if (entry.Type == DT_DIR) return true;
  if (entry.Type != DT_LNK && entry.Type != DT_UNKNOWN) return false;
  return IsDirectory(JoinHostPath(directory, entry.Name));
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool CopyFileContents(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat info {};
  bool copied = fstat(in, &info) == 0 && S_ISREG(info.st_mode);
  int out = copied ? open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
  copied = out >= 0 && CopyBytes(in, out) && fchmod(out, info.st_mode & 0777) == 0;
  if (out >= 0 && close(out) != 0) copied = false;
  close(in);
  return copied;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // A file system without the flag, or one that folds case itself, gets the plain rename.
  bool unsupported = errno == EINVAL || errno == ENOSYS;
  bool caseOnly = errno == EEXIST && SameFile(from, to);
  if (!unsupported && !caseOnly) return false;
  struct stat info {};
  if (unsupported && lstat(to.c_str(), &info) == 0) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveTree(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;  // never a directory from inside
  int directory = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  bool removed = RemoveEntryAt(directory, name);
  close(directory);
  return removed;
}
