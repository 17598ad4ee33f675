// The file system beneath the game directory: the kernel's resolution (openat2) and the walk
// one component at a time where it has none.
#include "platform/files/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

FileDescriptor Game;   // the game directory, open (O_PATH) for the run
std::string GamePath;  // its absolute path, as the kernel names it
// The current directory: the names below the game directory it was reached through ("" the
// game directory itself), true while the current directory is the one of this identity.
std::string Below;
dev_t BelowDevice = 0;
ino_t BelowInode = 0;
bool FallbackForced = false;
bool KernelLacksOpenat2 = false;  // the first ENOSYS tells

// How often a resolution the kernel could not make safe against a concurrent rename (EAGAIN)
// is tried again, and how many links one walk follows (the kernel's own limit).
constexpr int kRetries = 16;
constexpr int kMostLinks = 40;

bool Fail(int error) {
  errno = error;
  return false;
}

// The same for a call that returns a descriptor.
int FailOpen(int error) {
  errno = error;
  return -1;
}

void EnsureHeld() {
  if (!Game.Valid()) HoldGameDirectory(nullptr);
}

// The part of an absolute path below the game directory ("" for the directory itself);
// false when the path names something elsewhere.
bool BelowGame(std::string_view path, std::string_view& rest) {
  if (GamePath.empty() || path.compare(0, GamePath.size(), GamePath) != 0) return false;
  rest = path.substr(GamePath.size());
  if (GamePath == "/" || rest.empty()) return true;
  if (rest.front() != '/') return false;
  rest.remove_prefix(1);
  return true;
}

// Brings Below in step with the current directory: kept while it is the one last seen, else
// taken from where the current directory really is. EXDEV when that is not beneath.
bool RefreshBelow() {
  struct stat here {};
  if (stat(".", &here) != 0) return false;
  if (here.st_dev == BelowDevice && here.st_ino == BelowInode) return true;
  std::array<char, PATH_MAX> current{};
  if (getcwd(current.data(), current.size()) == nullptr) return false;
  std::string_view rest;
  if (!BelowGame(current.data(), rest)) return Fail(EXDEV);
  // A game directory removed and made again under its name is the one now there.
  struct stat held {};
  if (fstat(Game.Get(), &held) == 0 && held.st_nlink == 0) {
    std::string path = GamePath;
    if (!HoldGameDirectory(path.c_str())) return false;
  }
  Below.assign(rest);
  BelowDevice = here.st_dev;
  BelowInode = here.st_ino;
  return true;
}

// The absolute path of names below the game directory.
std::string JoinedGamePath(const std::string& names) {
  return GamePath == "/" ? "/" + names : GamePath + "/" + names;
}

// Adds the components of a relative path to names ("a/b"), "." and ".." taken by name; EXDEV
// for a ".." above the game directory.
bool AppendNames(std::string& names, std::string_view path) {
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (names.empty()) return Fail(EXDEV);
      std::size_t last = names.find_last_of('/');
      names.resize(last == std::string::npos ? 0 : last);
      continue;
    }
    if (!names.empty()) names += '/';
    names += name;
  }
  return true;
}

// A path as the names below the game directory it stands for ("" the directory itself).
bool MapBeneath(std::string_view path, std::string& names) {
  EnsureHeld();
  names.clear();
  if (path.empty()) return Fail(ENOENT);
  if (path.find('\0') != std::string_view::npos) return Fail(ENOENT);
  if (path.front() == '/') {
    std::string_view rest;
    if (!BelowGame(path, rest)) return Fail(EXDEV);
    return AppendNames(names, rest);
  }
  if (!RefreshBelow()) return false;
  names = Below;
  return AppendNames(names, path);
}

// openat2 beneath root (the game directory or a directory held open below it).
int Openat2(int root, const char* path, int flags, mode_t mode, Links links) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  how.mode = creates ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (links == Links::Refuse) how.resolve |= RESOLVE_NO_SYMLINKS;
  for (int attempt = 0;; ++attempt) {
    long descriptor = syscall(SYS_openat2, root, path, &how, sizeof how);
    if (descriptor >= 0) return static_cast<int>(descriptor);
    if (errno == EINTR || (errno == EAGAIN && attempt < kRetries)) continue;
    return -1;
  }
}

// One walk from the game directory: the directories it went down through (each open, so a
// ".." of a link's target goes back up to the very directory it came from) and the names
// still to take, the next one last.
struct Walk {
  int Root = -1;  // where the walk starts: the game directory, or a directory below it
  std::vector<FileDescriptor> Down;
  std::vector<std::string> Pending;
  int LinksFollowed = 0;

  int Top() const { return Down.empty() ? Root : Down.back().Get(); }

  // Puts a relative path's names in front of the ones still to take.
  void Push(std::string_view path) {
    std::vector<std::string> names;
    while (!path.empty()) {
      std::size_t slash = path.find('/');
      std::string_view name = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (!name.empty() && name != ".") names.emplace_back(name);
    }
    for (auto it = names.rbegin(); it != names.rend(); ++it) Pending.push_back(std::move(*it));
  }

  // Follows the link of that name in the top directory: its target's names come next. An
  // absolute target counts only below the game directory, and starts again from there.
  bool FollowLink(int directory, const char* name) {
    if (++LinksFollowed > kMostLinks) return Fail(ELOOP);
    std::array<char, PATH_MAX> target{};
    ssize_t length = readlinkat(directory, name, target.data(), target.size());
    if (length <= 0) return length == 0 ? Fail(ENOENT) : false;
    // A target that fills the whole buffer may have been cut: never walk a part of it.
    if (static_cast<std::size_t>(length) == target.size()) return Fail(ENAMETOOLONG);
    std::string_view text(target.data(), static_cast<std::size_t>(length));
    if (text.front() == '/') {
      std::string_view rest;
      if (!BelowGame(text, rest)) return Fail(EXDEV);
      Down.clear();
      text = rest;
    }
    Push(text);
    return true;
  }
};

// True when the entry of that name in a directory is a symbolic link.
bool IsLinkAt(int directory, const char* name) {
  struct stat info {};
  return fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The resolution done here, one component at a time: each opened from the directory above it
// without following a link, a link then read and its target walked the same way.
int WalkBeneath(int root, const std::string& names, int flags, mode_t mode, Links links) {
  Walk walk;
  walk.Root = root;
  walk.Push(names);
  if (walk.Pending.empty()) return openat(root, ".", flags | O_CLOEXEC, mode);
  while (!walk.Pending.empty()) {
    std::string name = std::move(walk.Pending.back());
    walk.Pending.pop_back();
    bool last = walk.Pending.empty();
    if (name == "..") {
      if (walk.Down.empty()) return FailOpen(EXDEV);
      walk.Down.pop_back();
      if (last) return openat(walk.Top(), ".", flags | O_CLOEXEC, mode);
      continue;
    }
    int step =
        last ? flags | O_NOFOLLOW | O_CLOEXEC : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor opened(openat(walk.Top(), name.c_str(), step, mode));
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing.
    struct stat info {};
    bool linkItself = opened.Valid() && (flags & O_PATH) != 0 && last &&
                      fstat(opened.Get(), &info) == 0 && S_ISLNK(info.st_mode);
    if (opened.Valid() && !linkItself) {
      if (last) return opened.Release();
      walk.Down.push_back(std::move(opened));
      continue;
    }
    if (!linkItself &&
        ((errno != ELOOP && errno != ENOTDIR) || !IsLinkAt(walk.Top(), name.c_str())))
      return -1;
    if (links == Links::Refuse || (last && (flags & O_NOFOLLOW) != 0)) return FailOpen(ELOOP);
    if (!walk.FollowLink(walk.Top(), name.c_str())) return -1;
    if (walk.Pending.empty()) return openat(walk.Top(), ".", flags | O_CLOEXEC, mode);
  }
  return -1;
}

// Opens the names below the game directory: by the kernel where it can, else by the walk. A
// path the kernel refuses only for an absolute link on the way is walked, so that a link to a
// directory inside given by its full path is followed as one given relatively is.
int OpenNames(int root, const std::string& names, int flags, mode_t mode, Links links) {
  if (!FallbackForced && !KernelLacksOpenat2) {
    int descriptor = Openat2(root, names.empty() ? "." : names.c_str(), flags, mode, links);
    if (descriptor >= 0 || (errno != ENOSYS && (errno != EXDEV || links == Links::Refuse)))
      return descriptor;
    if (errno == ENOSYS) KernelLacksOpenat2 = true;
  }
  return WalkBeneath(root, names, flags, mode, links);
}

// The directory and last name of the names below the game directory.
bool EntryOfNames(const std::string& names, BeneathEntry& entry, Links links) {
  if (names.empty()) return Fail(EINVAL);  // the game directory itself is no entry
  std::size_t slash = names.find_last_of('/');
  std::string parent = slash == std::string::npos ? std::string() : names.substr(0, slash);
  entry.Name = slash == std::string::npos ? names : names.substr(slash + 1);
  entry.Directory.Reset(OpenNames(Game.Get(), parent, O_PATH | O_DIRECTORY, 0, links));
  return entry.Directory.Valid();
}

}  // namespace

bool HoldGameDirectory(const char* directory) {
  Game.Reset(open(directory != nullptr ? directory : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  GamePath.clear();
  Below.clear();
  BelowDevice = 0;
  BelowInode = 0;
  if (!Game.Valid()) return false;
  if (char* absolute = realpath(directory != nullptr ? directory : ".", nullptr)) {
    GamePath = absolute;
    std::free(absolute);
  }
  struct stat info {};
  if (directory == nullptr && fstat(Game.Get(), &info) == 0) {
    BelowDevice = info.st_dev;
    BelowInode = info.st_ino;
  }
  return true;
}

int GameDirectoryDescriptor() {
  EnsureHeld();
  return Game.Get();
}

const std::string& GameDirectoryPath() {
  EnsureHeld();
  return GamePath;
}

FileDescriptor OpenBeneath(std::string_view path, int flags, mode_t mode, Links links) {
  std::string names;
  if (!MapBeneath(path, names)) return FileDescriptor();
  return FileDescriptor(OpenNames(Game.Get(), names, flags, mode, links));
}

bool ResolveEntryBeneath(std::string_view path, BeneathEntry& entry, Links links) {
  std::string names;
  return MapBeneath(path, names) && EntryOfNames(names, entry, links);
}

bool MakeDirectoryBeneath(std::string_view path, mode_t mode, Links links) {
  BeneathEntry entry;
  return ResolveEntryBeneath(path, entry, links) &&
         mkdirat(entry.Directory.Get(), entry.Name.c_str(), mode) == 0;
}

bool MakeLinkBeneath(const char* target, std::string_view path) {
  BeneathEntry entry;
  return ResolveEntryBeneath(path, entry) &&
         symlinkat(target, entry.Directory.Get(), entry.Name.c_str()) == 0;
}

bool StatEntryBeneath(std::string_view path, struct stat& info, Links links) {
  std::string names;
  if (!MapBeneath(path, names)) return false;
  if (names.empty()) return fstat(Game.Get(), &info) == 0;
  BeneathEntry entry;
  return EntryOfNames(names, entry, links) &&
         fstatat(entry.Directory.Get(), entry.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool RemoveBeneath(std::string_view path, bool directory, Links links) {
  BeneathEntry entry;
  return ResolveEntryBeneath(path, entry, links) &&
         unlinkat(entry.Directory.Get(), entry.Name.c_str(), directory ? AT_REMOVEDIR : 0) == 0;
}

bool StatBeneath(std::string_view path, struct stat& info) {
  FileDescriptor file = OpenBeneath(path, O_PATH);
  return file.Valid() && fstat(file.Get(), &info) == 0;
}

bool RenameBeneath(std::string_view from, std::string_view to, unsigned int flags) {
  BeneathEntry source, target;
  return ResolveEntryBeneath(from, source) && ResolveEntryBeneath(to, target) &&
         renameat2(source.Directory.Get(), source.Name.c_str(), target.Directory.Get(),
                   target.Name.c_str(), flags) == 0;
}

bool ChangeDirectoryBeneath(std::string_view path) {
  std::string names;
  if (!MapBeneath(path, names)) return false;
  FileDescriptor directory(OpenNames(Game.Get(), names, O_PATH | O_DIRECTORY, 0, Links::Follow));
  struct stat info {};
  if (!directory.Valid() || fstat(directory.Get(), &info) != 0) return false;
  // The change is made by the directory's path, as any change of directory is; should that
  // path lead elsewhere by now (a directory swapped meanwhile), the very directory resolved
  // above becomes the current one instead.
  std::string where = names.empty() ? GamePath : JoinedGamePath(names);
  if (chdir(where.c_str()) != 0) return false;
  struct stat here {};
  bool same = stat(".", &here) == 0 && here.st_dev == info.st_dev && here.st_ino == info.st_ino;
  if (!same && fchdir(directory.Get()) != 0) return false;
  Below = std::move(names);
  BelowDevice = info.st_dev;
  BelowInode = info.st_ino;
  return true;
}

std::string CurrentDirectoryBeneath() {
  EnsureHeld();
  if (!RefreshBelow()) return {};
  return Below.empty() ? GamePath : JoinedGamePath(Below);
}

bool NamesGameDirectoryPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return true;
  EnsureHeld();
  std::string_view rest;
  return BelowGame(path, rest);
}

FileDescriptor OpenForReading(std::string_view path, int flags) {
  flags = (flags & ~(O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND)) | O_RDONLY;
  if (NamesGameDirectoryPath(path)) return OpenBeneath(path, flags);
  return FileDescriptor(open(std::string(path).c_str(), flags | O_CLOEXEC));
}

FileDescriptor OpenInsideBeneath(int directory, const std::string& path, int flags, mode_t mode) {
  return FileDescriptor(OpenNames(directory, path, flags, mode, Links::Refuse));
}

void ForceBeneathFallback(bool forced) { FallbackForced = forced; }
