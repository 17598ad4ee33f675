// The layout of a mod archive's entries in a new patch directory.
#include "catalogue/archive_layout.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "catalogue/patch_kind.h"
#include "platform/dos_path.h"
#include "platform/fixed_text.h"

namespace {

// Directories whose names are game content: an archive holding only one of them at its top is
// a patch's contents (a map release's maps/), not a patch directory of its own.
constexpr std::string_view kContentDirectories[] = {"maps",  "progs",    "sound", "gfx",
                                                    "music", "textures", "env",   "skins"};
// Archive extensions dropped from a base name, each once from the end.
constexpr std::string_view kArchiveExtensions[] = {".zip", ".7z",   ".rar", ".tgz", ".tbz2",
                                                   ".txz", ".gz",   ".bz2", ".xz",  ".zst",
                                                   ".lz",  ".lzma", ".tar", ".pk3"};
// The longest name a patch directory can have (DirNameText's capacity).
constexpr std::size_t kPatchNameMax = DirNameText::kCapacity;

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

bool EndsFolded(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && SameFolded(text.substr(text.size() - end.size()), end);
}

std::string_view FirstComponent(std::string_view path) { return path.substr(0, path.find('/')); }

// Built by appending: GCC 12 reports a false -Wrestrict at -O3 in "\"" + std::string.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

const char* TypeRefusal(ArchiveEntryType type) {
  switch (type) {
    case ArchiveEntryType::Symlink: return "is a symbolic link";
    case ArchiveEntryType::Hardlink: return "is a hard link";
    case ArchiveEntryType::Device: return "is a device";
    case ArchiveEntryType::Fifo: return "is a FIFO";
    case ArchiveEntryType::Socket: return "is a socket";
    default: return "is neither a file nor a directory";
  }
}

const char* NameRefusal(EntryNameProblem problem) {
  switch (problem) {
    case EntryNameProblem::Empty: return "has no name";
    case EntryNameProblem::Absolute: return "is an absolute name";
    case EntryNameProblem::DriveLetter: return "names a drive";
    case EntryNameProblem::ParentStep: return "climbs out of its directory (..)";
    default: return "holds a control character";
  }
}

// What the layout knows of each path in the tree: its spelling, and whether it is a file, a
// directory named by an entry, or a directory only implied by the paths beneath it.
enum class Node { File, Directory, Implied };
struct Known {
  std::string_view Spelling;  // within the entry's path, which outlives the tree
  Node Kind;
};

// Records one path (an entry's or one of its parents'); a refusal when it clashes with one
// recorded before: another spelling of the same name, the same entry twice, or a file that is
// also a directory.
std::string Record(std::unordered_map<std::string, Known>& tree, std::string_view path, Node kind) {
  auto [place, added] = tree.try_emplace(Folded(path), Known{path, kind});
  if (added) return {};
  Known& known = place->second;
  if (known.Spelling != path)
    return "entries " + Quoted(known.Spelling) + " and " + Quoted(path) + " differ only in case";
  if (kind == Node::Implied) {
    if (known.Kind == Node::File)
      return "entry " + Quoted(path) + " is both a file and a directory";
    return {};
  }
  if (known.Kind == Node::Implied && kind == Node::Directory) {
    known.Kind = kind;
    return {};
  }
  if (known.Kind == Node::Implied)
    return "entry " + Quoted(path) + " is both a file and a directory";
  return "entry " + Quoted(path) + " is in the archive twice";
}

// Records a path with every directory above it.
std::string RecordWithParents(std::unordered_map<std::string, Known>& tree, std::string_view path,
                              Node kind) {
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (std::string refusal = Record(tree, path.substr(0, slash), Node::Implied); !refusal.empty())
      return refusal;
  }
  return Record(tree, path, kind);
}

// The top directory every path lies under when there is exactly one and it is no content
// directory; "" otherwise.
std::string_view TopDirectory(const std::vector<std::string>& paths,
                              const std::vector<LayoutEntry>& entries) {
  std::string_view top;
  bool beneath = false;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string_view path = paths[i];
    if (path.empty()) continue;
    std::string_view first = FirstComponent(path);
    if (!top.empty() && first != top) return {};
    top = first;
    if (path.size() > first.size())
      beneath = true;
    else if (entries[i].Type != ArchiveEntryType::Directory)
      return {};
  }
  if (!beneath) return {};
  for (std::string_view content : kContentDirectories)
    if (SameFolded(top, content)) return {};
  return top;
}

// Entries that hold what another system keeps about the files, never game content, and are
// not unpacked: the __MACOSX tree at the top of an archive made on a Mac, and .DS_Store files.
bool IsMetadata(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return SameFolded(FirstComponent(path), "__MACOSX") || SameFolded(last, ".DS_Store");
}

// What the main screen will take the directory for whose contents are the files at under
// ("" or "DIR/") in the paths, by the scan's own rules with the QuakeC source check on.
PatchJudgement JudgeContent(const std::vector<std::string>& paths,
                            const std::vector<LayoutEntry>& entries, std::string_view under) {
  return JudgeHeldFiles({}, true, [&](std::string_view file) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::string_view path = paths[i];
      if (entries[i].Type == ArchiveEntryType::File && path.size() == under.size() + file.size() &&
          path.starts_with(under) && SameFolded(path.substr(under.size()), file))
        return true;
    }
    return false;
  });
}

bool IsPatchKind(PatchKind kind) {
  return ShownAsPatch(kind) || kind == PatchKind::SourcesIncomplete;
}

// True when the paths hold maps: a maps directory at the top, or a .bsp anywhere.
bool HoldsMaps(const std::vector<std::string>& paths) {
  return std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
    return SameFolded(FirstComponent(path), "maps") || EndsFolded(path, ".bsp");
  });
}

// The one directory at the top of the paths when there are loose files beside it and no other
// directory, and the first of those files; both empty otherwise.
std::pair<std::string_view, std::string_view> LoneDirectoryBesideFiles(
    const std::vector<std::string>& paths, const std::vector<LayoutEntry>& entries) {
  std::string_view directory, file;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string_view path = paths[i];
    if (path.empty()) continue;
    bool isDirectory =
        path.find('/') != std::string_view::npos || entries[i].Type == ArchiveEntryType::Directory;
    if (!isDirectory) {
      if (file.empty()) file = path;
      continue;
    }
    std::string_view first = FirstComponent(path);
    if (!directory.empty() && first != directory) return {};
    directory = first;
  }
  if (directory.empty() || file.empty()) return {};
  return {directory, file};
}

}  // namespace

EntryNameProblem EntryPath(std::string_view name, std::string& path) {
  path.clear();
  if (name.empty()) return EntryNameProblem::Empty;
  if (IsPathSeparator(name.front())) return EntryNameProblem::Absolute;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return EntryNameProblem::ControlCharacter;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsPathSeparator(name[end])) ++end;
    std::string_view component = name.substr(start, end - start);
    if (component == "..") return EntryNameProblem::ParentStep;
    if (!component.empty() && component != ".") {
      if (!path.empty()) path += '/';
      path += component;
    }
    start = end + 1;
  }
  // A drive letter, also after "./": "C:\x" and ".\C:x" both name drive C.
  if (path.size() >= 2 && path[1] == ':' && (path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z')
    return EntryNameProblem::DriveLetter;
  return EntryNameProblem::None;
}

InstallLayout DecideLayout(const std::vector<LayoutEntry>& entries, std::string_view archiveName,
                           std::string_view asName) {
  InstallLayout layout;
  std::vector<std::string> paths(entries.size());
  std::unordered_map<std::string, Known> tree;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LayoutEntry& entry = entries[i];
    EntryNameProblem problem = EntryPath(entry.Name, paths[i]);
    if (problem == EntryNameProblem::None && paths[i].empty() &&
        entry.Type != ArchiveEntryType::Directory)
      problem = EntryNameProblem::Empty;
    if (problem != EntryNameProblem::None) {
      layout.Refusal = "entry " + Quoted(entry.Name) + " " + NameRefusal(problem);
      return layout;
    }
    if (entry.Type != ArchiveEntryType::File && entry.Type != ArchiveEntryType::Directory) {
      layout.Refusal = "entry " + Quoted(entry.Name) + " " + TypeRefusal(entry.Type);
      return layout;
    }
    if (paths[i].empty()) continue;
    Node kind = entry.Type == ArchiveEntryType::File ? Node::File : Node::Directory;
    if (std::string refusal = RecordWithParents(tree, paths[i], kind); !refusal.empty()) {
      layout.Refusal = refusal;
      return layout;
    }
  }
  for (std::string& path : paths)
    if (IsMetadata(path)) path.clear();
  std::string top(TopDirectory(paths, entries));
  if (!top.empty()) {
    for (std::string& path : paths) path.erase(0, std::min(path.size(), top.size() + 1));
  }
  // The archive's content is judged as the main screen will judge the new directory; maps
  // alone are installed, though the main screen lists no patch for them.
  if (!IsPatchKind(JudgeContent(paths, entries, "").Kind)) {
    auto [lone, loose] = LoneDirectoryBesideFiles(paths, entries);
    if (!lone.empty() && IsPatchKind(JudgeContent(paths, entries, std::string(lone) + "/").Kind)) {
      layout.Refusal = "the patch is its directory " + Quoted(lone) + ", but " + Quoted(loose) +
                       " lies beside it at the top of the archive; repack the archive with " +
                       Quoted(lone) + " alone at its top (--as NAME names the patch)";
      return layout;
    }
    if (!HoldsMaps(paths)) {
      layout.Refusal =
          "holds no patch (no progs.dat, pak0.pak, progs.src, maps directory or .bsp map)";
      return layout;
    }
  }
  layout.PatchName = !asName.empty() ? std::string(asName)
                     : !top.empty()  ? top
                                     : ArchiveBaseName(archiveName);
  if (std::string_view problem = PatchNameProblem(layout.PatchName); !problem.empty()) {
    layout.Refusal = "the patch name " + Quoted(layout.PatchName) + " " + std::string(problem) +
                     "; name it with --as NAME";
    return layout;
  }
  layout.Paths = std::move(paths);
  return layout;
}

std::string ArchiveBaseName(std::string_view archivePath) {
  std::size_t slash = archivePath.find_last_of('/');
  std::string_view name =
      slash == std::string_view::npos ? archivePath : archivePath.substr(slash + 1);
  for (std::string_view extension : kArchiveExtensions) {
    if (name.size() > extension.size() && EndsFolded(name, extension))
      name.remove_suffix(extension.size());
  }
  return std::string(name);
}

std::string_view PatchNameProblem(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name == "." || name == "..") return "names no directory";
  if (SameFolded(name, "ID1")) return "is the game's own data directory";
  if (IsOwnName(name)) return "is a name the program itself uses";
  if (name.size() > kPatchNameMax) return "is longer than 8 characters";
  // A patch's name goes on the game's command line (-game NAME): a leading - or + would be
  // read as another option.
  if (name.front() == '-' || name.front() == '+')
    return "begins with - or +, which the game would take for an option";
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f ||
        std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
      return "holds a character no DOS name holds";
  }
  return {};
}
