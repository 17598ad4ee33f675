// DOS names on this host's file system: case folding, wildcards and the cached directory
// listings behind case-insensitive lookups.
#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// The entries of one directory spelled alike but for case.
struct FoldedEntry {
  std::string First;      // the first spelling in byte order
  std::size_t Count = 0;  // how many spellings there are
};

struct DirectoryListing {
  dev_t Device = 0;
  ino_t Inode = 0;
  timespec Modified{};  // the directory's modification time when it was read
  timespec ReadAt{};    // when it was read
  std::unordered_map<std::string, FoldedEntry> ByFoldedName;
};

// A directory changed within one tick of the file system's clock before its listing was read
// can change again under the same time stamp, so such a listing is read afresh each time.
// Stamps with nanoseconds come from the kernel's coarse clock (a few milliseconds a tick);
// whole seconds mean a file system that keeps seconds (FAT: two).
constexpr std::int64_t kFineStampTickNs = 50'000'000;
constexpr std::int64_t kCoarseStampTickNs = 2'000'000'000;

// Enough for a game directory, its patch directories and the directories of a long PATH.
constexpr std::size_t kKeptListings = 32;
std::array<std::unique_ptr<DirectoryListing>, kKeptListings> Listings;
std::size_t NextListingSlot = 0;  // the slot the next new listing replaces
std::size_t ListingsRead = 0;

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

bool EntryExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// True while a kept listing still tells what the directory holds.
bool StillCurrent(const DirectoryListing& listing, const struct stat& directory) {
  std::int64_t tick = listing.Modified.tv_nsec != 0 ? kFineStampTickNs : kCoarseStampTickNs;
  return Nanoseconds(listing.Modified) == Nanoseconds(directory.st_mtim) &&
         Nanoseconds(listing.Modified) + tick < Nanoseconds(listing.ReadAt);
}

// Reads the entries of a directory into a listing; false when it cannot be read.
bool ReadListing(const std::string& directory, DirectoryListing& listing) {
  DIR* stream = opendir(directory.empty() ? "." : directory.c_str());
  if (stream == nullptr) return false;
  ++ListingsRead;
  listing.ByFoldedName.clear();
  while (const dirent* entry = readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FoldedEntry& slot = listing.ByFoldedName[Folded(name)];
    if (slot.Count++ == 0 || name < slot.First) slot.First = name;
  }
  closedir(stream);
  return true;
}

// The kept listing of a directory when it is still current, else a fresh one; null when the
// directory cannot be read.
const DirectoryListing* ListingOf(const std::string& directory, bool fresh) {
  struct stat info {};
  if (stat(directory.empty() ? "." : directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return nullptr;
  std::size_t slot = NextListingSlot;
  for (std::size_t i = 0; i < kKeptListings; ++i) {
    DirectoryListing* kept = Listings[i].get();
    if (kept == nullptr || kept->Device != info.st_dev || kept->Inode != info.st_ino) continue;
    if (!fresh && StillCurrent(*kept, info)) return kept;
    slot = i;
    break;
  }
  auto listing = std::make_unique<DirectoryListing>();
  listing->Device = info.st_dev;
  listing->Inode = info.st_ino;
  listing->Modified = info.st_mtim;
  clock_gettime(CLOCK_REALTIME, &listing->ReadAt);
  if (!ReadListing(directory, *listing)) return nullptr;
  if (slot == NextListingSlot) NextListingSlot = (NextListingSlot + 1) % kKeptListings;
  Listings[slot] = std::move(listing);
  return Listings[slot].get();
}

// A name that can stand for one entry of a directory.
bool IsEntryName(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos &&
         std::none_of(name.begin(), name.end(), IsPathSeparator);
}

// The non-empty components of a DOS path.
std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

}  // namespace

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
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
  if (pattern == "*.*") return true;
  // Greedy match with one point of return: the last "*" seen.
  std::size_t p = 0, n = 0, starAt = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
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

std::optional<std::string> FindEntry(const std::string& directory, std::string_view name) {
  if (!IsEntryName(name)) return std::nullopt;
  if (name == "." || name == "..") return std::string(name);
  if (EntryExists(JoinHostPath(directory, name))) return std::string(name);
  for (bool fresh : {false, true}) {
    const DirectoryListing* listing = ListingOf(directory, fresh);
    if (listing == nullptr) return std::nullopt;
    auto match = listing->ByFoldedName.find(Folded(name));
    if (match == listing->ByFoldedName.end()) return std::nullopt;
    // A listing taken within the same tick of the clock as a change can be out of date.
    if (EntryExists(JoinHostPath(directory, match->second.First))) return match->second.First;
  }
  return std::nullopt;
}

bool OtherEntryNamed(const std::string& directory, std::string_view name, std::string_view except) {
  if (name != except && EntryExists(JoinHostPath(directory, name))) return true;
  const DirectoryListing* listing = ListingOf(directory, false);
  if (listing == nullptr) return false;
  auto match = listing->ByFoldedName.find(Folded(name));
  if (match == listing->ByFoldedName.end()) return false;
  return match->second.Count > (SameFolded(name, except) ? 1u : 0u);
}

HostPath ResolveDosPath(std::string_view dosPath) {
  HostPath result;
  if (dosPath.empty()) return result;
  std::vector<std::string_view> components = SplitComponents(dosPath);
  std::string directory = IsPathSeparator(dosPath.front()) ? "/" : "";
  result.Path = result.Parent = directory;
  result.Found = result.ParentFound = !directory.empty();
  for (std::size_t i = 0; i < components.size(); ++i) {
    bool last = i + 1 == components.size();
    std::optional<std::string> onDisk = FindEntry(directory, components[i]);
    if (!onDisk && !last) {
      // The rest cannot exist: keep it as written.
      for (std::size_t j = i; j < components.size(); ++j) directory = JoinHostPath(directory, components[j]);
      result = HostPath{directory, false, false, {}, std::string(components.back())};
      return result;
    }
    result.Parent = directory;
    result.LastName = onDisk ? *onDisk : std::string(components[i]);
    result.Path = directory = JoinHostPath(directory, result.LastName);
    result.Found = onDisk.has_value();
    result.ParentFound = true;
  }
  return result;
}

void ForgetDirectoryListings() {
  for (auto& listing : Listings) listing.reset();
  NextListingSlot = 0;
}

std::size_t DirectoryListingsRead() { return ListingsRead; }
