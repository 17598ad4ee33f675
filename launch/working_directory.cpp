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

#include "platform/dos/dos_path.h"
#include "platform/files/beneath.h"
#include "platform/files/descriptor_write.h"
#include "platform/files/disk_operations.h"

namespace {

constexpr char kMarkerName[] = "QOVAWORK.TMP";
constexpr char kMarkerDraft[] = "QOVAWORK.NEW";  // the next marker, before it is in place
constexpr std::string_view kMarkerHead = "QOVA working directory\n";
constexpr std::string_view kMarkerEnd = "end\n";
constexpr off_t kMarkerLimit = 1 << 20;
constexpr std::string_view kSourceList = "progs.src";
constexpr std::string_view kCopiedPrograms[] = {"qccdos.exe", "cwsdpmi.exe"};

bool IsSourceName(std::string_view name) {
  return MatchesWildcard("*.qc", name) || SameFolded(name, kSourceList);
}

// The copies of the compiler and its DPMI host that the copy lines put into qc.
bool IsCopiedProgram(std::string_view name) {
  for (std::string_view program : kCopiedPrograms)
    if (SameFolded(name, program)) return true;
  return false;
}

FileDescriptor OpenDirectoryAt(int at, const char* name) {
  return FileDescriptor(openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Calls visit with the name of each entry of the open directory but "." and ".."; false
// when the directory cannot be read.
template <typename Visit>
bool ForEachEntry(int directory, Visit visit) {
  DirectoryStream stream(directory);
  if (!stream.Valid()) return false;
  while (const dirent* entry = stream.Next()) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") visit(entry->d_name);
  }
  return true;
}

// The spelling on disk of the entry of that name in the open directory, matched without
// regard to case (the exact spelling first).
std::optional<std::string> FindNameAt(int directory, std::string_view name) {
  std::optional<std::string> found;
  ForEachEntry(directory, [&](const char* entry) {
    if (SameFolded(entry, name) && (!found || entry == name)) found = entry;
  });
  return found;
}

bool IsEmptyDirectory(int directory) {
  bool empty = true;
  return ForEachEntry(directory, [&](const char*) { empty = false; }) && empty;
}

bool EntryExists(int directory, const char* name) {
  struct stat info {};
  return fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SameIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Moves an entry from one directory to another under the same name, never over an entry
// there.
bool MoveWithoutReplacing(int from, const char* name, int to) {
  return RenameWithoutReplacingAt(from, name, to, name);
}

// The opening lines of a marker for this patch directory and this qc: whose they are.
std::string MarkerHead(int patch, int qc) {
  struct stat patchInfo {
  }, qcInfo{};
  if (fstat(patch, &patchInfo) != 0 || fstat(qc, &qcInfo) != 0) return {};
  std::string head(kMarkerHead);
  for (const auto& [label, info] : {std::pair{"patch", patchInfo}, std::pair{"qc", qcInfo}}) {
    char line[80];
    std::snprintf(line, sizeof line, "%s %llu %llu\n", label,
                  static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    head += line;
  }
  return head;
}

// One listed line: "source", "copy" or "alias", a blank, the name.
void AddListed(std::string& text, std::string_view kind, std::string_view name) {
  if (name.find('\n') != std::string_view::npos) return;
  text.append(kind).append(" ").append(name).append("\n");
}

// The text of an open marker: a plain file of one name, whole, or nothing.
std::string ReadMarker(int marker) {
  struct stat info {};
  if (marker < 0 || fstat(marker, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
      info.st_size > kMarkerLimit)
    return {};
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  ssize_t got = pread(marker, text.data(), text.size(), 0);
  return got == static_cast<ssize_t>(text.size()) ? text : std::string();
}

// True when the marker text is one this program wrote, whole, for this patch and this qc.
bool MarkerIsFor(std::string_view text, int patch, int qc) {
  std::string head = MarkerHead(patch, qc);
  return !head.empty() && text.size() >= head.size() + kMarkerEnd.size() &&
         text.substr(0, head.size()) == head &&
         text.substr(text.size() - kMarkerEnd.size()) == kMarkerEnd;
}

// Calls visit with each name the marker lists under kind.
template <typename Visit>
void ForEachListed(std::string_view text, std::string_view kind, Visit visit) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return;
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() > kind.size() + 1 && line.substr(0, kind.size()) == kind &&
        line[kind.size()] == ' ')
      visit(std::string(line.substr(kind.size() + 1)));
  }
}

// Removes what the copy lines put into qc: a plain file of one name with a listed
// program's name.
void RemoveCopy(int qc, std::string_view program) {
  std::optional<std::string> name = FindNameAt(qc, program);
  struct stat info {};
  if (name && IsCopiedProgram(*name) &&
      fstatat(qc, name->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
      info.st_nlink == 1)
    unlinkat(qc, name->c_str(), 0);
}

// Passes over the working directory until nothing more moves (a directory changed while it
// is read may skip entries): every source goes back, links as links, and the copied
// programs go. True when no source is left in it.
bool PutBackAll(int qc, int patch) {
  for (bool changed = true; changed;) {
    changed = false;
    bool sourcesLeft = false;
    bool read = ForEachEntry(qc, [&](const char* name) {
      if (IsSourceName(name)) {
        bool moved = MoveWithoutReplacing(qc, name, patch);
        changed |= moved;
        sourcesLeft |= !moved;
      } else if (IsCopiedProgram(name)) {
        RemoveCopy(qc, name);
      }
    });
    if (!read) return false;
    if (!changed) return !sourcesLeft;
  }
  return true;
}

// True when every source the marker lists stands in the patch directory and none is left
// in qc.
bool ListedSourcesBack(std::string_view marker, int patch) {
  bool back = true;
  ForEachListed(marker, "source",
                [&](const std::string& name) { back &= EntryExists(patch, name.c_str()); });
  return back;
}

// The listed sources back into the patch directory, the listed aliases and copies removed;
// nothing else is touched. True when no listed source is left in qc.
bool PutBackListed(std::string_view marker, int qc, int patch) {
  bool allBack = true;
  ForEachListed(marker, "alias", [&](const std::string& name) {
    if (IsCaseAliasAt(qc, name.c_str())) unlinkat(qc, name.c_str(), 0);
  });
  ForEachListed(marker, "copy", [&](const std::string& name) { RemoveCopy(qc, name); });
  ForEachListed(marker, "source", [&](const std::string& name) {
    if (IsSourceName(name) && EntryExists(qc, name.c_str()))
      allBack &= MoveWithoutReplacing(qc, name.c_str(), patch);
  });
  return allBack;
}

// True when the open marker is still the one at its name in qc (a running compilation may
// have put a new one in its place).
bool StillInPlace(int qc, int marker) {
  struct stat there {
  }, open{};
  return fstatat(qc, kMarkerName, &there, AT_SYMLINK_NOFOLLOW) == 0 && fstat(marker, &open) == 0 &&
         SameIdentity(there, open);
}

// True when the directory is a patch, or becomes one with the listed sources back: it holds
// a PROGS.DAT or a PAK0.PAK, or the marker lists a PROGS.SRC that qc or the patch holds (a
// run killed before PROGS.SRC was moved).
bool IsPatch(std::string_view marker, int patch, int qc) {
  if (FindNameAt(patch, "progs.dat") || FindNameAt(patch, "pak0.pak")) return true;
  bool listed = false;
  ForEachListed(marker, "source", [&](const std::string& name) {
    listed |= SameFolded(name, kSourceList) &&
              (EntryExists(qc, name.c_str()) || EntryExists(patch, name.c_str()));
  });
  return listed;
}

// The spelling of qc when a marker stands in dir\qc seen through links, wherever they lead:
// what the recovery names and leaves alone. Only looked at, so the directory is opened as
// the link finds it, not beneath the game directory.
std::optional<std::string> MarkerSeenThrough(const std::string& path) {
  FileDescriptor directory(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::optional<std::string> qcName =
      directory.Valid() ? FindNameAt(directory.Get(), "qc") : std::nullopt;
  if (!qcName) return std::nullopt;
  struct stat info {};
  std::string marker = *qcName + "/" + kMarkerName;
  if (fstatat(directory.Get(), marker.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return qcName;
}

RecoveryResult LeftAlone(std::string_view qcName) {
  RecoveryResult result{Recovery::kLeftAlone, {}};
  result.QcName.Assign(qcName);
  return result;
}

// Recovers the working directory qcName of the open patch directory dir.
RecoveryResult RecoverOpenPatch(std::string_view dir, int patch, const std::string& qcName) {
  FileDescriptor qc = OpenDirectoryAt(patch, qcName.c_str());
  if (!qc.Valid()) return RecoveryResult{};
  FileDescriptor marker(
      openat(qc.Get(), kMarkerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!marker.Valid()) return errno == ENOENT ? RecoveryResult{} : LeftAlone(qcName);
  std::string text = ReadMarker(marker.Get());
  if (SameFolded(dir, "ID1") || !MarkerIsFor(text, patch, qc.Get()) ||
      !IsPatch(text, patch, qc.Get()))
    return LeftAlone(qcName);
  // A running compilation holds its marker; a new marker in its place is a running one's.
  if (flock(marker.Get(), LOCK_EX | LOCK_NB) != 0 || !StillInPlace(qc.Get(), marker.Get()))
    return RecoveryResult{};
  bool allBack = PutBackListed(text, qc.Get(), patch);
  FileDescriptor draft(
      openat(qc.Get(), kMarkerDraft, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (draft.Valid() && MarkerIsFor(ReadMarker(draft.Get()), patch, qc.Get()))
    unlinkat(qc.Get(), kMarkerDraft, 0);
  if (allBack) unlinkat(qc.Get(), kMarkerName, 0);
  bool removed = allBack && unlinkat(patch, qcName.c_str(), AT_REMOVEDIR) == 0;
  ForgetDirectoryListings();
  RecoveryResult result{removed ? Recovery::kRecovered : Recovery::kPartlyBack, {}};
  result.QcName.Assign(qcName);
  return result;
}

}  // namespace

WorkingDirectory::WorkingDirectory(std::string_view dir) {
  dir_.Assign(dir);
  game_ = OpenBeneath(".", O_RDONLY | O_DIRECTORY);
  HostPath patch = ResolveDosPath(dir);
  if (patch.Found) patch_ = OpenBeneath(patch.Path, O_RDONLY | O_DIRECTORY);
  qcName_.Assign("qc");
}

WorkingDirectory::~WorkingDirectory() {
  try {
    if (active_) PutSourcesBack();
  } catch (...) {
    // Nothing may leave a destructor; what could not be put back stays marked for the
    // next start.
  }
}

// Writes the marker under its draft name, locked, syncs it and renames it into place: the
// first over nothing, with the sources and programs the next lines move in; a later one over
// the marker before it, with the aliases added.
bool WorkingDirectory::WriteMarker(bool first) {
  FileDescriptor qc = OpenDirectoryAt(patch_.Get(), qcName_.CStr());
  if (!qc.Valid()) return false;
  std::string text = MarkerHead(patch_.Get(), qc.Get());
  if (first) {
    ForEachEntry(patch_.Get(), [&](const char* name) {
      if (IsSourceName(name)) AddListed(text, "source", name);
    });
    for (std::string_view program : kCopiedPrograms) AddListed(text, "copy", program);
  } else {
    text = ReadMarker(marker_.Get());
    if (!MarkerIsFor(text, patch_.Get(), qc.Get())) return false;
    text.resize(text.size() - kMarkerEnd.size());
    for (int i = 0; i < aliases_.Count; ++i) AddListed(text, "alias", aliases_.Names[i].View());
  }
  text += kMarkerEnd;
  FileDescriptor draft(
      openat(qc.Get(), kMarkerDraft, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!draft.Valid()) return false;
  bool written = flock(draft.Get(), LOCK_EX | LOCK_NB) == 0 && WriteAll(draft.Get(), text) &&
                 fsync(draft.Get()) == 0;
  bool placed =
      written && (first ? RenameWithoutReplacingAt(qc.Get(), kMarkerDraft, qc.Get(), kMarkerName)
                        : renameat(qc.Get(), kMarkerDraft, qc.Get(), kMarkerName) == 0);
  if (!placed) {
    unlinkat(qc.Get(), kMarkerDraft, 0);
    return false;
  }
  fsync(qc.Get());
  marker_ = std::move(draft);
  return true;
}

bool WorkingDirectory::Mark() {
  FileDescriptor qc =
      patch_.Valid() ? OpenDirectoryAt(patch_.Get(), qcName_.CStr()) : FileDescriptor();
  if (!qc.Valid()) return false;
  // Only a directory the md line made, still empty, is ever taken for the working directory.
  active_ = IsEmptyDirectory(qc.Get());
  bool marked = active_ && WriteMarker(true);
  ForgetDirectoryListings();
  return marked;
}

void WorkingDirectory::LinkAliases() {
  PlanSourceAliases(aliases_);
  if (!WriteMarker(false)) aliases_.Count = 0;  // an alias no marker lists is never made
  MakeSourceAliases(aliases_);
}

void WorkingDirectory::UnlinkAliases() { UnlinkSourceAliases(aliases_); }

bool WorkingDirectory::PutSourcesBack() {
  if (game_.Valid() && fchdir(game_.Get()) != 0) return false;
  if (!active_) return true;
  active_ = false;
  std::string marker = ReadMarker(marker_.Get());
  FileDescriptor qc = OpenDirectoryAt(patch_.Get(), qcName_.CStr());
  bool allBack = !qc.Valid();
  if (qc.Valid()) {
    for (int i = 0; i < aliases_.Count; ++i) {
      const char* name = aliases_.Names[i].CStr();
      if (aliases_.Made[i] && IsCaseAliasAt(qc.Get(), name)) unlinkat(qc.Get(), name, 0);
    }
    aliases_.Count = 0;
    allBack = PutBackAll(qc.Get(), patch_.Get());
  }
  HostPath patch = ResolveDosPath(dir_.View());
  if (qc.Valid() && allBack && patch.Found) RemoveTree(JoinHostPath(patch.Path, qcName_.View()));
  marker_.Reset();
  ForgetDirectoryListings();
  // A working directory that went elsewhere took its sources with it.
  return allBack && patch.Found && FindNameAt(patch_.Get(), kSourceList).has_value() &&
         ListedSourcesBack(marker, patch_.Get());
}

void WorkingDirectory::Finish() {
  active_ = false;
  FileDescriptor qc =
      patch_.Valid() ? OpenDirectoryAt(patch_.Get(), qcName_.CStr()) : FileDescriptor();
  if (qc.Valid()) unlinkat(qc.Get(), kMarkerName, 0);
  marker_.Reset();
}

bool WorkingDirectory::InWorkingDirectory() const {
  struct stat here {
  }, qc{};
  return patch_.Valid() && stat(".", &here) == 0 &&
         fstatat(patch_.Get(), qcName_.CStr(), &qc, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameIdentity(here, qc);
}

bool WorkingDirectory::InGameDirectory() const {
  struct stat here {
  }, game{};
  return game_.Valid() && stat(".", &here) == 0 && fstat(game_.Get(), &game) == 0 &&
         SameIdentity(here, game);
}

RecoveryResult RecoverWorkingDirectory(std::string_view dir) {
  // A name holding "\" is never a patch's (its paths would name another directory).
  if (dir.empty() || dir.find('\\') != std::string_view::npos) return {};
  HostPath path = ResolveDosPath(dir);
  if (!path.Found) return {};
  FileDescriptor patch = OpenBeneath(path.Path, O_RDONLY | O_DIRECTORY, 0, Links::Refuse);
  if (!patch.Valid()) {
    // A link to a directory: whatever lies behind it is not touched.
    std::optional<std::string> qcName = MarkerSeenThrough(path.Path);
    return qcName ? LeftAlone(*qcName) : RecoveryResult{};
  }
  // The spelling of qc from the kept listing of the directory, which the scan's look at the
  // patch reads next: the directory is read once, and no directory stream is opened for it.
  std::optional<std::string> qcName = FindEntry(path.Path, "qc");
  if (!qcName) return {};
  struct stat info {};
  if (fstatat(patch.Get(), qcName->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    std::optional<std::string> seen = MarkerSeenThrough(path.Path);
    return seen ? LeftAlone(*seen) : RecoveryResult{};
  }
  return RecoverOpenPatch(dir, patch.Get(), *qcName);
}
