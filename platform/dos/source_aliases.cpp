// Case aliases for the compiler.
#include "platform/dos/source_aliases.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos_path.h"
#include "platform/files/beneath.h"
#include "platform/files/text_file.h"

namespace {

// Lets a compiler open sources under the spelling it expects, through links that exist only around
// its run. PlanSourceAliases fills the name table, MakeSourceAliases looks each name up again and
// links it, and UnlinkSourceAliases takes the links away and empties the table. They must run in
// that order on the same SourceAliases, because its Made flags alone tell which links may be
// removed.
constexpr std::string_view kSourceList = "progs.src";

// Plans an alias for the name when the file exists only under another spelling.
void PlanIfNeeded(SourceAliases& aliases, std::string_view name) {
  if (name.empty() || name.size() > FixedText<60>::kCapacity) return;
  for (char c : name)
    if (IsPathSeparator(c)) return;  // only files of the working directory itself
  std::optional<std::string> onDisk = FindEntry("", name);
  // FindEntry prefers the exact spelling, so a result equal to the name means the file opens as it
  // is. Once the table is full, further names are passed over.
  if (!onDisk || *onDisk == name || aliases.Count == SourceAliases::kCapacity) return;
  // The comparison is exact: a source listed twice takes one slot, but two spellings of it get an
  // alias each.
  for (int i = 0; i < aliases.Count; ++i)
    if (aliases.Names[i] == name) return;
  aliases.Made[aliases.Count] = false;
  aliases.Names[aliases.Count++] = FixedText<60>(name);
}

// The file name a progs.src line lists: the text before any "//" comment, without blanks.
std::string_view ListedName(std::string_view line) {
  // "  defs.qc // base" gives "defs.qc"; a line with nothing before the comment gives an empty
  // name, which PlanIfNeeded ignores.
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
    std::optional<std::string> onDisk = FindEntry("", aliases.Names[i].View());
    // If the exact spelling has appeared since planning, Made stays false and that file is left
    // alone later.
    aliases.Made[i] = onDisk && *onDisk != aliases.Names[i].View() &&
                      MakeLinkBeneath(onDisk->c_str(), aliases.Names[i].View());
  }
  ForgetDirectoryListings();
}

bool IsCaseAliasAt(int directory, const char* name) {
  char target[256];
  ssize_t length = readlinkat(directory, name, target, sizeof target);
  // readlinkat cuts a long target without notice, so a completely filled buffer counts as no
  // alias.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
  std::string_view to(target, static_cast<std::size_t>(length));
  return to != name && SameFolded(to, name);
}

void UnlinkSourceAliases(SourceAliases& aliases) {
  for (int i = 0; i < aliases.Count; ++i) {
    // The entry is checked again because a real file may have taken the link's place during the
    // run.
    if (aliases.Made[i] && IsCaseAliasAt(AT_FDCWD, aliases.Names[i].CStr()))
      RemoveBeneath(aliases.Names[i].View(), false, Links::Refuse);
    aliases.Made[i] = false;
  }
  aliases.Count = 0;
  ForgetDirectoryListings();
}
