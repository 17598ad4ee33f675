// Case aliases for the compiler, and the file checks the compilation makes.
#include "platform/source_aliases.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/beneath.h"
#include "platform/dos_path.h"
#include "platform/text_file.h"

namespace {

// Gives differently spelled source files symbolic links under the names a compiler will open, and
// takes those links away again. One SourceAliases table carries the state: PlanSourceAliases fills
// it, MakeSourceAliases creates the links and marks those that succeeded, and UnlinkSourceAliases
// removes the marked ones and empties it, so they run in that order. The remaining functions
// resolve a DOS name first and then ask the host about the file or directory.
constexpr std::string_view kSourceList = "progs.src";

// Plans an alias for the name when the file exists only under another spelling.
void PlanIfNeeded(SourceAliases& aliases, std::string_view name) {
  if (name.empty() || name.size() > FixedText<60>::kCapacity) return;
  for (char c : name)
    if (IsPathSeparator(c)) return;  // only files of the working directory itself
  // An exact spelling on disk needs no link, and once the table is full further names get none.
  std::optional<std::string> onDisk = FindEntry("", name);
  if (!onDisk || *onDisk == name || aliases.Count == SourceAliases::kCapacity) return;
  for (int i = 0; i < aliases.Count; ++i)
    if (aliases.Names[i] == name) return;
  // Stays false until symlink succeeds, so unlinking after planning alone removes nothing.
  aliases.Made[aliases.Count] = false;
  aliases.Names[aliases.Count++] = FixedText<60>(name);
}

// The file name a progs.src line lists: the text before any "//" comment, without blanks.
std::string_view ListedName(std::string_view line) {
  // "  DEFS.QC // types" gives "DEFS.QC"; a blank line or one starting with '#' gives an empty
  // name, which PlanIfNeeded skips.
  line = line.substr(0, line.find("//"));
  std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::size_t last = line.find_last_not_of(" \t");
  line = line.substr(first, last - first + 1);
  return line.front() == '#' ? std::string_view() : line;
}

}  // namespace

void PlanSourceAliases(SourceAliases& aliases) {
  aliases.Count = 0;
  PlanIfNeeded(aliases, kSourceList);
  if (!FindEntry("", kSourceList)) return;
  TextFile list;
  OpenTextFile(list, kSourceList);
  LongText line;
  ReadTextLine(list, line);  // the first line names the output file
  while (!TextFileAtEnd(list)) {
    ReadTextLine(list, line);
    PlanIfNeeded(aliases, ListedName(line.View()));
  }
  CloseTextFile(list);
}

void MakeSourceAliases(SourceAliases& aliases) {
  for (int i = 0; i < aliases.Count; ++i) {
    // Looked up afresh, since the directory may have changed since planning; symlink fails on an
    // existing name, so no file is overwritten.
    std::optional<std::string> onDisk = FindEntry("", aliases.Names[i].View());
    aliases.Made[i] = onDisk && *onDisk != aliases.Names[i].View() &&
                      symlink(onDisk->c_str(), aliases.Names[i].CStr()) == 0;
  }
  ForgetDirectoryListings();
}

bool IsCaseAliasAt(int directory, const char* name) {
  char target[256];
  ssize_t length = readlinkat(directory, name, target, sizeof target);
  // readlinkat cuts a long target without an error, so a full buffer is refused; a name that is no
  // link gives -1.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
  std::string_view to(target, static_cast<std::size_t>(length));
  return to != name && SameFolded(to, name);
}

void UnlinkSourceAliases(SourceAliases& aliases) {
  for (int i = 0; i < aliases.Count; ++i) {
    // Checked again before removal: a regular file that has replaced the link is kept.
    if (aliases.Made[i] && IsCaseAliasAt(AT_FDCWD, aliases.Names[i].CStr()))
      RemoveBeneath(aliases.Names[i].View(), false, Links::Refuse);
    aliases.Made[i] = false;
  }
  aliases.Count = 0;
  ForgetDirectoryListings();
}

FileStamp StampOf(std::string_view dosName) {
  HostPath path = ResolveDosPath(dosName);
  struct stat status {};
  // A missing file and a directory both give the empty stamp, so two such stamps compare equal.
  if (!path.Found || stat(path.Path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return {};
  return FileStamp{
      true, static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
      static_cast<std::int64_t>(status.st_size)};
}

bool DirectoryExists(std::string_view dosName) {
  HostPath path = ResolveDosPath(dosName);
  struct stat status {};
  return path.Found && stat(path.Path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The name alone decides, so a subdirectory called "x.qc" counts too; a directory that cannot be
// opened holds none.
bool WorkingDirectoryHoldsSources(std::string_view dosName) {
  HostPath path = ResolveDosPath(dosName);
  if (!path.Found) return false;
  DIR* directory = opendir(path.Path.c_str());
  if (directory == nullptr) return false;
  bool holds = false;
  while (dirent* entry = readdir(directory)) {
    std::string_view name = entry->d_name;
    if (MatchesWildcard("*.qc", name) || SameFolded(name, kSourceList)) holds = true;
  }
  closedir(directory);
  return holds;
}
