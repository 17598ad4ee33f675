// The update of a patch that keeps the player's files.
#include "catalogue/patch_update.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "catalogue/archive_layout.h"
#include "platform/dos/dos_path.h"
#include "platform/files/beneath.h"
#include "platform/files/descriptor_write.h"
#include "platform/files/disk_operations.h"
#include "platform/files/file_descriptor.h"

namespace {

constexpr char kJournalName[] = "journal";
constexpr char kStagedName[] = "patch";
// A record or journal longer than this is no record of ours.
constexpr std::uint64_t kLongestRecord = 64ULL << 20;

// One of the player's files (or directories) to move across: its path in the patch, and
// whether it takes the place of the new version's file of that name.
struct Move {
  std::string Path;  // in the old version
  std::string To;    // in the new one: the same path, spelled as the new version spells it
  bool OverNew = false;
};

// What the update decides before anything moves.
struct UpdatePlan {
  std::vector<RecordedFile> Record;  // the old version's, sorted by path
  std::vector<Move> Moves;
  UpdateOutcome Outcome;
  const UpdateRequest* Request = nullptr;
};

// The journal: which patch, the new version's directory (to tell whether the exchange was
// made), and the moves.
struct Journal {
  std::string Patch;
  dev_t NewDevice = 0;
  ino_t NewInode = 0;
  std::vector<std::pair<std::string, std::string>> Moved;  // from the patch, to the new version
};

std::string Joined(std::string_view directory, std::string_view path) {
  if (directory.empty()) return std::string(path);
  std::string joined(directory);
  if (!path.empty()) joined.append("/").append(path);
  return joined;
}

// A path in a journal line: a backslash before each backslash, and n, t, r for the bytes that
// would end or split the line.
std::string JournalPath(std::string_view path) {
  std::string written;
  for (char c : path) {
    if (c == '\\' || c == '\n' || c == '\t' || c == '\r') written += '\\';
    written += c == '\n' ? 'n' : c == '\t' ? 't' : c == '\r' ? 'r' : c;
  }
  return written;
}

std::string ReadJournalPath(std::string_view written) {
  std::string path;
  for (std::size_t i = 0; i < written.size(); ++i) {
    char c = written[i];
    if (c == '\\' && i + 1 < written.size()) {
      c = written[++i];
      c = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    path += c;
  }
  return path;
}

std::string Failed(std::string_view what, std::string_view path) {
  return std::string(what) + " " + std::string(path) + ": " + strerror(errno);
}

// A whole small file beneath the game directory, read through no link; false with errno set.
bool ReadSmallFile(const std::string& path, std::string& text) {
  FileDescriptor file = OpenBeneath(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, Links::Refuse);
  struct stat info {};
  if (!file.Valid() || fstat(file.Get(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kLongestRecord) {
    errno = EINVAL;
    return false;
  }
  text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t got =
        pread(file.Get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  text.resize(done);
  return true;
}

const RecordedFile* Recorded(const std::vector<RecordedFile>& record, std::string_view path) {
  auto place = std::lower_bound(
      record.begin(), record.end(), path,
      [](const RecordedFile& file, std::string_view wanted) { return file.Path < wanted; });
  return place != record.end() && place->Path == path ? &*place : nullptr;
}

// True when the record lists a file beneath the directory.
bool RecordedBeneath(const std::vector<RecordedFile>& record, const std::string& directory) {
  std::string prefix = directory + "/";
  auto place = std::lower_bound(
      record.begin(), record.end(), prefix,
      [](const RecordedFile& file, const std::string& wanted) { return file.Path < wanted; });
  return place != record.end() && place->Path.starts_with(prefix);
}

// What the plan knows of one name in a directory of the new version.
struct NewEntry {
  std::string Spelling;
  bool Directory = false;
};
// A directory of the new version, by folded name.
using NewListing = std::unordered_map<std::string, NewEntry>;

std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

// One directory of the old version still to be planned, and where it lies in the new one.
struct Pending {
  std::string Old;     // its path in the patch
  std::string New;     // the same path as the new version spells it
  bool InNew = false;  // the new version has that directory
};

// The entries of a directory of the new version; false with errno set.
bool ListNew(const std::string& path, NewListing& listing) {
  FileDescriptor opened = OpenBeneath(path, O_RDONLY | O_DIRECTORY, 0, Links::Refuse);
  DirectoryStream entries(opened.Get());
  if (!entries.Valid()) return false;
  while (const dirent* entry = entries.Next()) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    bool directory = entry->d_type == DT_DIR ||
                     (entry->d_type == DT_UNKNOWN &&
                      fstatat(opened.Get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISDIR(info.st_mode));
    listing[FoldedName(name)] = {std::string(name), directory};
  }
  return true;
}

// True when the file (name in the old version's directory) is still the one the install
// recorded: a regular file of that size and content. It is opened beside the directory the
// resolver opened, by its one name and through no link, so it lies beneath as that does.
bool Unchanged(int directory, const char* name, const struct stat& info,
               const RecordedFile& recorded) {
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != recorded.Size)
    return false;
  FileDescriptor file(openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  std::uint64_t size = 0, hash = 0;
  return file.Valid() && HashOpenFile(file.Get(), size, hash) && size == recorded.Size &&
         hash == recorded.Hash && recorded.Hash != 0;
}

// One entry of an old directory as the plan sees it: where it is, what it is, and what the
// new version has in its place.
struct OldEntry {
  int Directory = -1;  // the old directory, open
  const char* Name = nullptr;
  std::string Path, To;  // in the old version, and in the new one
  struct stat Info {};
  const NewEntry* InNew = nullptr;
};

// Decides one entry of the old version that is no directory: left to go with the old version,
// or the player's, moved across. "" or the refusal.
std::string PlanFile(UpdatePlan& plan, const OldEntry& entry) {
  const std::vector<std::string>& reused = plan.Request->Reused;
  if (std::binary_search(reused.begin(), reused.end(), entry.Path)) {
    plan.Moves.push_back({entry.Path, entry.To, false});
    return {};
  }
  const RecordedFile* recorded = Recorded(plan.Record, entry.Path);
  bool inNew = entry.InNew != nullptr;
  if (recorded != nullptr && Unchanged(entry.Directory, entry.Name, entry.Info, *recorded)) {
    plan.Outcome.Removed += inNew ? 0 : 1;
    return {};
  }
  // Without a record, the archive's files take the places of the same names; a description
  // asked for takes the place of the old one.
  if (inNew && !plan.Outcome.HadRecord) return {};
  if (inNew && plan.Request->NewDescription && SameFolded(entry.Path, "QUAKE_C.INF")) return {};
  if (inNew && entry.InNew->Directory)
    return "the player's " + Quoted(entry.Path) + " lies where the new version has a directory";
  plan.Moves.push_back({entry.Path, entry.To, inNew});
  ++plan.Outcome.Kept;
  if (inNew || recorded != nullptr) plan.Outcome.KeptOver.push_back(entry.Path);
  return {};
}

// Decides a directory of the old version: moved whole when it is the player's alone, else
// looked into (it is added to pending).
std::string PlanDirectory(UpdatePlan& plan, const OldEntry& entry, std::vector<Pending>& pending) {
  bool inNew = entry.InNew != nullptr;
  if (!inNew && !RecordedBeneath(plan.Record, entry.Path)) {
    plan.Moves.push_back({entry.Path, entry.To, false});
    ++plan.Outcome.Kept;
    return {};
  }
  if (inNew && !entry.InNew->Directory)
    return "the directory " + Quoted(entry.Path) + " lies where the new version has a file";
  pending.push_back({entry.Path, entry.To, inNew});
  return {};
}

// Plans the entries of one directory of the old version.
std::string PlanEntries(UpdatePlan& plan, const std::string& patch, const std::string& staged,
                        const Pending& here, std::vector<Pending>& pending) {
  FileDescriptor opened =
      OpenBeneath(Joined(patch, here.Old), O_RDONLY | O_DIRECTORY, 0, Links::Refuse);
  DirectoryStream entries(opened.Get());
  if (!entries.Valid()) return Failed("cannot read", Joined(patch, here.Old));
  NewListing listing;
  if (here.InNew && !ListNew(Joined(staged, here.New), listing))
    return Failed("cannot read", Joined(staged, here.New));
  while (const dirent* entry = entries.Next()) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || (here.Old.empty() && SameFolded(name, kInstallRecordName)))
      continue;
    OldEntry old{opened.Get(), entry->d_name, Joined(here.Old, name), {}};
    if (fstatat(opened.Get(), entry->d_name, &old.Info, AT_SYMLINK_NOFOLLOW) != 0)
      return Failed("cannot look at", Joined(patch, old.Path));
    auto found = listing.find(FoldedName(name));
    old.InNew = found != listing.end() ? &found->second : nullptr;
    old.To = Joined(here.New, old.InNew != nullptr ? std::string_view(old.InNew->Spelling) : name);
    std::string refusal =
        S_ISDIR(old.Info.st_mode) ? PlanDirectory(plan, old, pending) : PlanFile(plan, old);
    if (!refusal.empty()) return refusal;
  }
  return {};
}

// Walks the old version's tree beside the new one, a directory at a time, deciding each entry.
std::string PlanMoves(UpdatePlan& plan, const std::string& patch, const std::string& staged) {
  std::vector<Pending> pending{{"", "", true}};
  while (!pending.empty()) {
    Pending here = std::move(pending.back());
    pending.pop_back();
    if (std::string refusal = PlanEntries(plan, patch, staged, here, pending); !refusal.empty())
      return refusal;
  }
  return {};
}

// The old version's record, when it has one that reads as one.

std::string JournalText(const Journal& journal) {
  std::string text = "patch " + journal.Patch + "\nnew " + std::to_string(journal.NewDevice) + " " +
                     std::to_string(journal.NewInode) + "\n";
  for (const auto& [from, to] : journal.Moved)
    text.append("move ")
        .append(JournalPath(from))
        .append("\t")
        .append(JournalPath(to))
        .append("\n");
  return text;
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseJournal(std::string_view text, Journal& journal) {
  bool sawNew = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // cut short: no journal
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.starts_with("patch ")) {
      journal.Patch.assign(line.substr(6));
    } else if (line.starts_with("new ")) {
      std::string_view numbers = line.substr(4);
      std::size_t blank = numbers.find(' ');
      sawNew = blank != std::string_view::npos &&
               ReadNumber(numbers.substr(0, blank), journal.NewDevice) &&
               ReadNumber(numbers.substr(blank + 1), journal.NewInode);
    } else if (line.starts_with("move ") && line.find('\t') != std::string_view::npos) {
      std::string_view paths = line.substr(5);
      std::size_t tab = paths.find('\t');
      journal.Moved.emplace_back(ReadJournalPath(paths.substr(0, tab)),
                                 ReadJournalPath(paths.substr(tab + 1)));
    } else {
      return false;
    }
  }
  return sawNew && !journal.Patch.empty();
}

bool WriteJournal(const std::string& directory, const Journal& journal) {
  FileDescriptor file = OpenBeneath(Joined(directory, kJournalName),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, Links::Refuse);
  return file.Valid() && WriteAll(file.Get(), JournalText(journal)) && fsync(file.Get()) == 0;
}

bool IsNewVersion(const std::string& path, const Journal& journal) {
  struct stat info {};
  return StatEntryBeneath(path, info, Links::Refuse) && info.st_dev == journal.NewDevice &&
         info.st_ino == journal.NewInode;
}

// Makes the directories above a path beneath root that are not there yet.
bool MakeParentsBeneath(const std::string& root, const std::string& path) {
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string parent = Joined(root, path.substr(0, slash));
    struct stat info {};
    if (StatEntryBeneath(parent, info, Links::Refuse) && S_ISDIR(info.st_mode)) continue;
    if (!MakeDirectoryBeneath(parent, 0777, Links::Refuse)) return false;
  }
  return true;
}

// Puts back every moved file the new version still holds and the patch lacks.
bool PutBack(const std::string& staged, const Journal& journal) {
  bool whole = true;
  for (const auto& [from, to] : journal.Moved) {
    struct stat info {};
    if (!StatEntryBeneath(Joined(staged, to), info, Links::Refuse)) continue;
    if (StatEntryBeneath(Joined(journal.Patch, from), info, Links::Refuse)) continue;
    whole &= MakeParentsBeneath(journal.Patch, from) &&
             RenameBeneath(Joined(staged, to), Joined(journal.Patch, from), RENAME_NOREPLACE);
  }
  return whole;
}

// Puts right the update whose private directory this is (locked by the caller, or dead):
// removes it when the exchange was made or nothing had moved yet, else puts the moved files
// back first. False when it is left as it is.
bool PutRight(const std::string& directory) {
  std::string text;
  Journal journal;
  std::string staged = Joined(directory, kStagedName);
  struct stat info {};
  bool stagedThere = StatEntryBeneath(staged, info, Links::Refuse);
  if (!ReadSmallFile(Joined(directory, kJournalName), text) || !ParseJournal(text, journal))
    // The journal is written before the new version is staged, and nothing moves before that:
    // without one, nothing has moved. One that cannot be read beside a staged version is
    // left alone, with what it may hold.
    return !stagedThere && RemoveTree(directory);
  bool swapped = IsNewVersion(journal.Patch, journal);
  if (!swapped && stagedThere) {
    // The new version, or a stranger: only the new version gives files back.
    if (!IsNewVersion(staged, journal) || !PutBack(staged, journal)) return false;
  }
  return RemoveTree(directory);
}

// The update's private directory beside its unpack directory, locked while the update runs;
// "" or the failure.
std::string MakeUpdateDirectory(const UnpackDirectory& unpacked, std::string& name,
                                FileDescriptor& held) {
  name =
      std::string(kUpdateDirectoryPrefix) +
      unpacked.Name.substr(unpacked.Name.size() - std::min<std::size_t>(6, unpacked.Name.size()));
  if (!MakeDirectoryBeneath(name, 0700, Links::Refuse)) return Failed("cannot make", name);
  held = OpenBeneath(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, Links::Refuse);
  // Without its lock another run would take the update for a killed one and put it right
  // while it runs: no lock, no update (the directory, made just now and empty, goes again).
  if (held.Valid() && flock(held.Get(), LOCK_EX | LOCK_NB) == 0) return {};
  std::string failure = Failed("cannot lock", name);
  RemoveTree(name);  // what it gives is not needed: the failure above is the one reported
  return failure;
}

// Directories open beneath the game directory for the moves, each resolved once by its path.
class OpenDirectories {
 public:
  // The directory's descriptor; -1 with errno set when it cannot be opened.
  int Get(const std::string& path) {
    auto [place, added] = open_.try_emplace(path);
    if (added)
      place->second = OpenBeneath(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, Links::Refuse);
    return place->second.Get();
  }

 private:
  std::unordered_map<std::string, FileDescriptor> open_;
};

// Renames one entry to another by their directories' descriptors; false with errno set.
bool MoveEntry(OpenDirectories& directories, const std::string& from, const std::string& to,
               unsigned int flags) {
  std::size_t fromSlash = from.rfind('/'), toSlash = to.rfind('/');
  int fromDirectory = directories.Get(from.substr(0, fromSlash));
  int toDirectory = directories.Get(to.substr(0, toSlash));
  return fromDirectory >= 0 && toDirectory >= 0 &&
         renameat2(fromDirectory, from.c_str() + fromSlash + 1, toDirectory,
                   to.c_str() + toSlash + 1, flags) == 0;
}

// The moves, in plan order, the hook told after the first of several.
std::string MoveAcross(const UpdatePlan& plan, const std::string& patch, const std::string& staged,
                       const std::function<void(UpdateStep)>& atStep) {
  OpenDirectories directories;
  std::unordered_set<std::string> madeParents;
  for (std::size_t i = 0; i < plan.Moves.size(); ++i) {
    const Move& move = plan.Moves[i];
    std::string parent = move.To.substr(0, move.To.rfind('/') + 1);
    bool parentsThere = madeParents.count(parent) != 0 || MakeParentsBeneath(staged, move.To);
    if (!parentsThere || !MoveEntry(directories, Joined(patch, move.Path), Joined(staged, move.To),
                                    move.OverNew ? 0 : RENAME_NOREPLACE))
      return Failed("cannot move the player's file", Joined(patch, move.Path));
    madeParents.insert(parent);
    if (i == 0 && plan.Moves.size() > 1 && atStep) atStep(UpdateStep::MovingFiles);
  }
  return {};
}

void Tell(const std::function<void(UpdateStep)>& atStep, UpdateStep step) {
  if (atStep) atStep(step);
}

// Stages the new version, moves the player's files across and makes the exchange; on a
// failure, puts everything back.
std::string Exchange(UnpackDirectory& unpacked, const UpdatePlan& plan, Journal& journal,
                     const std::string& directory, const std::function<void(UpdateStep)>& atStep) {
  std::string staged = Joined(directory, kStagedName);
  if (!WriteJournal(directory, journal)) return Failed("cannot write", directory + "/journal");
  Tell(atStep, UpdateStep::Journal);
  if (!MoveUnpackDirectory(unpacked, staged)) return Failed("cannot move", unpacked.Name);
  Tell(atStep, UpdateStep::Staged);
  std::string failure = MoveAcross(plan, journal.Patch, staged, atStep);
  if (failure.empty()) {
    Tell(atStep, UpdateStep::FilesMoved);
    if (!RenameBeneath(staged, journal.Patch, RENAME_EXCHANGE))
      failure = Failed("cannot exchange the new version with", journal.Patch);
  }
  if (!failure.empty() && !PutRight(directory))
    failure += "; the player's files moved so far are in " + staged +
               ", and the next install or start puts them back";
  return failure;
}

}  // namespace

bool ReadInstallRecord(const std::string& patch, std::vector<RecordedFile>& files) {
  std::optional<std::string> name = FindEntry(patch, kInstallRecordName);
  std::string text;
  if (name && ReadSmallFile(Joined(patch, *name), text) && ParseRecord(text, files)) return true;
  files.clear();
  return false;
}

bool SameAsRecorded(const std::string& patch, const RecordedFile& recorded, unsigned mode,
                    const timespec* time) {
  FileDescriptor file = OpenBeneath(Joined(patch, recorded.Path),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, Links::Refuse);
  struct stat info {};
  if (!file.Valid() || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      (info.st_mode & 07777) != mode || static_cast<std::uint64_t>(info.st_size) != recorded.Size)
    return false;
  if (time != nullptr &&
      (info.st_mtim.tv_sec != time->tv_sec || info.st_mtim.tv_nsec != time->tv_nsec))
    return false;
  std::uint64_t size = 0, hash = 0;
  return HashOpenFile(file.Get(), size, hash) && size == recorded.Size && hash == recorded.Hash &&
         recorded.Hash != 0;
}

UpdateOutcome UpdatePatch(UnpackDirectory& unpacked, const std::string& patch,
                          const UpdateRequest& request) {
  const std::function<void(UpdateStep)>& atStep = request.AtStep;
  UpdatePlan plan;
  plan.Request = &request;
  plan.Outcome.HadRecord = ReadInstallRecord(patch, plan.Record);
  plan.Outcome.Failure = PlanMoves(plan, patch, unpacked.Name);
  if (!plan.Outcome.Failure.empty()) return plan.Outcome;
  std::sort(plan.Outcome.KeptOver.begin(), plan.Outcome.KeptOver.end());
  Journal journal;
  journal.Patch = patch;
  struct stat fresh {};
  if (fstat(unpacked.Root.Get(), &fresh) != 0) {
    plan.Outcome.Failure = Failed("cannot look at", unpacked.Name);
    return plan.Outcome;
  }
  journal.NewDevice = fresh.st_dev;
  journal.NewInode = fresh.st_ino;
  for (const Move& move : plan.Moves) journal.Moved.emplace_back(move.Path, move.To);
  std::string directory;
  FileDescriptor held;
  plan.Outcome.Failure = MakeUpdateDirectory(unpacked, directory, held);
  if (!plan.Outcome.Failure.empty()) return plan.Outcome;
  plan.Outcome.Failure = Exchange(unpacked, plan, journal, directory, atStep);
  if (!plan.Outcome.Failure.empty()) return plan.Outcome;
  Tell(atStep, UpdateStep::Swapped);
  // The old version goes; should that fail, the next run's look at the journal removes it.
  if (RemoveTree(Joined(directory, kStagedName))) Tell(atStep, UpdateStep::OldRemoved);
  RemoveTree(directory);  // result not needed: a directory left is put right by the next run
  return plan.Outcome;
}

bool FinishInterruptedUpdates() {
  // Only the update's own directories are taken from the listing: it runs at every start, and
  // a game directory may hold many thousand entries.
  std::vector<std::string> updates;
  bool listed = VisitListing("", [&updates](std::string_view name, unsigned char) {
    if (IsUnpackDirectoryName(name, kUpdateDirectoryPrefix)) updates.emplace_back(name);
  });
  if (!listed) return false;
  bool allRight = true;
  for (const std::string& name : updates) {
    FileDescriptor directory =
        OpenBeneath(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, Links::Refuse);
    struct stat info {};
    if (!directory.Valid() || fstat(directory.Get(), &info) != 0 || info.st_uid != geteuid())
      continue;
    // A running update holds its directory's lock.
    if (flock(directory.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    allRight &= PutRight(name);
  }
  return allRight;
}
