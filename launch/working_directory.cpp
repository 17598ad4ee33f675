// The working directory of a compilation: its marker, and putting the sources back.
#include "launch/working_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/disk_operations.h"
#include "platform/dos_path.h"

namespace {

constexpr char kMarkerName[] = "QOVAWORK.TMP";
constexpr std::string_view kMarkerText = "QOVA working directory\r\n";
constexpr std::string_view kSourceList = "progs.src";

bool IsSourceName(std::string_view name) {
  return MatchesWildcard("*.qc", name) || SameFolded(name, kSourceList);
}

// The copies of the compiler and its DPMI host that the copy lines put into qc.
bool IsCopiedProgram(std::string_view name) {
  return SameFolded(name, "qccdos.exe") || SameFolded(name, "cwsdpmi.exe");
}

// A case alias made for the compiler: a link to a name in the same directory.
bool IsCaseAlias(int directory, const char* name) {
  char target[256];
  ssize_t length = readlinkat(directory, name, target, sizeof target);
  return length > 0 && static_cast<std::size_t>(length) < sizeof target &&
         std::string_view(target, static_cast<std::size_t>(length)).find('/') ==
             std::string_view::npos;
}

// Moves a file from one directory to another under the same name, never over an entry there.
bool MoveWithoutReplacing(int from, const char* name, int to) {
  if (renameat2(from, name, to, name, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat existing {};
  return fstatat(to, name, &existing, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
         renameat(from, name, to, name) == 0;
}

// What one entry of the working directory does on the way back: a source moves to the
// patch directory, an alias or a copied program goes. False when a source stays.
bool PutBackEntry(int qc, int patch, const char* name, bool& changed) {
  struct stat info {};
  if (fstatat(qc, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return true;
  bool leave = false;
  if (S_ISLNK(info.st_mode)) {
    leave = !IsCaseAlias(qc, name) || unlinkat(qc, name, 0) != 0;
  } else if (S_ISREG(info.st_mode) && IsSourceName(name)) {
    if (!MoveWithoutReplacing(qc, name, patch)) return false;
  } else if (S_ISREG(info.st_mode) && IsCopiedProgram(name)) {
    leave = unlinkat(qc, name, 0) != 0;
  } else {
    return true;  // the marker, and what the compiler wrote, go with the directory
  }
  changed |= !leave;
  return true;
}

// Passes over the working directory until nothing more moves (a directory changed while it
// is read may skip entries); true when no source is left in it.
bool PutBackAll(int qc, int patch) {
  for (;;) {
    int copy = dup(qc);
    DIR* stream = copy >= 0 ? fdopendir(copy) : nullptr;
    if (stream == nullptr) {
      if (copy >= 0) close(copy);
      return false;
    }
    rewinddir(stream);
    bool changed = false, sourcesLeft = false;
    while (const dirent* entry = readdir(stream)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!PutBackEntry(qc, patch, entry->d_name, changed)) sourcesLeft = true;
    }
    closedir(stream);
    if (!changed) return !sourcesLeft;
  }
}

// True when the open directory holds nothing.
bool IsEmptyDirectory(int directory) {
  int copy = dup(directory);
  DIR* stream = copy >= 0 ? fdopendir(copy) : nullptr;
  if (stream == nullptr) {
    if (copy >= 0) close(copy);
    return false;
  }
  bool empty = true;
  while (const dirent* entry = readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") empty = false;
  }
  closedir(stream);
  return empty;
}

// The marker of a working directory when it is one of ours that no running instance holds:
// open and locked; -1 otherwise.
int TakeLeftMarker(int qc) {
  int marker = openat(qc, kMarkerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (marker < 0) return -1;
  struct stat info {};
  char text[64];
  ssize_t length =
      fstat(marker, &info) == 0 && S_ISREG(info.st_mode) ? read(marker, text, sizeof text) : -1;
  bool ours =
      length >= 0 && std::string_view(text, static_cast<std::size_t>(length)) == kMarkerText;
  if (ours && flock(marker, LOCK_EX | LOCK_NB) == 0) return marker;
  close(marker);
  return -1;
}

bool SameEntry(int directory, const char* name, const struct stat& other) {
  struct stat info {};
  return fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == other.st_dev &&
         info.st_ino == other.st_ino;
}

}  // namespace

WorkingDirectory::WorkingDirectory(std::string_view dir) {
  dir_.Assign(dir);
  game_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  HostPath patch = ResolveDosPath(dir);
  if (patch.Found) patch_ = open(patch.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  qcName_.Assign("qc");
}

WorkingDirectory::~WorkingDirectory() {
  try {
    if (active_) PutSourcesBack();
  } catch (...) {
    // Nothing may leave a destructor; what could not be put back stays marked for the
    // next start.
  }
  if (marker_ >= 0) close(marker_);
  if (patch_ >= 0) close(patch_);
  if (game_ >= 0) close(game_);
}

bool WorkingDirectory::Mark() {
  int qc = patch_ >= 0
               ? openat(patch_, qcName_.CStr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
               : -1;
  if (qc < 0) return false;
  if (IsEmptyDirectory(qc)) {
    marker_ = openat(qc, kMarkerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  bool marked = marker_ >= 0 && flock(marker_, LOCK_EX | LOCK_NB) == 0 &&
                write(marker_, kMarkerText.data(), kMarkerText.size()) ==
                    static_cast<ssize_t>(kMarkerText.size());
  close(qc);
  active_ = true;  // a directory made by the md line is removed again, marked or not
  ForgetDirectoryListings();
  return marked;
}

bool WorkingDirectory::PutSourcesBack() {
  if (game_ >= 0 && fchdir(game_) != 0) return false;
  if (!active_) return true;
  active_ = false;
  int qc = openat(patch_, qcName_.CStr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool allBack = qc < 0 || PutBackAll(qc, patch_);
  if (qc >= 0) close(qc);
  HostPath patch = ResolveDosPath(dir_.View());
  if (qc >= 0 && allBack && patch.Found) RemoveTree(JoinHostPath(patch.Path, qcName_.View()));
  if (marker_ >= 0) close(marker_);
  marker_ = -1;
  ForgetDirectoryListings();
  // A working directory that went elsewhere took its sources with it.
  return allBack && patch.Found && FindEntry(patch.Path, kSourceList).has_value();
}

void WorkingDirectory::Finish() {
  active_ = false;
  int qc = patch_ >= 0
               ? openat(patch_, qcName_.CStr(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
               : -1;
  if (qc >= 0) {
    unlinkat(qc, kMarkerName, 0);
    close(qc);
  }
  if (marker_ >= 0) close(marker_);
  marker_ = -1;
}

bool WorkingDirectory::InWorkingDirectory() const {
  struct stat here {};
  return patch_ >= 0 && stat(".", &here) == 0 && SameEntry(patch_, qcName_.CStr(), here);
}

bool WorkingDirectory::InGameDirectory() const {
  struct stat here {
  }, game{};
  return game_ >= 0 && stat(".", &here) == 0 && fstat(game_, &game) == 0 &&
         here.st_dev == game.st_dev && here.st_ino == game.st_ino;
}

void WorkingDirectory::Adopt(int marker, std::string_view qcName) {
  marker_ = marker;
  qcName_.Assign(qcName);
  active_ = true;
}

void RecoverWorkingDirectory(std::string_view dir) {
  HostPath patch = ResolveDosPath(dir);
  if (!patch.Found || dir.empty()) return;
  std::optional<std::string> qcName = FindEntry(patch.Path, "qc");
  if (!qcName) return;
  int qc = open(JoinHostPath(patch.Path, *qcName).c_str(),
                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (qc < 0) return;
  int marker = TakeLeftMarker(qc);
  close(qc);
  if (marker < 0) return;
  WorkingDirectory left(dir);
  left.Adopt(marker, *qcName);
  left.PutSourcesBack();
}
