// The private unpacking directory.
#include "platform/archive/unpack_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/files/beneath.h"
#include "platform/files/directory_lock.h"
#include "platform/files/disk_operations.h"

namespace {

constexpr char kNameCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kNameAttempts = 100;

constexpr std::size_t kRandomLetters = 6;

// Removes the private directories of this user that no living unpack holds locked.
void RemoveDeadUnpackDirectories(std::string_view prefix) {
  // A game directory that cannot be listed has no leftovers to remove; the making of the new
  // directory then says what is wrong with it.
  FileDescriptor listing = OpenBeneath(".", O_RDONLY | O_DIRECTORY);
  DirectoryStream entries(listing.Get());
  std::vector<std::string> names;
  while (const dirent* entry = entries.Next())
    if (IsUnpackDirectoryName(entry->d_name, prefix)) names.emplace_back(entry->d_name);
  for (const std::string& name : names) {
    FileDescriptor leftover =
        OpenBeneath(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, Links::Refuse);
    struct stat info {};
    if (!leftover.Valid() || fstat(leftover.Get(), &info) != 0 || info.st_uid != geteuid())
      continue;
    // A lock another unpack holds (or one this file system cannot take) keeps it; a leftover
    // that cannot be removed stays, and the listing shows it for what it is.
    if (flock(leftover.Get(), LOCK_EX | LOCK_NB) == 0) (void)RemoveTree(name);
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
  // What cannot be removed stays as a leftover, which the next unpack removes.
  if (!Moved && !Name.empty()) (void)RemoveTree(Name);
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
    return directory.Root.Valid() && flock(directory.Root.Get(), LOCK_EX | LOCK_NB) == 0;
  }
  errno = EEXIST;
  return false;
}

bool MakeDirectoryInside(const UnpackDirectory& directory, const std::string& path) {
  std::size_t slash = path.rfind('/');
  FileDescriptor parent;
  if (slash != std::string::npos) {
    parent = OpenInsideBeneath(directory.Root.Get(), path.substr(0, slash), O_PATH | O_DIRECTORY);
    if (!parent.Valid()) return false;
  }
  int at = parent.Valid() ? parent.Get() : directory.Root.Get();
  const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  if (mkdirat(at, name, 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info {};
  if (fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) return true;
  errno = EEXIST;  // something that is no directory is there
  return false;
}

FileDescriptor CreateFileInside(const UnpackDirectory& directory, const std::string& path) {
  return OpenInsideBeneath(directory.Root.Get(), path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                           0600);
}

FileDescriptor OpenDirectoryInside(const UnpackDirectory& directory, const std::string& path) {
  return OpenInsideBeneath(directory.Root.Get(), path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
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
