// DOS names on this host's file system: case folding, wildcards and the cached directory
// listings behind case-insensitive lookups.
#include "platform/dos/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/files/beneath.h"
#include "platform/files/file_descriptor.h"

namespace {

// One entry of a listing: its name and then its folded name in the listing's name buffer.
struct ListedEntry {
  std::uint64_t Key = 0;     // the first eight folded bytes, big-endian: orders most pairs at once
  std::uint32_t Offset = 0;  // where the name starts in Names
  std::uint16_t Length = 0;
  unsigned char Type = 0;  // d_type
};

// A directory's entries read once, kept in listing order (case-insensitive, ties by bytes):
// one buffer of names and one array of entries, so a large directory costs two allocations.
struct DirectoryListing {
  dev_t Device = 0;
  ino_t Inode = 0;
  timespec Modified{};  // the directory's modification time the listing matches
  // The listing was read more than one tick of the file system's clock after the directory's
  // last change, so no change under the same time stamp can have been missed.
  bool Settled = false;
  std::string Names;
  std::vector<ListedEntry> Entries;
};

// A directory changed within one tick of the file system's clock before its listing was read
// can change again under the same time stamp, so such a listing is read afresh each time.
// Stamps with nanoseconds come from the kernel's coarse clock (a few milliseconds a tick);
// whole seconds mean a file system that keeps seconds (FAT: two).
constexpr std::int64_t kFineStampTickNs = 50'000'000;
constexpr std::int64_t kCoarseStampTickNs = 2'000'000'000;

// How much of a directory one read from the kernel takes: a patch directory's entries at once,
// a large directory in a few more reads, and little stack for a look-up deep in a command.
constexpr std::size_t kListingBufferBytes = 8192;

// Enough for a game directory, its patch directories and the directories of a long PATH.
constexpr std::size_t kKeptListings = 32;
std::array<std::unique_ptr<DirectoryListing>, kKeptListings> Listings;
std::size_t NextListingSlot = 0;  // the slot the next new listing replaces
std::size_t ListingsRead = 0;

// The listing a HeldListing holds for the look-ups in one directory, and the directory's name.
struct Holding {
  const DirectoryListing* Listing = nullptr;  // one of the kept listings; null: none held
  std::string Name;
};
Holding Held;

bool EntryExists(const std::string& path) {
  struct stat info;  // filled by lstat, read only when it succeeds
  return lstat(path.c_str(), &info) == 0;
}

// The directory a host path names ("" the current one), links followed: a look at a name,
// which reads no contents and changes nothing, goes wherever the name leads.
bool StatDirectory(const std::string& directory, struct stat& info) {
  return stat(directory.empty() ? "." : directory.c_str(), &info) == 0;
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// True while a kept listing still tells what the directory holds.
bool StillCurrent(const DirectoryListing& listing, const struct stat& directory) {
  return listing.Settled && Nanoseconds(listing.Modified) == Nanoseconds(directory.st_mtim);
}

std::string_view NameOf(const DirectoryListing& listing, const ListedEntry& entry) {
  return std::string_view(listing.Names).substr(entry.Offset, entry.Length);
}
std::string_view FoldedOf(const DirectoryListing& listing, const ListedEntry& entry) {
  return std::string_view(listing.Names).substr(entry.Offset + entry.Length, entry.Length);
}

std::uint64_t KeyOf(std::string_view folded) {
  std::uint64_t key = 0;
  std::memcpy(&key, folded.data(), std::min(folded.size(), sizeof key));
  // The first byte the most significant, whatever the host's byte order.
  if constexpr (std::endian::native == std::endian::little) key = __builtin_bswap64(key);
  return key;
}

// Listing order: the folded names, then the names' bytes.
bool ListedBefore(const DirectoryListing& listing, const ListedEntry& a, const ListedEntry& b) {
  if (a.Key != b.Key) return a.Key < b.Key;
  int folded = FoldedOf(listing, a).compare(FoldedOf(listing, b));
  if (folded != 0) return folded < 0;
  return NameOf(listing, a) < NameOf(listing, b);
}

// Adds a name to the buffer; the entry is not yet placed.
ListedEntry AddName(DirectoryListing& listing, std::string_view name, unsigned char type) {
  ListedEntry entry;
  entry.Offset = static_cast<std::uint32_t>(listing.Names.size());
  entry.Length = static_cast<std::uint16_t>(name.size());
  entry.Type = type;
  listing.Names.append(name).append(name);
  char* folded = listing.Names.data() + entry.Offset + entry.Length;
  for (std::size_t i = 0; i < name.size(); ++i) folded[i] = FoldCase(folded[i]);
  entry.Key = KeyOf(FoldedOf(listing, entry));
  return entry;
}

// The room a listing needs, kept as it is while it suffices, else at least doubled: a large
// directory grows in few steps.
std::size_t RoomFor(std::size_t needed, std::size_t room) {
  return needed <= room ? room : std::max(needed, 2 * room);
}

// Makes room in the listing for the entries of one buffer from the kernel, so that a patch
// directory's few entries take what they need in one allocation each. A record's length
// bounds its name's.
void MakeRoomFor(DirectoryListing& listing, const char* buffer, std::size_t length) {
  std::size_t entries = 0, nameBytes = 0;
  for (std::size_t at = 0; at < length;) {
    const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
    at += entry->d_reclen;
    ++entries;
    nameBytes += entry->d_reclen - offsetof(dirent64, d_name);
  }
  listing.Names.reserve(RoomFor(listing.Names.size() + 2 * nameBytes, listing.Names.capacity()));
  listing.Entries.reserve(RoomFor(listing.Entries.size() + entries, listing.Entries.capacity()));
}

// Reads the entries of an open directory into a listing.
void ReadEntries(int descriptor, DirectoryListing& listing) {
  ++ListingsRead;
  listing.Names.clear();
  listing.Entries.clear();
  // The entries come from the kernel a buffer at a time, into a buffer on the stack.
  alignas(dirent64) std::array<char, kListingBufferBytes> buffer;
  for (;;) {
    ssize_t length = getdents64(descriptor, buffer.data(), buffer.size());
    if (length <= 0) {
      // A read cut short by an error lists what it got, and is read afresh next time.
      if (length < 0) listing.Settled = false;
      break;
    }
    MakeRoomFor(listing, buffer.data(), static_cast<std::size_t>(length));
    for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      at += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (entry->d_ino == 0 || name == "." || name == "..") continue;
      listing.Entries.push_back(AddName(listing, name, entry->d_type));
    }
  }
  std::sort(listing.Entries.begin(), listing.Entries.end(),
            [&listing](const ListedEntry& a, const ListedEntry& b) {
              return ListedBefore(listing, a, b);
            });
}

// Opens a directory ("" the current one) for reading its entries.
FileDescriptor OpenListed(std::string_view directory) {
  return OpenForReading(directory.empty() ? "." : directory, O_DIRECTORY | O_NONBLOCK);
}

// The kept listing of the directory with the given identity, or null.
DirectoryListing* KeptListing(const struct stat& info) {
  for (auto& kept : Listings)
    if (kept != nullptr && kept->Device == info.st_dev && kept->Inode == info.st_ino)
      return kept.get();
  return nullptr;
}

// The slot for the listing of the directory with the given identity: the one it is kept in,
// else the one a new listing replaces. current is the kept listing when it still tells what
// the directory holds, else null.
std::size_t SlotFor(const struct stat& info, DirectoryListing*& current) {
  current = nullptr;
  for (std::size_t i = 0; i < kKeptListings; ++i) {
    DirectoryListing* kept = Listings[i].get();
    if (kept == nullptr) break;  // the slots fill in order: the ones after are empty too
    if (kept->Device != info.st_dev || kept->Inode != info.st_ino) continue;
    if (StillCurrent(*kept, info)) current = kept;
    return i;
  }
  return NextListingSlot;
}

// Reads the open directory with the given identity into a new listing kept in the slot.
const DirectoryListing* KeepNewListing(std::size_t slot, const struct stat& info, int descriptor) {
  auto listing = std::make_unique<DirectoryListing>();
  listing->Device = info.st_dev;
  listing->Inode = info.st_ino;
  listing->Modified = info.st_mtim;
  timespec readAt{};
  clock_gettime(CLOCK_REALTIME, &readAt);
  std::int64_t tick = info.st_mtim.tv_nsec != 0 ? kFineStampTickNs : kCoarseStampTickNs;
  listing->Settled = Nanoseconds(info.st_mtim) + tick < Nanoseconds(readAt);
  ReadEntries(descriptor, *listing);
  if (slot == NextListingSlot) NextListingSlot = (NextListingSlot + 1) % kKeptListings;
  // A held listing read again goes on being held; one replaced by another directory's is not.
  bool held = Listings[slot] != nullptr && Listings[slot].get() == Held.Listing;
  bool same = held && Held.Listing->Device == info.st_dev && Held.Listing->Inode == info.st_ino;
  Listings[slot] = std::move(listing);
  if (held) Held.Listing = same ? Listings[slot].get() : nullptr;
  return Listings[slot].get();
}

// The kept listing of a directory when it is still current, else a fresh one; null when the
// directory cannot be read.
const DirectoryListing* ListingOf(const std::string& directory, bool fresh) {
  struct stat info;  // filled by stat, read only when it succeeds
  if (!StatDirectory(directory, info) || !S_ISDIR(info.st_mode)) return nullptr;
  DirectoryListing* current = nullptr;
  std::size_t slot = SlotFor(info, current);
  if (current != nullptr && !fresh) return current;
  FileDescriptor opened = OpenListed(directory);
  if (!opened.Valid()) return nullptr;
  return KeepNewListing(slot, info, opened.Get());
}

// The listing of a directory as it is now, by one open of it: the kept one when that is still
// current, else read from that open and kept; null when the directory cannot be read.
const DirectoryListing* ListingReadNow(std::string_view directory) {
  FileDescriptor opened = OpenListed(directory);
  struct stat info;  // filled by fstat, read only when it succeeds
  if (!opened.Valid() || fstat(opened.Get(), &info) != 0) return nullptr;
  DirectoryListing* current = nullptr;
  std::size_t slot = SlotFor(info, current);
  if (current != nullptr) return current;
  return KeepNewListing(slot, info, opened.Get());
}

// The entries whose names fold to the same as name: the first in byte order, and how many.
struct FoldedMatch {
  const ListedEntry* First = nullptr;
  std::size_t Count = 0;
};
FoldedMatch FindFolded(const DirectoryListing& listing, std::string_view name) {
  // A name as long as an entry name may be is folded on the stack.
  std::array<char, 256> shortName;
  std::string longName;
  char* buffer = shortName.data();
  if (name.size() > shortName.size()) {
    longName.resize(name.size());
    buffer = longName.data();
  }
  for (std::size_t i = 0; i < name.size(); ++i) buffer[i] = FoldCase(name[i]);
  std::string_view folded(buffer, name.size());
  std::uint64_t key = KeyOf(folded);
  auto before = [&](const ListedEntry& entry, int) {
    if (entry.Key != key) return entry.Key < key;
    return FoldedOf(listing, entry) < folded;
  };
  auto first = std::lower_bound(listing.Entries.begin(), listing.Entries.end(), 0, before);
  FoldedMatch match;
  for (auto it = first; it != listing.Entries.end() && FoldedOf(listing, *it) == folded; ++it) {
    if (match.Count++ == 0) match.First = &*it;
  }
  return match;
}

// The entry a name stands for in a listing, as a look-up on disk finds it: the exact spelling,
// else the first in byte order of those alike but for case; null when there is none.
const ListedEntry* SpelledEntry(const DirectoryListing& listing, std::string_view name) {
  FoldedMatch match = FindFolded(listing, name);
  for (std::size_t i = 0; i < match.Count; ++i)
    if (NameOf(listing, match.First[i]) == name) return &match.First[i];
  return match.First;
}

// A name that can stand for one entry of a directory.
bool IsEntryName(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos &&
         std::none_of(name.begin(), name.end(), IsPathSeparator);
}

// The next non-empty component of a DOS path from position at on, which moves past it; empty
// when there is none.
std::string_view NextComponent(std::string_view path, std::size_t& at) {
  std::size_t i = at, size = path.size();
  const char* text = path.data();
  while (i < size && (text[i] == '\\' || text[i] == '/')) ++i;
  std::size_t start = i;
  while (i < size && text[i] != '\\' && text[i] != '/') ++i;
  at = i;
  return path.substr(start, i - start);
}

// Adds an entry name to a host directory path in place, as JoinHostPath does.
void AppendHostName(std::string& path, std::string_view name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
}

// Adds to path (a host directory, "" the current one) the on-disk spelling of the entry of
// that name, as FindEntry finds it; false, with path as it was, when there is none. The path
// is built once in place: the exact name is tried first and costs no listing. The name is one
// an entry can have (IsEntryName).
bool AppendEntry(std::string& path, std::string_view name) {
  std::size_t directoryLength = path.size();
  AppendHostName(path, name);
  bool dots = name[0] == '.' && (name.size() == 1 || (name.size() == 2 && name[1] == '.'));
  if (dots || EntryExists(path)) return true;
  path.resize(directoryLength);
  for (bool fresh : {false, true}) {
    const DirectoryListing* listing = ListingOf(path, fresh);
    if (listing == nullptr) return false;
    FoldedMatch match = FindFolded(*listing, name);
    if (match.Count == 0) return false;
    AppendHostName(path, NameOf(*listing, *match.First));
    // A listing taken within the same tick of the clock as a change can be out of date.
    if (EntryExists(path)) return true;
    path.resize(directoryLength);
  }
  return false;
}

// What resolving a DOS path found; the host path itself is built in the caller's string.
struct Resolution {
  bool Found = false;
  bool ParentFound = false;
  bool Cut = false;              // a directory on the way is missing: the rest kept as written
  std::size_t ParentLength = 0;  // the directory of the last component: the path's first bytes
  std::size_t LastLength = 0;    // the last component: the path's last bytes
  std::string_view LastWritten;  // the last component as written, when Cut
};

// Resolves a DOS path as ResolveDosPath does into path, which it replaces.
Resolution ResolveInto(std::string_view dosPath, std::string& path) {
  Resolution result;
  path.clear();
  if (dosPath.empty()) return result;
  path.reserve(dosPath.size() + 1);
  if (IsPathSeparator(dosPath.front())) path.push_back('/');
  result.Found = result.ParentFound = !path.empty();
  result.ParentLength = path.size();
  std::size_t at = 0;
  std::string_view component = NextComponent(dosPath, at);
  while (!component.empty()) {
    std::string_view next = NextComponent(dosPath, at);
    std::size_t directoryLength = path.size();
    // A component holds no separator: only a NUL keeps it from naming an entry.
    bool onDisk = component.find('\0') == std::string_view::npos && AppendEntry(path, component);
    if (!onDisk && !next.empty()) {
      // The rest cannot exist: keep it as written.
      AppendHostName(path, component);
      for (; !next.empty(); next = NextComponent(dosPath, at)) {
        AppendHostName(path, next);
        component = next;
      }
      result.Found = result.ParentFound = false;
      result.Cut = true;
      result.LastWritten = component;
      return result;
    }
    if (!onDisk) AppendHostName(path, component);
    result.ParentLength = directoryLength;
    result.Found = onDisk;
    result.ParentFound = true;
    // The disk's spelling differs from the written name only in case, never in length.
    result.LastLength = component.size();
    component = next;
  }
  return result;
}

// What a host path leads to, links followed.
DosPathKind KindOfHostPath(const std::string& path) {
  struct stat info;  // filled by stat, read only when it succeeds
  if (stat(path.c_str(), &info) != 0) return DosPathKind::None;
  return S_ISDIR(info.st_mode) ? DosPathKind::Directory : DosPathKind::Other;
}

// What the held listing tells of a DOS path naming one entry of the held directory (the
// directory spelled as held, then one name); nothing for any other path. Only a link, or an
// entry whose kind the listing does not tell, is looked at on disk.
std::optional<DosPathKind> KindInHeld(std::string_view dosPath) {
  if (Held.Listing == nullptr || dosPath.empty() || IsPathSeparator(dosPath.front()))
    return std::nullopt;
  std::size_t at = 0;
  if (NextComponent(dosPath, at) != Held.Name) return std::nullopt;
  std::string_view name = NextComponent(dosPath, at);
  bool dots = name == "." || name == "..";
  if (!IsEntryName(name) || dots || !NextComponent(dosPath, at).empty()) return std::nullopt;
  const ListedEntry* entry = SpelledEntry(*Held.Listing, name);
  if (entry == nullptr) return DosPathKind::None;
  if (entry->Type == DT_DIR) return DosPathKind::Directory;
  if (entry->Type != DT_LNK && entry->Type != DT_UNKNOWN) return DosPathKind::Other;
  static std::string path;  // one path kept for these looks: its room serves every later one
  path.assign(Held.Name).append("/").append(NameOf(*Held.Listing, *entry));
  return KindOfHostPath(path);
}

}  // namespace

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

bool LessFolded(std::string_view a, std::string_view b) {
  auto folded = [](char c) { return static_cast<unsigned char>(FoldCase(c)); };
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i)
    if (folded(a[i]) != folded(b[i])) return folded(a[i]) < folded(b[i]);
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  // Greedy match with one point of return: the last "*" seen.
  std::size_t p = 0, n = 0, starAt = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string JoinHostPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string DosPathBelow(std::string_view name, std::string_view below) {
  std::string path(name);
  if (!below.empty()) path.append("\\").append(below);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::optional<std::string> FindEntry(const std::string& directory, std::string_view name) {
  if (!IsEntryName(name)) return std::nullopt;
  std::string path(directory);
  if (!AppendEntry(path, name)) return std::nullopt;
  return path.substr(path.size() - name.size());
}

bool OtherEntryNamed(const std::string& directory, std::string_view name, std::string_view except) {
  if (name != except && EntryExists(JoinHostPath(directory, name))) return true;
  const DirectoryListing* listing = ListingOf(directory, false);
  if (listing == nullptr) return false;
  return FindFolded(*listing, name).Count > (SameFolded(name, except) ? 1u : 0u);
}

HostPath ResolveDosPath(std::string_view dosPath) {
  HostPath result;
  Resolution resolved = ResolveInto(dosPath, result.Path);
  result.Found = resolved.Found;
  result.ParentFound = resolved.ParentFound;
  if (resolved.Cut) {
    result.LastName = resolved.LastWritten;
    return result;
  }
  result.Parent.assign(result.Path, 0, resolved.ParentLength);
  result.LastName.assign(result.Path, result.Path.size() - resolved.LastLength);
  return result;
}

DosPathKind KindOfDosPath(std::string_view dosPath) {
  if (std::optional<DosPathKind> held = KindInHeld(dosPath)) return *held;
  // One path kept for these checks: its room serves every later one.
  static std::string path;
  return ResolveInto(dosPath, path).Found ? KindOfHostPath(path) : DosPathKind::None;
}

HeldListing::HeldListing(std::string_view directory) {
  Held.Listing = nullptr;
  if (!IsEntryName(directory)) return;
  Held.Listing = ListingReadNow(directory);
  if (Held.Listing != nullptr) Held.Name.assign(directory);
}

HeldListing::~HeldListing() { Held.Listing = nullptr; }

bool DirectoryExists(std::string_view dosName) {
  return KindOfDosPath(dosName) == DosPathKind::Directory;
}

void ForgetDirectoryListings() {
  Held.Listing = nullptr;
  for (auto& listing : Listings) listing.reset();
  NextListingSlot = 0;
}

std::size_t DirectoryListingsRead() { return ListingsRead; }

bool VisitListing(const std::string& directory, const ListingVisitor& visit) {
  const DirectoryListing* listing = ListingOf(directory, false);
  if (listing == nullptr) return false;
  for (const ListedEntry& entry : listing->Entries) visit(NameOf(*listing, entry), entry.Type);
  return true;
}

OwnChange BeginOwnChange(const std::string& directory) {
  OwnChange change;
  struct stat info {};
  if (!StatDirectory(directory, info)) return change;
  const DirectoryListing* kept = KeptListing(info);
  change.Directory = directory;
  change.Device = info.st_dev;
  change.Inode = info.st_ino;
  change.Current = kept != nullptr && StillCurrent(*kept, info);
  return change;
}

void EndOwnChange(const OwnChange& change, std::string_view name, bool present,
                  unsigned char type) {
  struct stat info {};
  bool same = StatDirectory(change.Directory, info) && info.st_dev == change.Device &&
              info.st_ino == change.Inode;
  DirectoryListing* kept = same ? KeptListing(info) : nullptr;
  if (kept == nullptr) return;
  if (!change.Current) {
    kept->Settled = false;  // read afresh at the next look-up
    if (kept == Held.Listing) Held.Listing = nullptr;
    return;
  }
  auto before = [kept](const ListedEntry& a, const ListedEntry& b) {
    return ListedBefore(*kept, a, b);
  };
  ListedEntry entry = AddName(*kept, name, type);
  auto at = std::lower_bound(kept->Entries.begin(), kept->Entries.end(), entry, before);
  bool listed = at != kept->Entries.end() && NameOf(*kept, *at) == name;
  if (present && !listed) {
    kept->Entries.insert(at, entry);
  } else {
    kept->Names.resize(entry.Offset);  // the name is not needed after all
    if (!present && listed) kept->Entries.erase(at);
  }
  kept->Modified = info.st_mtim;
}
