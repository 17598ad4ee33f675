// DOS names on this host's file system. A DOS path has its components separated by "\" (and
// "/", the host's own separator); each component is matched without regard to letter case
// (ASCII), so ID1\PAK1.PAK finds id1/pak1.pak. Where two entries differ only in case the exact
// spelling wins, else the first in byte order.
//
// A name that is not spelled exactly as on disk is looked up in a listing of its directory.
// The last few listings are kept and reused while the directory's inode and modification time
// stay the same, so testing many names in one large directory reads it once; a listing read
// within one tick of the file system's clock after the directory changed is read afresh, as
// a later change could keep the same stamp. The listings are also what DIR lists, so a
// command reads a directory once. A change the program makes itself to one entry keeps the
// listing in step (BeginOwnChange, EndOwnChange); a command that changes the disk otherwise
// drops them all (ForgetDirectoryListings).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// ASCII case folding: 'A'..'Z' become 'a'..'z', every other byte stays.
char FoldCase(char c);
bool SameFolded(std::string_view a, std::string_view b);
// The order DOS listings are sorted in: case-insensitive, ties broken by the bytes.
bool LessFolded(std::string_view a, std::string_view b);

// True for "\" and "/".
bool IsPathSeparator(char c);

// DOS wildcard match without regard to case: "*" any run of characters, "?" one character;
// "*.*" matches every name.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// Joins a host directory ("" is the current directory) and an entry name.
std::string JoinHostPath(std::string_view directory, std::string_view name);

// The DOS path of a host path below a named entry ("a/b" below X is X\a\b; "" is X itself).
std::string DosPathBelow(std::string_view name, std::string_view below);

// The on-disk spelling of the entry of that name in the host directory ("" is the current
// directory), or nothing when there is none. "." and ".." name themselves.
std::optional<std::string> FindEntry(const std::string& directory, std::string_view name);

// True when the host directory holds an entry of that name, matched without regard to case,
// other than the entry spelled exactly except (so a change of case only is not a clash).
bool OtherEntryNamed(const std::string& directory, std::string_view name, std::string_view except);

// A DOS path turned into a host path.
struct HostPath {
  std::string Path;          // the host path: the existing components in their disk spelling
  bool Found = false;        // every component exists
  bool ParentFound = false;  // every component but the last exists (the last may be created)
  std::string Parent;        // host path of the directory holding the last component
  std::string LastName;      // the last component as on disk, or as written when new
};

// Resolves a DOS path relative to the current directory (absolute when it starts with a
// separator). An empty path is not found.
HostPath ResolveDosPath(std::string_view dosPath);

// What a DOS path names, resolved as ResolveDosPath does, links followed: nothing, a
// directory, or anything else. For the many checks of a scan: it builds no path of its own
// per call.
enum class DosPathKind { None, Directory, Other };
DosPathKind KindOfDosPath(std::string_view dosPath);

// One directory read once for the run of look-ups about to be made in it (an entry name of
// the current directory, as its listing spells it). While the value lives, KindOfDosPath of
// a path naming one entry of that directory (its name as given, then the entry's name) is
// answered from that one read, the entry matched without regard to case as on disk: no look
// at the disk per name, but for a link. Other paths are looked up as always, and so is every
// path when the directory cannot be read. The listing is kept as the others are; it is no
// longer used once the listings are dropped or a change the program makes to the directory
// leaves it behind. One directory is held at a time.
class HeldListing {
 public:
  explicit HeldListing(std::string_view directory);
  ~HeldListing();
  HeldListing(const HeldListing&) = delete;
  HeldListing& operator=(const HeldListing&) = delete;
};

// True when a directory of that DOS name exists (matched without regard to case).
bool DirectoryExists(std::string_view dosName);

// Calls visit with the name and d_type of every entry of a host directory ("" is the current
// one) but "." and "..", in the order DOS listings use: case-insensitive, ties broken by the
// bytes. False when the directory cannot be read.
using ListingVisitor = std::function<void(std::string_view name, unsigned char type)>;
bool VisitListing(const std::string& directory, const ListingVisitor& visit);

// A change the program makes to one entry of a directory: BeginOwnChange before it,
// EndOwnChange after it with the entry's name and whether it now exists. A kept listing that
// was current before the change is brought in step with it instead of being read again; a
// change by another program in the same instant can then go unseen until the listings are
// next dropped.
struct OwnChange {
  std::string Directory;
  dev_t Device = 0;
  ino_t Inode = 0;
  bool Current = false;  // a kept listing told what the directory held just before
};
OwnChange BeginOwnChange(const std::string& directory);
void EndOwnChange(const OwnChange& change, std::string_view name, bool present, unsigned char type);

// Drops the kept directory listings.
void ForgetDirectoryListings();

// How many directory listings have been read so far (the cost of case-insensitive lookups).
std::size_t DirectoryListingsRead();
