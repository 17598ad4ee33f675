// The layout of a mod archive's entries in a new patch directory.
#include "catalogue/archive_layout.h"

#include <algorithm>
#include <iterator>

#include "catalogue/patch_kind.h"
#include "catalogue/qc_source_check.h"
#include "platform/dos/dos_path.h"
#include "platform/files/fixed_text.h"

namespace {

// Directories whose names are game content: an archive holding only one of them at its top is
// a patch's contents (a map release's maps/), not a patch directory of its own.
constexpr std::string_view kContentDirectories[] = {"maps",  "progs",    "sound", "gfx",
                                                    "music", "textures", "env",   "skins"};
// Archive extensions dropped from a base name, each once from the end.
constexpr std::string_view kArchiveExtensions[] = {".zip", ".7z",   ".rar", ".tgz", ".tbz2",
                                                   ".txz", ".gz",   ".bz2", ".xz",  ".zst",
                                                   ".lz",  ".lzma", ".tar", ".pk3"};
// The longest path an entry can have inside the patch directory: what a path can hold on Linux
// (PATH_MAX, its terminating zero aside), and what fits a PathMark's length.
constexpr std::size_t kLongestPath = 4095;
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

// What a path is: a file, a directory named by an entry, or a directory only implied by the
// paths beneath it.
enum Node : std::uint8_t { kFile, kDirectory, kImplied };
using PathMark = LayoutCheck::PathMark;

std::uint64_t HashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

// True when the path is a map's: a maps directory at the top, or a .bsp anywhere.
bool MapPath(std::string_view path) {
  return SameFolded(FirstComponent(path), "maps") || EndsFolded(path, ".bsp");
}

// The files the main screen's rules ask a directory for: PROGS.SRC, the QuakeC sources,
// PROGS.DAT and PAK0.PAK. Their folded names are all the layout keeps of a directory's files.
bool JudgedFile(std::string_view name) {
  if (SameFolded(name, "PROGS.SRC") || SameFolded(name, "PROGS.DAT") ||
      SameFolded(name, "PAK0.PAK"))
    return true;
  return std::any_of(std::begin(StandardQcFiles), std::end(StandardQcFiles),
                     [name](std::string_view file) { return SameFolded(name, file); });
}

void NoteJudgedFile(std::vector<std::string>& held, std::string_view name) {
  if (JudgedFile(name) && std::find(held.begin(), held.end(), Folded(name)) == held.end())
    held.push_back(Folded(name));
}

// What the main screen will take a directory holding these files for, by the scan's own
// rules with the QuakeC source check on.
PatchJudgement JudgeHeldFully(const std::vector<std::string>& held) {
  return JudgeHeldFiles({}, true, [&held](std::string_view file) {
    return std::find(held.begin(), held.end(), Folded(file)) != held.end();
  });
}

PatchKind JudgeHeld(const std::vector<std::string>& held) { return JudgeHeldFully(held).Kind; }

bool IsPatchKind(PatchKind kind) {
  return ShownAsPatch(kind) || kind == PatchKind::SourcesIncomplete;
}

void Mark(LayoutCheck& check, std::string_view path, std::size_t length, Node kind) {
  std::string_view prefix = path.substr(0, length);
  PathMark& mark = check.Marks.emplace_back();
  mark.Folded = HashOf(Folded(prefix));
  mark.Spelling = HashOf(prefix);
  mark.Entry = static_cast<std::uint32_t>(check.Entries);
  mark.Length = static_cast<std::uint32_t>(length) & 0xffffffU;
  mark.Kind = kind;
}

// Marks a path with every directory above it that the path before it has not marked yet.
void MarkWithParents(LayoutCheck& check, std::string_view path, Node kind) {
  std::string_view previous = check.Previous;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    bool marked = previous.size() > slash && previous[slash] == '/' &&
                  previous.substr(0, slash) == path.substr(0, slash);
    if (!marked) Mark(check, path, slash, kImplied);
  }
  Mark(check, path, path.size(), kind);
  check.Previous.assign(path);
}

// What makes two marks clash, and the later of them; none when they go together.
enum class Clash { None, CaseTwins, Twice, FileAndDirectory };

// The first clash among the marks of one folded name (in entry order): the first mark's
// spelling is the name's; a later mark clashes when spelled otherwise, named twice, or a file
// where a directory is.
Clash FirstClash(const PathMark* first, const PathMark* end, const PathMark*& later) {
  std::uint8_t kind = first->Kind;
  for (const PathMark* mark = first + 1; mark != end; ++mark) {
    later = mark;
    if (mark->Spelling != first->Spelling) return Clash::CaseTwins;
    if (mark->Kind == kImplied) {
      if (kind == kFile) return Clash::FileAndDirectory;
    } else if (kind == kImplied && mark->Kind == kDirectory) {
      kind = kDirectory;
    } else if (kind == kImplied) {
      return Clash::FileAndDirectory;
    } else {
      return Clash::Twice;
    }
  }
  return Clash::None;
}

bool Before(const PathMark& a, const PathMark& b) {
  return a.Entry != b.Entry ? a.Entry < b.Entry : a.Length < b.Length;
}

// The refusal for the clash, told by the names: the earlier mark's path and the later's.
std::string ClashRefusal(Clash clash, std::string_view earlier, std::string_view later) {
  bool same = clash == Clash::CaseTwins ? Folded(earlier) == Folded(later) : earlier == later;
  if (!same)
    return "entries " + Quoted(earlier) + " and " + Quoted(later) +
           " cannot be told apart by the install's name check (their hashes are equal); "
           "rename one";
  switch (clash) {
    case Clash::CaseTwins:
      return "entries " + Quoted(earlier) + " and " + Quoted(later) + " differ only in case";
    case Clash::FileAndDirectory:
      return "entry " + Quoted(later) + " is both a file and a directory";
    default: return "entry " + Quoted(later) + " is in the archive twice";
  }
}

// The path a mark stands for, from its entry's name.
std::string MarkedPath(const PathMark& mark,
                       const std::function<std::string(std::size_t)>& nameOf) {
  std::string path;
  EntryPath(nameOf(mark.Entry), path);
  path.resize(std::min<std::size_t>(path.size(), mark.Length));
  return path;
}

// The refusal for the first clash of all the marks in entry order; "" when none clashes
// before the entry the check refused on its own.
std::string ClashesRefusal(LayoutCheck& check,
                           const std::function<std::string(std::size_t)>& nameOf) {
  std::vector<PathMark>& marks = check.Marks;
  std::sort(marks.begin(), marks.end(), [](const PathMark& a, const PathMark& b) {
    return a.Folded != b.Folded ? a.Folded < b.Folded : Before(a, b);
  });
  Clash found = Clash::None;
  const PathMark* earlier = nullptr;
  const PathMark* later = nullptr;
  for (std::size_t group = 0; group < marks.size();) {
    std::size_t end = group + 1;
    while (end < marks.size() && marks[end].Folded == marks[group].Folded) ++end;
    const PathMark* clashing = nullptr;
    Clash clash = FirstClash(&marks[group], marks.data() + end, clashing);
    if (clash != Clash::None && (later == nullptr || Before(*clashing, *later))) {
      found = clash;
      earlier = &marks[group];
      later = clashing;
    }
    group = end;
  }
  if (found == Clash::None || (!check.Refusal.empty() && later->Entry >= check.RefusedEntry))
    return {};
  return ClashRefusal(found, MarkedPath(*earlier, nameOf), MarkedPath(*later, nameOf));
}

}  // namespace

// Built by appending: GCC 12 reports a false -Wrestrict at -O3 in "\"" + std::string.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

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

bool IsLayoutMetadata(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return SameFolded(FirstComponent(path), "__MACOSX") || SameFolded(last, ".DS_Store");
}

bool AddLayoutEntry(LayoutCheck& check, const LayoutEntry& entry, std::string& path) {
  if (!check.Refusal.empty()) return false;
  EntryNameProblem problem = EntryPath(entry.Name, path);
  if (problem == EntryNameProblem::None && path.empty() &&
      entry.Type != ArchiveEntryType::Directory)
    problem = EntryNameProblem::Empty;
  if (problem != EntryNameProblem::None)
    check.Refusal = "entry " + Quoted(entry.Name) + " " + NameRefusal(problem);
  else if (path.size() > kLongestPath)
    check.Refusal = "entry " + Quoted(entry.Name.substr(0, 64) + "...") +
                    " has a name longer than " + std::to_string(kLongestPath) + " bytes";
  else if (entry.Type != ArchiveEntryType::File && entry.Type != ArchiveEntryType::Directory)
    check.Refusal = "entry " + Quoted(entry.Name) + " " + TypeRefusal(entry.Type);
  if (!check.Refusal.empty()) {
    check.RefusedEntry = check.Entries++;
    return false;
  }
  if (!path.empty())
    MarkWithParents(check, path, entry.Type == ArchiveEntryType::File ? kFile : kDirectory);
  if (!path.empty() && !IsLayoutMetadata(path)) {
    // The top directory every path lies under, when there is exactly one.
    std::string_view first = FirstComponent(path);
    if (!check.TopSeen) check.Top.assign(first);
    check.NoTop |= check.TopSeen && first != check.Top;
    check.TopSeen = true;
    if (path.size() > first.size())
      check.Beneath = true;
    else if (entry.Type != ArchiveEntryType::Directory)
      check.NoTop = true;
    std::string_view below = std::string_view(path).substr(
        first.size() + 1 > path.size() ? path.size() : first.size() + 1);
    check.MapsAtRoot |= MapPath(path);
    check.MapsBeneathTop |= MapPath(below);
    bool file = entry.Type == ArchiveEntryType::File;
    if (path.size() == first.size()) {
      if (file) {
        NoteJudgedFile(check.HeldAtRoot, path);
        if (check.LooseFile.empty()) check.LooseFile.assign(path);
      }
    } else if (file && below.find('/') == std::string_view::npos) {
      NoteJudgedFile(check.HeldBeneathTop, below);
    }
    // The one directory at the top, when there is one beside loose files.
    if (path.size() > first.size() || !file) {
      if (check.Directories == 0) {
        check.TopDirectory.assign(first);
        check.Directories = 1;
      } else if (first != check.TopDirectory) {
        check.Directories = 2;
      }
    }
  }
  ++check.Entries;
  return true;
}

InstallLayout FinishLayout(LayoutCheck& check, std::string_view archiveName,
                           std::string_view asName,
                           const std::function<std::string(std::size_t)>& nameOf) {
  InstallLayout layout;
  if (std::string clash = ClashesRefusal(check, nameOf); !clash.empty())
    layout.Refusal = std::move(clash);
  else
    layout.Refusal = check.Refusal;
  check.Marks = {};
  if (!layout.Refusal.empty()) return layout;
  std::string top;
  if (check.TopSeen && !check.NoTop && check.Beneath &&
      std::none_of(std::begin(kContentDirectories), std::end(kContentDirectories),
                   [&check](std::string_view content) { return SameFolded(check.Top, content); }))
    top = check.Top;
  // The content is judged as the main screen will judge the new directory; maps alone are
  // installed, though the main screen lists no patch for them.
  if (!IsPatchKind(JudgeHeld(top.empty() ? check.HeldAtRoot : check.HeldBeneathTop))) {
    if (top.empty() && check.Directories == 1 && !check.LooseFile.empty() &&
        IsPatchKind(JudgeHeld(check.HeldBeneathTop))) {
      layout.Refusal = "the patch is its directory " + Quoted(check.TopDirectory) + ", but " +
                       Quoted(check.LooseFile) +
                       " lies beside it at the top of the archive; repack the archive with " +
                       Quoted(check.TopDirectory) + " alone at its top (--as NAME names the patch)";
      return layout;
    }
    if (!(top.empty() ? check.MapsAtRoot : check.MapsBeneathTop)) {
      layout.Refusal =
          "holds no patch (no progs.dat, pak0.pak, progs.src, maps directory or .bsp map)";
      return layout;
    }
  }
  // Incomplete sources would stop every start of the main screen with its missing-file report.
  if (PatchJudgement judged = JudgeHeldFully(top.empty() ? check.HeldAtRoot : check.HeldBeneathTop);
      judged.Kind == PatchKind::SourcesIncomplete) {
    layout.Refusal = "holds QuakeC sources without " + std::string(judged.MissingFile) +
                     ", which would stop every start of the main screen";
    return layout;
  }
  layout.TopLength = top.empty() ? 0 : top.size() + 1;
  layout.PatchName = !asName.empty() ? std::string(asName)
                     : !top.empty()  ? top
                                     : ArchiveBaseName(archiveName);
  if (std::string_view problem = PatchNameProblem(layout.PatchName); !problem.empty())
    layout.Refusal = "the patch name " + Quoted(layout.PatchName) + " " + std::string(problem) +
                     "; name it with --as NAME";
  return layout;
}

InstallLayout DecideLayout(const std::vector<LayoutEntry>& entries, std::string_view archiveName,
                           std::string_view asName) {
  LayoutCheck check;
  std::vector<std::string> paths(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!AddLayoutEntry(check, entries[i], paths[i])) break;
  InstallLayout layout = FinishLayout(check, archiveName, asName,
                                      [&entries](std::size_t i) { return entries[i].Name; });
  if (!layout.Refusal.empty()) return layout;
  for (std::string& path : paths) {
    if (IsLayoutMetadata(path)) path.clear();
    path.erase(0, std::min(path.size(), layout.TopLength));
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
