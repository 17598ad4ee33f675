// The install's layout rules on arbitrary entry lists. Besides not crashing it must hold:
// - every entry name is judged as a plain reference reading judges it (split at "/" and "\",
//   refused when it starts at a root, names a drive, steps up or holds a control byte), and
//   the path it gives reads back to itself;
// - an accepted layout names a patch the scan can list (no separator, at most 8 characters),
//   holds only files and directories, and every path in it stays inside the new directory:
//   relative, no "." or ".." or empty component, no "\";
// - no two accepted paths differ only in case;
// - paths that clash (another spelling of one name, a name twice, a file that is also a
//   directory) are refused as a plain reference finds them: a map of every path recorded so
//   far, up to the first entry refused on its own.
// Input: one entry a line; its first byte picks the type ('d' directory, 'l' link, 'h' hard
// link, 'c' device, 'p' FIFO, anything else a file), the rest is its name. A first line
// starting with '=' gives the --as name instead.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/archive_layout.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  fprintf(stderr, "archive layout: %s: %.*s\n", what, static_cast<int>(detail.size()),
          detail.data());
  std::abort();
}

// The reference: the name's components, plainly split; its problem, if any.
EntryNameProblem ReferencePath(std::string_view name, std::string& path) {
  path.clear();
  if (name.empty()) return EntryNameProblem::Empty;
  if (name[0] == '/' || name[0] == '\\') return EntryNameProblem::Absolute;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return EntryNameProblem::ControlCharacter;
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '/' || c == '\\')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  for (const std::string& part : parts) {
    if (part == "..") return EntryNameProblem::ParentStep;
    if (part.empty() || part == ".") continue;
    path += path.empty() ? part : "/" + part;
  }
  if (path.size() > 1 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return EntryNameProblem::DriveLetter;
  return EntryNameProblem::None;
}

ArchiveEntryType TypeOf(char c) {
  switch (c) {
    case 'd': return ArchiveEntryType::Directory;
    case 'l': return ArchiveEntryType::Symlink;
    case 'h': return ArchiveEntryType::Hardlink;
    case 'c': return ArchiveEntryType::Device;
    case 'p': return ArchiveEntryType::Fifo;
    default: return ArchiveEntryType::File;
  }
}

void CheckInside(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) Fail("a backslash in a path", path);
  if (!path.empty() && (path.front() == '/' || path.back() == '/'))
    Fail("a root or a trailing /", path);
  std::size_t start = 0;
  while (!path.empty() && start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") Fail("a path leaves the directory", path);
    start = end + 1;
  }
}

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return folded;
}

// The reference's refusal for the first clash of paths, "" when none clashes before the first
// entry refused on its own.
std::string ReferenceClash(const std::vector<LayoutEntry>& entries) {
  struct Known {
    std::string Spelling;
    char Kind;  // 'f' file, 'd' directory, 'i' implied by a path below
  };
  std::map<std::string, Known> tree;
  auto record = [&tree](const std::string& path, char kind) -> std::string {
    auto [place, added] = tree.try_emplace(Folded(path), Known{path, kind});
    Known& known = place->second;
    if (added) return {};
    if (known.Spelling != path)
      return "entries \"" + known.Spelling + "\" and \"" + path + "\" differ only in case";
    if (kind == 'i')
      return known.Kind == 'f' ? "entry \"" + path + "\" is both a file and a directory" : "";
    if (known.Kind == 'i' && kind == 'd') {
      known.Kind = 'd';
      return {};
    }
    if (known.Kind == 'i') return "entry \"" + path + "\" is both a file and a directory";
    return "entry \"" + path + "\" is in the archive twice";
  };
  for (const LayoutEntry& entry : entries) {
    std::string path;
    bool fileOrDirectory =
        entry.Type == ArchiveEntryType::File || entry.Type == ArchiveEntryType::Directory;
    if (ReferencePath(entry.Name, path) != EntryNameProblem::None || !fileOrDirectory ||
        (path.empty() && entry.Type != ArchiveEntryType::Directory) || path.size() > 4095)
      return {};
    if (path.empty()) continue;
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      if (std::string clash = record(path.substr(0, slash), 'i'); !clash.empty()) return clash;
    if (std::string clash = record(path, entry.Type == ArchiveEntryType::File ? 'f' : 'd');
        !clash.empty())
      return clash;
  }
  return {};
}

bool IsClash(const std::string& refusal) {
  return refusal.ends_with("differ only in case") || refusal.ends_with("in the archive twice") ||
         refusal.ends_with("both a file and a directory");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<LayoutEntry> entries;
  std::string asName;
  bool first = true;
  while (!input.empty() && entries.size() < 4096) {
    std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (first && line.starts_with("=")) {
      asName = line.substr(1);
    } else if (!line.empty()) {
      entries.push_back({std::string(line.substr(1)), TypeOf(line[0])});
    }
    first = false;
  }
  for (const LayoutEntry& entry : entries) {
    std::string path, reference, again;
    EntryNameProblem problem = EntryPath(entry.Name, path);
    if (problem != ReferencePath(entry.Name, reference))
      Fail("judged unlike the reference", entry.Name);
    if (problem != EntryNameProblem::None) continue;
    if (path != reference) Fail("a path unlike the reference", entry.Name);
    if (EntryPath(path, again) != EntryNameProblem::None || again != path) {
      if (!path.empty()) Fail("a path that does not read back", path);
    }
    CheckInside(path);
  }
  InstallLayout layout = DecideLayout(entries, "fuzzed.zip", asName);
  std::string clash = ReferenceClash(entries);
  if (!clash.empty() && layout.Refusal != clash)
    Fail("a clash refused unlike the reference", clash);
  if (clash.empty() && IsClash(layout.Refusal))
    Fail("a clash the reference does not find", layout.Refusal);
  if (!layout.Refusal.empty()) return 0;
  if (!PatchNameProblem(layout.PatchName).empty())
    Fail("an unlistable patch name", layout.PatchName);
  if (layout.PatchName.size() > 8 || layout.PatchName.find_first_of("/\\") != std::string::npos)
    Fail("a patch name beyond the rules", layout.PatchName);
  if (layout.Paths.size() != entries.size()) Fail("a path per entry", layout.PatchName);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ArchiveEntryType type = entries[i].Type;
    if (type != ArchiveEntryType::File && type != ArchiveEntryType::Directory)
      Fail("an accepted link or special file", entries[i].Name);
    CheckInside(layout.Paths[i]);
    if (layout.Paths[i].empty()) {
      if (type != ArchiveEntryType::Directory)
        Fail("a file as the directory itself", entries[i].Name);
      continue;
    }
    if (!seen.insert(Folded(layout.Paths[i])).second) Fail("case twins accepted", layout.Paths[i]);
  }
  return 0;
}
