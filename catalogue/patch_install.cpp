// The install of a patch from its archive.
#include "catalogue/patch_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "catalogue/archive_layout.h"
#include "catalogue/patch_list.h"
#include "platform/archive/archive_reader.h"
#include "platform/archive/unpack_directory.h"
#include "platform/dos/dos_path.h"
#include "platform/files/descriptor_write.h"
#include "platform/files/directory_lock.h"

namespace {

// What the second pass keeps of each directory, to give it its mode and time once everything
// in it is made.
struct MadeDirectory {
  std::string Path;
  unsigned Mode = 0;
  bool TimeDeclared = false;
  timespec ModifiedAt{};
};

// What the first pass keeps for the second.
struct Plan {
  std::size_t Entries = 0;
  std::uint64_t DeclaredBytes = 0;
  InstallLayout Decision;
};

struct Installer {
  const InstallRequest& Request;
  const std::function<void(const InstallProgress&)>& Progress;
  int (*StopSignal)();
  FileDescriptor Archive{};  // open once: both passes read it from its start
  mode_t Umask = 022;
  Plan Planned{};
  UnpackDirectory Target{};
  std::unordered_set<std::string> MadeDirectories{};
  std::vector<MadeDirectory> Directories{};
  std::uint64_t Written = 0;
  std::size_t Files = 0;
};

InstallOutcome Failure(const Installer& installer, std::string_view why) {
  return {1, installer.Request.Archive + ": " + std::string(why)};
}

InstallOutcome Stopped(int signal) {
  return {128 + signal, std::string("stopped by ") + strsignal(signal) + "; nothing was installed"};
}

mode_t FileMode(const Installer& installer, unsigned archived) {
  return (static_cast<mode_t>(archived) & 0777 & ~installer.Umask & ~S_IWOTH) | S_IRUSR | S_IWUSR;
}

mode_t DirectoryMode(const Installer& installer, unsigned archived) {
  return (static_cast<mode_t>(archived) & 0777 & ~installer.Umask & ~S_IWOTH) | S_IRWXU;
}

// Starts a pass over the archive, its data bounded by the limit and the stop signal asked
// between blocks.
bool StartPass(const Installer& installer, ArchiveReader& reader) {
  reader.MaxBytes = installer.Request.MaxBytes;
  reader.StopSignal = installer.StopSignal;
  return OpenArchive(reader, installer.Archive);
}

// The line for a reader that failed ("stopped" when the stop signal asked it to).
std::string ReaderFailure(const Installer& installer, const ArchiveReader& reader) {
  std::string limit = std::to_string(installer.Request.MaxBytes);
  switch (reader.Failure) {
    case ArchiveFailure::Unreadable: return "cannot be read: " + reader.Error;
    case ArchiveFailure::OverLimit:
      return "unpacks to more than " + limit + " bytes, the limit (--max-size)";
    case ArchiveFailure::DeclaredOverLimit:
      return "refused: it declares more than the limit of " + limit + " (--max-size)";
    case ArchiveFailure::Stopped: return "stopped";
    default: return "is damaged or truncated: " + reader.Error;
  }
}

// Entry number index's name, read again from the start of the archive ("" when it cannot be).
std::string EntryNameAt(const Installer& installer, std::size_t index) {
  ArchiveReader reader;
  if (!StartPass(installer, reader)) return {};
  ArchiveEntryInfo info;
  for (std::size_t i = 0; NextArchiveEntry(reader, info) == ArchiveStep::Entry; ++i)
    if (i == index) return info.Name;
  return {};
}

// The first pass: every entry's header, the refusals that need no more than a header.
std::string ReadPlan(Installer& installer) {
  ArchiveReader reader;
  if (!StartPass(installer, reader)) return ReaderFailure(installer, reader);
  ArchiveEntryInfo info;
  Plan& plan = installer.Planned;
  LayoutCheck check;
  std::string path;
  for (;;) {
    ArchiveStep step = NextArchiveEntry(reader, info);
    if (step == ArchiveStep::End) break;
    if (step == ArchiveStep::Failed) return ReaderFailure(installer, reader);
    if (plan.Entries++ == kMaxInstallEntries)
      return "holds more than " + std::to_string(kMaxInstallEntries) + " entries";
    if (info.Encrypted) return "entry " + Quoted(info.Name) + " is encrypted";
    if (info.Type == ArchiveEntryType::File && info.Size > 0)
      plan.DeclaredBytes += static_cast<std::uint64_t>(info.Size);
    // The pass stops at the first refusal: nothing after it is read.
    if (!AddLayoutEntry(check, {std::move(info.Name), info.Type}, path)) break;
  }
  plan.Decision = FinishLayout(check, installer.Request.Archive, installer.Request.AsName,
                               [&installer](std::size_t i) { return EntryNameAt(installer, i); });
  return plan.Decision.Refusal.empty() ? std::string() : "refused: " + plan.Decision.Refusal;
}

// The directories above a path, made when not made yet.
bool MakeParents(Installer& installer, const std::string& path) {
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string parent = path.substr(0, slash);
    if (installer.MadeDirectories.count(parent) != 0) continue;
    if (!MakeDirectoryInside(installer.Target, parent)) return false;
    installer.MadeDirectories.insert(parent);
  }
  return true;
}

void SetTimes(int descriptor, bool declared, const timespec& modifiedAt) {
  if (!declared) return;
  timespec times[2] = {modifiedAt, modifiedAt};
  futimens(descriptor, times);
}

// Streams one file's data; the refusal or failure, or "" when written.
std::string WriteFile(Installer& installer, ArchiveReader& reader, const std::string& path,
                      const ArchiveEntryInfo& entry) {
  if (!MakeParents(installer, path))
    return "cannot make the directory for " + path + ": " + strerror(errno);
  FileDescriptor file = CreateFileInside(installer.Target, path);
  if (!file.Valid()) return "cannot create " + path + ": " + strerror(errno);
  int descriptor = file.Get();
  std::string failure;
  const void* data = nullptr;
  std::size_t size = 0;
  std::int64_t offset = 0;
  for (;;) {
    int status = ReadArchiveBlock(reader, data, size, offset);
    if (status == 0) break;
    if (status < 0) {
      failure = ReaderFailure(installer, reader);
      break;
    }
    // The reader bounds the data; a sparse entry's holes are bounded here.
    installer.Written += size;
    if (offset < 0 || static_cast<std::uint64_t>(offset) > installer.Request.MaxBytes) {
      failure = "unpacks to more than " + std::to_string(installer.Request.MaxBytes) +
                " bytes, the limit (--max-size)";
      break;
    }
    if (!WriteAllAt(descriptor, data, size, static_cast<off_t>(offset))) {
      failure = "cannot write " + path + ": " + strerror(errno);
      break;
    }
    installer.Progress({installer.Written, installer.Planned.DeclaredBytes, path});
  }
  if (failure.empty()) {
    fchmod(descriptor, FileMode(installer, entry.Mode));
    SetTimes(descriptor, entry.TimeDeclared, entry.ModifiedAt);
  }
  if (!file.Close() && failure.empty()) failure = "cannot write " + path + ": " + strerror(errno);
  ++installer.Files;
  return failure;
}

// The second pass: the data, written beneath the private directory. The archive must list the
// very entries the first pass decided on.
std::string Unpack(Installer& installer) {
  ArchiveReader reader;
  if (!StartPass(installer, reader)) return ReaderFailure(installer, reader);
  const Plan& plan = installer.Planned;
  ArchiveEntryInfo info;
  std::string path;
  for (std::size_t i = 0;; ++i) {
    ArchiveStep step = NextArchiveEntry(reader, info);
    if (step == ArchiveStep::Failed) return ReaderFailure(installer, reader);
    if (step == ArchiveStep::End) {
      if (i == plan.Entries) return {};
      return "changed while it was read";
    }
    if (i >= plan.Entries || EntryPath(info.Name, path) != EntryNameProblem::None)
      return "changed while it was read";
    if (IsLayoutMetadata(path)) continue;  // never unpacked
    path.erase(0, std::min(path.size(), plan.Decision.TopLength));
    if (info.Type == ArchiveEntryType::Directory) {
      if (!path.empty() &&
          (!MakeParents(installer, path) || (installer.MadeDirectories.count(path) == 0 &&
                                             !MakeDirectoryInside(installer.Target, path))))
        return "cannot make the directory " + path + ": " + strerror(errno);
      installer.MadeDirectories.insert(path);
      installer.Directories.push_back({path, info.Mode, info.TimeDeclared, info.ModifiedAt});
    } else if (path.empty()) {
      return "changed while it was read";
    } else if (std::string failure = WriteFile(installer, reader, path, info); !failure.empty()) {
      return failure;
    }
  }
}

// The directories' modes and times, deepest first: each one's own entries are all made by then.
void SettleDirectories(Installer& installer) {
  std::vector<MadeDirectory>& directories = installer.Directories;
  std::stable_sort(
      directories.begin(), directories.end(),
      [](const MadeDirectory& a, const MadeDirectory& b) { return a.Path.size() > b.Path.size(); });
  // A directory only implied by the paths beneath it takes the mode an explicit one with all
  // permissions would.
  std::unordered_set<std::string_view> explicitOnes;
  for (const MadeDirectory& directory : directories) explicitOnes.insert(directory.Path);
  for (const std::string& path : installer.MadeDirectories) {
    if (explicitOnes.count(path) != 0) continue;
    FileDescriptor directory = OpenDirectoryInside(installer.Target, path);
    if (!directory.Valid()) continue;
    fchmod(directory.Get(), DirectoryMode(installer, 0777));
  }
  bool rootSettled = false;
  for (const MadeDirectory& directory : directories) {
    if (directory.Path.empty() && rootSettled) continue;
    FileDescriptor made = OpenDirectoryInside(installer.Target, directory.Path);
    if (!made.Valid()) continue;
    fchmod(made.Get(), DirectoryMode(installer, directory.Mode));
    SetTimes(made.Get(), directory.TimeDeclared, directory.ModifiedAt);
    rootSettled |= directory.Path.empty();
  }
  if (!rootSettled) fchmod(installer.Target.Root.Get(), DirectoryMode(installer, 0777));
}

// The closing line: the patch, what the main screen takes it for, and where it shows.
std::string Report(const Installer& installer) {
  const std::string& name = installer.Planned.Decision.PatchName;
  ForgetDirectoryListings();
  std::vector<std::string> names;
  ListGameDirectories(names);
  auto place = std::find(names.begin(), names.end(), name);
  int line = static_cast<int>(place - names.begin()) + 1;
  ListedDirectory listed = JudgeListed(name, line, true);
  std::string kind(PatchKindWord(listed.Judgement.Kind));
  if (!listed.Judgement.MissingFile.empty())
    kind += " (" + std::string(listed.Judgement.MissingFile) + " missing)";
  // A slot is named only for a patch the main screen shows there; for anything else its slot
  // shows --EMPTY--.
  std::string where = !ShownAsPatch(listed.Judgement.Kind)
                          ? std::string("the main screen does not list it as a patch")
                      : listed.Slot != 0
                          ? "slot " + std::to_string(listed.Slot) + " on the main screen"
                          : "line " + std::to_string(line) +
                                " of the listing, beyond the eighth slot: the main screen does "
                                "not show it";
  std::string files =
      std::to_string(installer.Files) + (installer.Files == 1 ? " file, " : " files, ");
  return "installed " + name + ": " + kind + ", " + files + std::to_string(installer.Written) +
         " bytes, " + where;
}

}  // namespace

InstallOutcome InstallPatch(const InstallRequest& request,
                            const std::function<void(const InstallProgress&)>& progress,
                            int (*stopSignal)()) {
  Installer installer{request, progress, stopSignal};
  installer.Umask = umask(0);
  umask(installer.Umask);
  std::string why;
  installer.Archive = OpenArchiveFile(request.Archive, why);
  if (!installer.Archive.Valid()) return Failure(installer, why);
  std::string refusal = ReadPlan(installer);
  if (int signal = stopSignal(); signal != 0) return Stopped(signal);
  if (!refusal.empty()) return Failure(installer, refusal);
  const std::string& name = installer.Planned.Decision.PatchName;
  if (std::optional<std::string> existing = FindEntry("", name))
    return Failure(installer, "refused: " + Quoted(*existing) +
                                  " is already in the game directory (nothing is merged or "
                                  "replaced); name the patch with --as NAME");
  std::uint64_t declared = installer.Planned.DeclaredBytes;
  if (declared > FreeBytesHere())
    return Failure(installer, "refused: it declares " + std::to_string(declared) +
                                  " bytes, more than the free space of the game directory's "
                                  "file system");
  if (!MakeUnpackDirectory(installer.Target, kInstallDirectoryPrefix))
    return Failure(installer,
                   std::string("cannot make a directory to unpack into: ") + strerror(errno));
  std::string failure = Unpack(installer);
  if (int signal = stopSignal(); signal != 0) return Stopped(signal);
  if (!failure.empty()) return Failure(installer, failure);
  SettleDirectories(installer);
  // Another install may have put a directory of this name, in another case, in place since the
  // check above: the check again and the move take the game directory's lock, as each install
  // does for its move.
  DirectoryLock turn;
  if (std::optional<std::string> existing = FindEntry("", name))
    return Failure(installer, "refused: " + Quoted(*existing) +
                                  " was put in the game directory meanwhile (nothing is merged "
                                  "or replaced); name the patch with --as NAME");
  if (!MoveUnpackDirectory(installer.Target, name))
    return Failure(installer,
                   "cannot move the patch into place as " + name + ": " + strerror(errno));
  return {0, Report(installer)};
}
