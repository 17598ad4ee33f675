// The private unpacking directory.
#include "platform/archive/unpack_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/files/beneath.h"
#include "platform/files/directory_lock.h"
#include "platform/files/disk_operations.h"

namespace {

constexpr char kNameCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kNameAttempts = 100;

// openat2 confined to the directory: no absolute path, no "..", no symbolic link on the way.
int OpenUnder(int root, const std::string& path, std::uint64_t flags, mode_t mode) {
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const char* name = path.empty() ? "." : path.c_str();
  for (;;) {
    long descriptor = syscall(SYS_openat2, root, name, &how, sizeof how);
    if (descriptor >= 0) return static_cast<int>(descriptor);
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

constexpr std::size_t kRandomLetters = 6;

// Removes the private directories of this user that no living unpack holds locked.
void RemoveDeadUnpackDirectories(std::string_view prefix) {
  FileDescriptor listing = OpenBeneath(".", O_RDONLY | O_DIRECTORY);
  if (!listing.Valid()) return;
  DIR* entries = fdopendir(listing.Get());
  if (entries == nullptr) return;
  listing.Release();
  std::vector<std::string> names;
  while (dirent* entry = readdir(entries))
    if (IsUnpackDirectoryName(entry->d_name, prefix)) names.emplace_back(entry->d_name);
  closedir(entries);
  for (const std::string& name : names) {
    FileDescriptor leftover =
        OpenBeneath(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, Links::Refuse);
    struct stat info {};
    if (!leftover.Valid() || fstat(leftover.Get(), &info) != 0 || info.st_uid != geteuid())
      continue;
    if (flock(leftover.Get(), LOCK_EX | LOCK_NB) == 0) RemoveTree(name);
  }
}

}  // namespace

bool IsUnpackDirectoryName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomLetters || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (std::string_view(kNameCharacters).find(c) == std::string_view::npos) return false;
  return true;
}

UnpackDirectory::~UnpackDirectory() {
  // Removed while still locked, so that no other unpack takes it for a leftover meanwhile.
  if (!Moved && !Name.empty()) RemoveTree(Name);
  Root.Reset();
}

bool MakeUnpackDirectory(UnpackDirectory& directory, const char* prefix) {
  DirectoryLock turn;
  RemoveDeadUnpackDirectories(prefix);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::uint8_t random[kRandomLetters];
    if (getrandom(random, sizeof random, 0) != sizeof random) return false;
    std::string name(prefix);
    for (std::uint8_t byte : random) name += kNameCharacters[byte % (sizeof kNameCharacters - 1)];
    if (!MakeDirectoryBeneath(name, 0700, Links::Refuse)) {
      if (errno == EEXIST) continue;
      return false;
    }
    directory.Name = name;
    directory.Root = OpenBeneath(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, Links::Refuse);
    // A file system without locks still lets a lone unpack work.
    if (directory.Root.Valid()) flock(directory.Root.Get(), LOCK_EX | LOCK_NB);
    return directory.Root.Valid();
  }
  errno = EEXIST;
  return false;
}

bool MakeDirectoryInside(const UnpackDirectory& directory, const std::string& path) {
  std::size_t slash = path.rfind('/');
  int parent = directory.Root.Get();
  if (slash != std::string::npos) {
    parent = OpenUnder(directory.Root.Get(), path.substr(0, slash), O_PATH | O_DIRECTORY, 0);
    if (parent < 0) return false;
  }
  const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  bool made = mkdirat(parent, name, 0700) == 0;
  if (!made && errno == EEXIST) {
    struct stat info {};
    made = fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    if (!made) errno = EEXIST;
  }
  int error = errno;
  if (parent != directory.Root.Get()) close(parent);
  errno = error;
  return made;
}

int CreateFileInside(const UnpackDirectory& directory, const std::string& path) {
  return OpenUnder(directory.Root.Get(), path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

int OpenDirectoryInside(const UnpackDirectory& directory, const std::string& path) {
  return OpenUnder(directory.Root.Get(), path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
}

bool WriteAllAt(int descriptor, const void* data, std::size_t size, off_t offset) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = pwrite(descriptor, bytes, size, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

bool MoveUnpackDirectory(UnpackDirectory& directory, const std::string& name) {
  if (!RenameBeneath(directory.Name, name, RENAME_NOREPLACE)) return false;
  directory.Moved = true;
  return true;
}

unsigned long long FreeBytesHere() {
  struct statvfs info {};
  if (fstatvfs(GameDirectoryDescriptor(), &info) != 0) return 0;
  return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
}
