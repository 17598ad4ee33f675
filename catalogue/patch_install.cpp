// The install of a patch from its archive.
#include "catalogue/patch_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "catalogue/archive_layout.h"
#include "catalogue/install_record.h"
#include "catalogue/patch_list.h"
#include "platform/archive/archive_reader.h"
#include "platform/archive/unpack_directory.h"
#include "platform/console/code_page_437.h"
#include "platform/dos/dos_path.h"
#include "platform/files/descriptor_write.h"
#include "platform/files/directory_lock.h"
#include "platform/files/file_descriptor.h"

namespace {

// The main screen's slots: the first eight listed directories.
constexpr std::size_t kScreenLines = 8;
// How many of the player's kept files the final line names.
constexpr std::size_t kNamedKept = 5;
// The largest file an update reads whole to see whether the installed version has it already.
constexpr std::uint64_t kLongestReused = 1 << 20;
// The record's lines gather to this much before they are written to its file.
constexpr std::size_t kRecordBuffer = 64 << 10;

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
  // The patch's record, written as the files are: its file, and the lines not written yet.
  FileDescriptor RecordFile{};
  std::string RecordLines{};
  std::string BroughtDescription{};  // --describe: the archive's QUAKE_C.INF, as spelled
  std::uint64_t Written = 0;
  std::size_t Files = 0;
  std::string Patch{};                    // the patch's directory as spelled on disk
  std::vector<std::string> Before{};      // the listing before the patch was put in place
  std::vector<RecordedFile> OldRecord{};  // an update's: the record of the installed version
  std::vector<std::string> Reused{};      // an update's files taken from the installed version
};

InstallOutcome Failure(const Installer& installer, std::string_view why) {
  return {1, installer.Request.Archive + ": " + std::string(why)};
}

InstallOutcome Stopped(int signal) {
  return {128 + signal, std::string("stopped by ") + strsignal(signal) + "; nothing was installed"};
}

std::string Failed(std::string_view what, std::string_view path) {
  return std::string(what) + " " + std::string(path) + ": " + strerror(errno);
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

std::string_view ArchiveFileName(std::string_view path) {
  return path.substr(path.find_last_of('/') == std::string_view::npos ? 0
                                                                      : path.find_last_of('/') + 1);
}

bool InGameDirectory(std::string_view name) { return FindEntry("", name).has_value(); }

// The first pass: every entry's header, the refusals that need no more than a header.
std::string ReadPlan(Installer& installer) {
  ArchiveReader reader;
  if (!StartPass(installer, reader)) return ReaderFailure(installer, reader);
  ArchiveEntryInfo info;
  Plan& plan = installer.Planned;
  LayoutCheck check;
  // Each entry takes a mark, and a directory above it one the first time it comes: room for the
  // most entries taken and a thousand directories known to have no entry of their own, so that
  // the marks of such an archive never regrow (holding the old and the new array at once). The
  // room not filled is never touched: a small archive pays for it in address space only.
  check.Marks.reserve(kMaxInstallEntries + 1024);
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
  const std::string& archive = installer.Request.Archive;
  // An update keeps the name the patch has; a new patch's derived name takes no name in use.
  std::function<bool(std::string_view)> taken;
  if (!installer.Request.Update) taken = InGameDirectory;
  plan.Decision = FinishLayout(
      check, archive, installer.Request.AsName,
      [&installer](std::size_t i) { return EntryNameAt(installer, i); }, taken);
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

// The archive's time for a file or directory; false (errno set) when it cannot be given.
bool SetTimes(int descriptor, bool declared, const timespec& modifiedAt) {
  if (!declared) return true;
  timespec times[2] = {modifiedAt, modifiedAt};
  return futimens(descriptor, times) == 0;
}

// Streams one entry's data into the file, hashing it as it comes; the failure or "".
std::string StreamData(Installer& installer, ArchiveReader& reader, int file,
                       const std::string& path, RecordedFile& recorded) {
  ContentHash hash;
  std::uint64_t hashedTo = 0;
  bool inOrder = true;
  const void* data = nullptr;
  std::size_t size = 0;
  std::int64_t offset = 0;
  const std::uint64_t limit = installer.Request.MaxBytes;
  for (;;) {
    int status = ReadArchiveBlock(reader, data, size, offset);
    if (status == 0) break;
    if (status < 0) return ReaderFailure(installer, reader);
    // The reader bounds the data; a sparse entry's holes are bounded here.
    installer.Written += size;
    if (offset < 0 || static_cast<std::uint64_t>(offset) > limit)
      return "unpacks to more than " + std::to_string(limit) + " bytes, the limit (--max-size)";
    if (!WriteAllAt(file, data, size, static_cast<off_t>(offset)))
      return Failed("cannot write", path);
    auto at = static_cast<std::uint64_t>(offset);
    inOrder &= at >= hashedTo;
    if (inOrder) {
      hash.FeedZeros(at - hashedTo);  // a sparse entry's hole
      hash.Feed(data, size);
      hashedTo = at + size;
    }
    recorded.Size = std::max(recorded.Size, at + size);
    if (installer.StopSignal() != 0) return {};
    installer.Progress({installer.Written, installer.Planned.DeclaredBytes, path});
  }
  // Data that came out of order is recorded with no hash: an update keeps such a file.
  recorded.Hash = inOrder ? hash.Value() : 0;
  return {};
}

// True for the archive's QUAKE_C.INF at the patch's top when --describe replaces it.
bool DescriptionReplaces(const Installer& installer, std::string_view path) {
  return installer.Request.Description && SameFolded(path, "QUAKE_C.INF");
}

// Writes the record's gathered lines to its file; "" or the failure.
std::string FlushRecord(Installer& installer) {
  if (!WriteAll(installer.RecordFile.Get(), installer.RecordLines))
    return Failed("cannot write", kInstallRecordName);
  installer.RecordLines.clear();
  return {};
}

// Counts a file written and gives it its line in the record; "" or the failure. With
// --describe the archive's own QUAKE_C.INF is only noted: the description replaces it.
std::string RecordWritten(Installer& installer, const std::string& path,
                          const RecordedFile& recorded) {
  ++installer.Files;
  if (DescriptionReplaces(installer, path)) {
    installer.BroughtDescription = path;
    return {};
  }
  AppendRecordLine(installer.RecordLines, path, recorded.Size, recorded.Hash);
  return installer.RecordLines.size() < kRecordBuffer ? std::string() : FlushRecord(installer);
}

// Starts the record in the private directory: its file, and its first lines; "" or the failure.
std::string StartRecord(Installer& installer) {
  installer.RecordFile = CreateFileInside(installer.Target, kInstallRecordName);
  if (!installer.RecordFile.Valid()) return Failed("cannot write", kInstallRecordName);
  installer.RecordLines.reserve(kRecordBuffer + 256);
  installer.RecordLines = RecordHeader(ArchiveFileName(installer.Request.Archive));
  return {};
}

// The mode and time of a written file, and its place in the record; "" or the failure.
std::string FinishFile(Installer& installer, int file, const std::string& path,
                       const ArchiveEntryInfo& entry, const RecordedFile& recorded) {
  if (fchmod(file, FileMode(installer, entry.Mode)) != 0)
    return Failed("cannot set the mode of", path);
  if (!SetTimes(file, entry.TimeDeclared, entry.ModifiedAt))
    return Failed("cannot set the time of", path);
  // The descriptor's close is not looked at: a local file system has reported any write
  // error to the writes above.
  return RecordWritten(installer, path, recorded);
}

// For an update: the installed version's record of this path, when the entry is small and of
// the recorded size, so that it may be that very file again. Never the QUAKE_C.INF a
// --describe replaces: that one is written, to be replaced where it lies.
const RecordedFile* ReusableRecord(const Installer& installer, const std::string& path,
                                   const ArchiveEntryInfo& entry) {
  if (!installer.Request.Update || !entry.SizeDeclared || entry.Size < 0 ||
      static_cast<std::uint64_t>(entry.Size) > kLongestReused)
    return nullptr;
  if (DescriptionReplaces(installer, path)) return nullptr;
  const std::vector<RecordedFile>& record = installer.OldRecord;
  auto place = std::lower_bound(
      record.begin(), record.end(), path,
      [](const RecordedFile& file, const std::string& wanted) { return file.Path < wanted; });
  bool same = place != record.end() && place->Path == path &&
              place->Size == static_cast<std::uint64_t>(entry.Size);
  return same ? &*place : nullptr;
}

// Reads a small entry's data whole, as the file it makes, and hashes it; "" or the failure.
std::string ReadWhole(Installer& installer, ArchiveReader& reader, const std::string& path,
                      std::string& data, RecordedFile& recorded) {
  const void* block = nullptr;
  std::size_t size = 0;
  std::int64_t offset = 0;
  std::size_t declared = data.size();
  for (int status; (status = ReadArchiveBlock(reader, block, size, offset)) != 0;) {
    if (status < 0) return ReaderFailure(installer, reader);
    installer.Written += size;
    if (offset < 0 || static_cast<std::uint64_t>(offset) + size > declared)
      return "is damaged: entry " + Quoted(path) + " holds more data than it declares";
    if (size > 0) std::memcpy(data.data() + offset, block, size);
    if (installer.StopSignal() != 0) return {};
  }
  ContentHash hash;
  hash.Feed(data.data(), data.size());
  recorded.Size = data.size();
  recorded.Hash = hash.Value();
  return {};
}

// An update's small file: taken from the installed version when that holds it as the earlier
// install wrote it, with the same mode and time; else written from what was read.
std::string WriteSmallFile(Installer& installer, ArchiveReader& reader, const std::string& path,
                           const ArchiveEntryInfo& entry, const RecordedFile& old) {
  RecordedFile recorded;
  std::string data(static_cast<std::size_t>(entry.Size), '\0');
  std::string failure = ReadWhole(installer, reader, path, data, recorded);
  if (!failure.empty() || installer.StopSignal() != 0) return failure;
  if (recorded.Hash == old.Hash &&
      SameAsRecorded(installer.Patch, old, FileMode(installer, entry.Mode),
                     entry.TimeDeclared ? &entry.ModifiedAt : nullptr)) {
    installer.Reused.push_back(path);
    return RecordWritten(installer, path, recorded);
  }
  FileDescriptor file(CreateFileInside(installer.Target, path));
  if (!file.Valid()) return Failed("cannot create", path);
  if (!WriteAllAt(file.Get(), data.data(), data.size(), 0)) return Failed("cannot write", path);
  return FinishFile(installer, file.Get(), path, entry, recorded);
}

// Writes one file's data, mode and time; the refusal or failure, or "" when written.
std::string WriteFile(Installer& installer, ArchiveReader& reader, const std::string& path,
                      const ArchiveEntryInfo& entry) {
  if (!MakeParents(installer, path)) return Failed("cannot make the directory for", path);
  if (const RecordedFile* old = ReusableRecord(installer, path, entry))
    return WriteSmallFile(installer, reader, path, entry, *old);
  FileDescriptor file(CreateFileInside(installer.Target, path));
  if (!file.Valid()) return Failed("cannot create", path);
  RecordedFile recorded;
  std::string failure = StreamData(installer, reader, file.Get(), path, recorded);
  if (!failure.empty() || installer.StopSignal() != 0) return failure;
  // A sparse entry may end in a hole: the file takes the size the archive declares.
  if (entry.SizeDeclared && static_cast<std::uint64_t>(entry.Size) > recorded.Size) {
    if (ftruncate(file.Get(), static_cast<off_t>(entry.Size)) != 0)
      return Failed("cannot write", path);
    recorded.Hash = 0;
    recorded.Size = static_cast<std::uint64_t>(entry.Size);
  }
  return FinishFile(installer, file.Get(), path, entry, recorded);
}

// One directory entry of the archive: made, and kept for its mode and time.
std::string MakeDirectory(Installer& installer, const std::string& path,
                          const ArchiveEntryInfo& info) {
  if (!path.empty() &&
      (!MakeParents(installer, path) || (installer.MadeDirectories.count(path) == 0 &&
                                         !MakeDirectoryInside(installer.Target, path))))
    return Failed("cannot make the directory", path);
  installer.MadeDirectories.insert(path);
  installer.Directories.push_back({path, info.Mode, info.TimeDeclared, info.ModifiedAt});
  return {};
}

// The second pass: the data, written beneath the private directory. The archive must list the
// very entries the first pass decided on.
std::string Unpack(Installer& installer) {
  ArchiveReader reader;
  if (!StartPass(installer, reader)) return ReaderFailure(installer, reader);
  const Plan& plan = installer.Planned;
  ArchiveEntryInfo info;
  std::string path, inPatch;
  for (std::size_t i = 0;; ++i) {
    ArchiveStep step = NextArchiveEntry(reader, info);
    if (step == ArchiveStep::Failed) return ReaderFailure(installer, reader);
    if (step == ArchiveStep::End)
      return i == plan.Entries ? std::string() : "changed while it was read";
    if (i >= plan.Entries || EntryPath(info.Name, path) != EntryNameProblem::None)
      return "changed while it was read";
    if (!PatchPath(plan.Decision, path, inPatch)) continue;  // never unpacked
    if (SameFolded(inPatch, kInstallRecordName))
      return "refused: entry " + Quoted(info.Name) + " has the name of the install's record";
    std::string failure;
    if (info.Type == ArchiveEntryType::Directory)
      failure = MakeDirectory(installer, inPatch, info);
    else if (inPatch.empty())
      failure = "changed while it was read";
    else
      failure = WriteFile(installer, reader, inPatch, info);
    if (!failure.empty()) return failure;
    if (installer.StopSignal() != 0) return {};
  }
}

// Writes a new file at the top of the private directory; "" or the failure.
std::string WriteTopFile(Installer& installer, const std::string& name, std::string_view text) {
  FileDescriptor file(CreateFileInside(installer.Target, name));
  if (!file.Valid() || !WriteAll(file.Get(), text)) return Failed("cannot write", name);
  if (fchmod(file.Get(), FileMode(installer, 0666)) != 0)
    return Failed("cannot set the mode of", name);
  return {};
}

// --describe: the description as Info writes it, one line ending in CR LF, in place of any
// QUAKE_C.INF the archive brought (whose spelling it keeps), and not in the record.
std::string WriteDescription(Installer& installer) {
  std::string name = "QUAKE_C.INF";
  if (!installer.BroughtDescription.empty()) {
    name = installer.BroughtDescription;
    --installer.Files;
    if (unlinkat(installer.Target.Root.Get(), name.c_str(), 0) != 0)
      return Failed("cannot replace", name);
  }
  std::string text = *installer.Request.Description + "\r\n";
  if (std::string failure = WriteTopFile(installer, name, text); !failure.empty()) return failure;
  // The description is the player's own words, as one written with Info is: the record leaves
  // it out, so that a later update keeps it unless it brings a --describe of its own.
  ++installer.Files;
  return {};
}

// The files the new patch gets beside the archive's: its description, and its record.
std::string WriteOwnFiles(Installer& installer) {
  if (installer.Request.Description)
    if (std::string failure = WriteDescription(installer); !failure.empty()) return failure;
  if (std::string failure = FlushRecord(installer); !failure.empty()) return failure;
  if (fchmod(installer.RecordFile.Get(), FileMode(installer, 0666)) != 0)
    return Failed("cannot set the mode of", kInstallRecordName);
  return {};
}

// The directories' modes and times, deepest first: each one's own entries are all made by then.
std::string SettleDirectories(Installer& installer) {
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
    FileDescriptor opened(OpenDirectoryInside(installer.Target, path));
    if (!opened.Valid() || fchmod(opened.Get(), DirectoryMode(installer, 0777)) != 0)
      return Failed("cannot set the mode of", path);
  }
  bool rootSettled = false;
  for (const MadeDirectory& directory : directories) {
    if (directory.Path.empty() && rootSettled) continue;
    FileDescriptor opened(OpenDirectoryInside(installer.Target, directory.Path));
    const std::string& path = directory.Path.empty() ? installer.Target.Name : directory.Path;
    if (!opened.Valid() || fchmod(opened.Get(), DirectoryMode(installer, directory.Mode)) != 0)
      return Failed("cannot set the mode of", path);
    if (!SetTimes(opened.Get(), directory.TimeDeclared, directory.ModifiedAt))
      return Failed("cannot set the time of", path);
    rootSettled |= directory.Path.empty();
  }
  if (!rootSettled && fchmod(installer.Target.Root.Get(), DirectoryMode(installer, 0777)) != 0)
    return Failed("cannot set the mode of", installer.Target.Name);
  return {};
}

// The slot or line the patch is listed at, as the final line says it.
std::string Where(const ListedDirectory& listed, int line) {
  // A slot is named only for a patch the main screen shows there; for anything else its slot
  // shows --EMPTY--.
  if (!ShownAsPatch(listed.Judgement.Kind)) return "the main screen does not list it as a patch";
  if (listed.Slot != 0) return "slot " + std::to_string(listed.Slot) + " on the main screen";
  return "line " + std::to_string(line) +
         " of the listing, beyond the eighth slot: the main screen does not show it";
}

// The patch that the new one pushed off the main screen's eight lines, as the final line's
// last part; "" when none.
std::string PushedOff(const Installer& installer, const std::vector<std::string>& after) {
  const std::vector<std::string>& before = installer.Before;
  if (before.size() < kScreenLines || after.size() <= kScreenLines) return {};
  const std::string& last = before[kScreenLines - 1];
  if (std::find(after.begin(), after.begin() + kScreenLines, last) != after.begin() + kScreenLines)
    return {};
  ListedDirectory listed = JudgeListed(last, static_cast<int>(kScreenLines) + 1, true);
  if (!ShownAsPatch(listed.Judgement.Kind)) return {};
  return "; " + last + " no longer fits the main screen's eight lines";
}

// The closing line's middle: what the main screen takes the patch for, what was written, and
// where it shows.
std::string Report(const Installer& installer) {
  const std::string& name = installer.Patch;
  ForgetDirectoryListings();
  std::vector<std::string> names;
  ListGameDirectories(names);
  auto place = std::find(names.begin(), names.end(), name);
  int line = static_cast<int>(place - names.begin()) + 1;
  ListedDirectory listed = JudgeListed(name, line, true);
  std::string kind(PatchKindWord(listed.Judgement.Kind));
  if (!listed.Judgement.MissingFile.empty())
    kind += " (" + std::string(listed.Judgement.MissingFile) + " missing)";
  std::string files =
      std::to_string(installer.Files) + (installer.Files == 1 ? " file, " : " files, ");
  return kind + ", " + files + std::to_string(installer.Written) + " bytes, " +
         Where(listed, line) + PushedOff(installer, names);
}

// The update's part of the closing line: what went, what stayed.
std::string UpdateReport(const UpdateOutcome& outcome) {
  if (!outcome.HadRecord)
    return "; no record of an earlier install, so the archive's files were written over the "
           "same names and nothing was removed (" +
           std::to_string(outcome.Kept) + " other files kept)";
  std::string report = "; " + std::to_string(outcome.Removed) + " old files removed, " +
                       std::to_string(outcome.Kept) + " of the player's files kept";
  if (outcome.KeptOver.empty()) return report;
  report += "; kept the player's own version of";
  for (std::size_t i = 0; i < outcome.KeptOver.size() && i < kNamedKept; ++i)
    report += (i == 0 ? " " : ", ") + Quoted(outcome.KeptOver[i]);
  if (outcome.KeptOver.size() > kNamedKept)
    report += " and " + std::to_string(outcome.KeptOver.size() - kNamedKept) + " more";
  return report;
}

// The checks between the passes: the name free (or, for an update, taken), the sizes.
std::string CheckBeforeUnpacking(Installer& installer) {
  const InstallRequest& request = installer.Request;
  const std::string& name = installer.Planned.Decision.PatchName;
  std::optional<std::string> existing = FindEntry("", name);
  if (existing && !request.Update)
    return "refused: " + Quoted(*existing) +
           " is already in the game directory (nothing is merged or replaced); --update puts "
           "this version over it, keeping the player's files, and --as NAME installs it beside";
  if (!existing && request.Update)
    return "refused: there is no " + Quoted(name) +
           " in the game directory to update; without --update it is installed anew";
  if (existing && request.Update) {
    installer.Patch = *existing;
    // Without a record (or with one that does not read) nothing is taken from the old version.
    ReadInstallRecord(installer.Patch, installer.OldRecord);
  }
  std::uint64_t declared = installer.Planned.DeclaredBytes;
  if (declared > FreeBytesHere())
    return "refused: it declares " + std::to_string(declared) +
           " bytes, more than the free space of the game directory's file system";
  return {};
}

// Puts the new patch in place under the game directory's lock: moved there, or, for an update,
// exchanged with the installed version. The closing line, or the failure.
InstallOutcome PutInPlace(Installer& installer) {
  const std::string& name = installer.Planned.Decision.PatchName;
  // Another install may have put a directory of this name, in another case, in place since the
  // check above: the check again and the move take the game directory's lock, as each install
  // does for its move.
  DirectoryLock turn;
  if (!turn.Held())
    return Failure(installer, std::string(turn.Failure()) + "; nothing was moved into place");
  ForgetDirectoryListings();  // another program may have changed the directory meanwhile
  std::optional<std::string> existing = FindEntry("", name);
  ListGameDirectories(installer.Before);
  if (installer.Request.Update) {
    if (!existing) return Failure(installer, "refused: " + Quoted(name) + " went meanwhile");
    installer.Patch = *existing;
    UpdateRequest update{installer.Request.Description.has_value(), installer.Reused,
                         installer.Request.AtUpdateStep};
    std::sort(update.Reused.begin(), update.Reused.end());
    UpdateOutcome outcome = UpdatePatch(installer.Target, *existing, update);
    if (!outcome.Failure.empty()) return Failure(installer, outcome.Failure);
    return {0, "updated " + name + ": " + Report(installer) + UpdateReport(outcome)};
  }
  if (existing)
    return Failure(installer, "refused: " + Quoted(*existing) +
                                  " was put in the game directory meanwhile (nothing is merged "
                                  "or replaced); name the patch with --as NAME");
  if (!MoveUnpackDirectory(installer.Target, name))
    return Failure(installer, Failed("cannot move the patch into place as", name));
  installer.Patch = name;
  const std::string& from = installer.Planned.Decision.FromName;
  std::string named = from.empty() ? name : "as " + name + " (from " + Quoted(from) + ")";
  return {0, "installed " + named + ": " + Report(installer)};
}

// Unpacks into the private directory and makes it whole: the files, its own, the modes.
std::string UnpackWhole(Installer& installer) {
  {
    // What killed updates left is put right first, before any leftover is removed.
    DirectoryLock turn;
    // Without the lock another install may be at work: what it is doing is left alone. A
    // failure here is left for later too: that update's directory stays as it is, untouched.
    if (turn.Held()) FinishInterruptedUpdates();
  }
  if (!MakeUnpackDirectory(installer.Target, kInstallDirectoryPrefix))
    return Failed("cannot make a directory to unpack into in", "the game directory");
  std::string failure = StartRecord(installer);
  if (failure.empty()) failure = Unpack(installer);
  if (failure.empty() && installer.StopSignal() == 0) failure = WriteOwnFiles(installer);
  if (failure.empty() && installer.StopSignal() == 0) failure = SettleDirectories(installer);
  return failure;
}

}  // namespace

std::string DescriptionForInfo(std::string_view utf8, std::string& cp437) {
  cp437.clear();
  Utf8Reader reader;
  char32_t character = 0;
  for (char byte : utf8) {
    if (!ReadUtf8Byte(reader, static_cast<std::uint8_t>(byte), character)) {
      if (reader.Malformed) return "is not UTF-8";
      continue;
    }
    std::optional<std::uint8_t> glyph = UnicodeToCp437(character);
    if (character < 0x20 || character == 0x7f)
      return "holds a control character, which a description line cannot hold";
    if (!glyph) return "holds a character code page 437 has no glyph for";
    cp437.push_back(static_cast<char>(*glyph));
  }
  if (reader.BytesLeft != 0) return "is not UTF-8";
  if (cp437.size() > kLongestDescription)
    return "is " + std::to_string(cp437.size()) + " characters long; Info takes at most " +
           std::to_string(kLongestDescription);
  return {};
}

InstallOutcome InstallPatch(const InstallRequest& request,
                            const std::function<void(const InstallProgress&)>& progress,
                            int (*stopSignal)()) {
  Installer installer{request, progress, stopSignal};
  installer.Umask = umask(0);
  umask(installer.Umask);
  std::string why;
  installer.Archive = OpenArchiveFile(request.Archive, why);
  if (!installer.Archive.Valid()) return Failure(installer, why);
  std::string failure = ReadPlan(installer);
  if (failure.empty() && stopSignal() == 0) failure = CheckBeforeUnpacking(installer);
  if (failure.empty() && stopSignal() == 0) failure = UnpackWhole(installer);
  if (int signal = stopSignal(); signal != 0) return Stopped(signal);
  if (!failure.empty()) return Failure(installer, failure);
  return PutInPlace(installer);
}
