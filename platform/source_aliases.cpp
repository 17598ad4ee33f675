// Case aliases for the compiler, and the file checks the compilation makes.
#include "platform/source_aliases.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_path.h"
#include "platform/text_file.h"

namespace {

constexpr std::string_view kSourceList = "progs.src";

// Gives the name an alias when the file exists only under another spelling.
void AliasIfNeeded(SourceAliases& aliases, std::string_view name) {
  if (name.empty() || name.size() > FixedText<60>::kCapacity) return;
  for (char c : name)
    if (IsPathSeparator(c)) return;  // only files of the working directory itself
  std::optional<std::string> onDisk = FindEntry("", name);
  if (!onDisk || *onDisk == name || aliases.Count == SourceAliases::kCapacity) return;
  FixedText<60> alias(name);
  if (symlink(onDisk->c_str(), alias.CStr()) == 0) aliases.Names[aliases.Count++] = alias;
}

// The file name a progs.src line lists: the text before any "//" comment, without blanks.
std::string_view ListedName(std::string_view line) {
  line = line.substr(0, line.find("//"));
  std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::size_t last = line.find_last_not_of(" \t");
  line = line.substr(first, last - first + 1);
  return line.front() == '#' ? std::string_view() : line;
}

}  // namespace

void LinkSourceAliases(SourceAliases& aliases) {
  aliases.Count = 0;
  AliasIfNeeded(aliases, kSourceList);
  if (!FindEntry("", kSourceList)) return;
  TextFile list;
  OpenTextFile(list, kSourceList);
  LongText line;
  ReadTextLine(list, line);  // the first line names the output file
  while (!TextFileAtEnd(list)) {
    ReadTextLine(list, line);
    AliasIfNeeded(aliases, ListedName(line.View()));
  }
  CloseTextFile(list);
  ForgetDirectoryListings();
}

void UnlinkSourceAliases(SourceAliases& aliases) {
  for (int i = 0; i < aliases.Count; ++i) {
    struct stat status {};
    if (lstat(aliases.Names[i].CStr(), &status) == 0 && S_ISLNK(status.st_mode))
      unlink(aliases.Names[i].CStr());
  }
  aliases.Count = 0;
  ForgetDirectoryListings();
}

FileStamp StampOf(std::string_view dosName) {
  HostPath path = ResolveDosPath(dosName);
  struct stat status {};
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
