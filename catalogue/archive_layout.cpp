// The layout of a mod archive's entries in a new patch directory.
#include "catalogue/archive_layout.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "catalogue/patch_kind.h"
#include "catalogue/qc_source_check.h"
#include "platform/dos/dos_path.h"
#include "platform/files/fixed_text.h"

namespace {

// Directories whose names are game content: an archive holding only one of them at its top is
// a patch's contents (a map release's maps/), not a patch directory of its own.
constexpr std::string_view kContentDirectories[] = {"maps",  "progs",    "sound", "gfx",
                                                    "music", "textures", "env",   "skins"};
// The longest path an entry can have inside the patch directory: what a path can hold on Linux
// (PATH_MAX, its terminating zero aside), and what fits a PathMark's length.
constexpr std::size_t kLongestPath = 4095;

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

using Level = LayoutCheck::Level;

// Loose files that are no game content: texts, pages, pictures, and readmes in any case.
constexpr std::string_view kDocumentExtensions[] = {
    ".txt", ".htm", ".html", ".pdf", ".doc", ".docx", ".rtf",  ".md",  ".nfo", ".url",
    ".diz", ".jpg", ".jpeg", ".png", ".gif", ".bmp",  ".webp", ".ico", ".odt", ".1st"};

bool IsDocument(std::string_view name) {
  std::string folded = Folded(name);
  if (folded.starts_with("readme") || folded.starts_with("license") ||
      folded.starts_with("licence") || folded.starts_with("changelog") || folded == "copying")
    return true;
  return std::any_of(std::begin(kDocumentExtensions), std::end(kDocumentExtensions),
                     [&name](std::string_view extension) { return EndsFolded(name, extension); });
}

bool IsContentDirectory(std::string_view name) {
  return std::any_of(std::begin(kContentDirectories), std::end(kContentDirectories),
                     [name](std::string_view content) { return SameFolded(name, content); });
}

void NoteLooseFile(Level& level, std::string_view name) {
  NoteJudgedFile(level.Held, name);
  if (!IsDocument(name)) {
    if (level.ContentFile.empty()) level.ContentFile.assign(name);
    level.Documents = {};  // the level is no wrapper's: its documents stay where they are
  } else if (level.ContentFile.empty() && level.Directories < 2) {
    level.Documents.emplace_back(name);
  }
}

// A directory at a level; a second one ends the spine there.
void NoteDirectory(LayoutCheck& check, std::size_t depth, std::string_view name) {
  Level& level = check.Levels[depth];
  level.ContentDirectory |= IsContentDirectory(name);
  level.Maps |= SameFolded(name, "maps");
  if (SameFolded(name, "id1")) {
    if (level.Id1Name.empty()) level.Id1Name.assign(name);
  } else if (level.ModDirectory.empty())
    level.ModDirectory.assign(name);
  if (level.Directories == 0) {
    level.Directory.assign(name);
    level.Directories = 1;
  } else if (level.Directories == 1 && name != level.Directory) {
    level.Directories = 2;
    level.Documents = {};
    check.Levels.resize(depth + 1);
  }
}

// Follows a path down the spine, noting what it is at the level where it leaves it.
void NoteLevels(LayoutCheck& check, std::string_view path, bool file) {
  bool map = file && EndsFolded(path, ".bsp");
  std::size_t start = 0;
  for (std::size_t depth = 0;; ++depth) {
    if (depth == check.Levels.size()) check.Levels.emplace_back();
    check.Levels[depth].Maps |= map;
    std::size_t slash = path.find('/', start);
    std::string_view name = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (slash == std::string_view::npos && file) {
      NoteLooseFile(check.Levels[depth], name);
      return;
    }
    NoteDirectory(check, depth, name);
    const Level& level = check.Levels[depth];
    if (level.Directories > 1 || name != level.Directory || slash == std::string_view::npos) return;
    start = slash + 1;
  }
}

// True when a level's own files and directories are a patch's, or maps.
bool HoldsPatch(const Level& level) { return IsPatchKind(JudgeHeld(level.Held)) || level.Maps; }

// The path of the directory at the top of level depth ("" for the archive's top), its "/"
// included.
std::string SpinePrefix(const LayoutCheck& check, std::size_t depth) {
  std::string prefix;
  for (std::size_t i = 0; i < depth; ++i) prefix.append(check.Levels[i].Directory).push_back('/');
  return prefix;
}

// How deep the wrappers go: down through the levels whose one directory is no game content.
std::size_t WrapperDepth(const LayoutCheck& check) {
  const std::vector<Level>& levels = check.Levels;
  std::size_t depth = 0;
  while (depth + 1 < levels.size() && levels[depth].Directories == 1 &&
         !levels[depth].ContentDirectory)
    ++depth;
  return depth;
}

// The level that is the patch: down through the wrappers to the first level that is more. A
// level with game content beside its one directory is the patch unless that directory holds
// one too, which makes the shape ambiguous (refused, naming the content).
std::size_t PatchLevel(const LayoutCheck& check, std::string& refusal) {
  const std::vector<Level>& levels = check.Levels;
  std::size_t depth = WrapperDepth(check);
  for (std::size_t above = depth; above-- > 0;) {
    if (levels[above].ContentFile.empty()) continue;
    if (HoldsPatch(levels[depth])) {
      std::string inner = SpinePrefix(check, depth);
      inner.pop_back();
      refusal = "the patch is its directory " + Quoted(inner) + ", but " +
                Quoted(SpinePrefix(check, above) + levels[above].ContentFile) +
                " beside it is game content too, so which is the patch is unclear; repack the "
                "archive with " +
                Quoted(inner) + " alone at its top";
      return depth;
    }
    depth = above;
  }
  return depth;
}

// The refusal for the game's own id1 on the way down through the wrappers: alone, or beside
// a mod (a directory, or files of the level itself; rootName names the archive's top).
std::string Id1Refusal(const LayoutCheck& check, std::string_view rootName) {
  std::size_t depth = WrapperDepth(check);
  for (std::size_t i = 0; i <= depth && i < check.Levels.size(); ++i) {
    const Level& level = check.Levels[i];
    if (level.Id1Name.empty()) continue;
    std::string id1 = SpinePrefix(check, i) + level.Id1Name;
    if (level.ModDirectory.empty() && level.ContentFile.empty())
      return "the archive's " + Quoted(id1) +
             " is the game's own data directory: installing it would change the base game";
    std::string mod = SpinePrefix(check, i);
    if (!level.ModDirectory.empty())
      mod += level.ModDirectory;
    else if (!mod.empty())
      mod.pop_back();
    else
      mod = rootName;
    return "the archive carries " + Quoted(id1) +
           ", the game's own data directory, beside the mod " + Quoted(mod) +
           ": installing it would change the base game";
  }
  return {};
}

constexpr char kNoPatch[] =
    "holds no patch (no progs.dat, pak0.pak, progs.src, maps directory or .bsp map)";

std::string Collision(std::string_view loose, std::string_view inside) {
  return "the loose file " + Quoted(loose) + " and " + Quoted(inside) +
         " would be one file in the patch";
}

// The refusal for a wrapper's loose document whose name is taken at the patch's top: by a
// path there (the marks, sorted by folded name) or by another document.
std::string DocumentsRefusal(const LayoutCheck& check, std::size_t depth,
                             const std::function<std::string(std::size_t)>& nameOf) {
  std::string prefix = SpinePrefix(check, depth);
  std::unordered_map<std::string, std::string> seen;  // folded name: the archive's path
  for (std::size_t i = 0; i < depth; ++i) {
    for (const std::string& name : check.Levels[i].Documents) {
      std::string path = SpinePrefix(check, i) + name;
      auto [place, added] = seen.try_emplace(Folded(name), path);
      if (!added) return Collision(place->second, path);
      std::string inside = Folded(prefix + name);
      std::uint64_t hash = HashOf(inside);
      auto mark = std::lower_bound(
          check.Marks.begin(), check.Marks.end(), hash,
          [](const PathMark& known, std::uint64_t folded) { return known.Folded < folded; });
      for (; mark != check.Marks.end() && mark->Folded == hash; ++mark)
        if (std::string marked = MarkedPath(*mark, nameOf); Folded(marked) == inside)
          return Collision(path, marked);
    }
  }
  return {};
}

// Decides which directory of the archive is the patch (layout's Prefix and PatchName); the
// refusal when none can be.
std::string ShapeRefusal(const LayoutCheck& check, std::string_view archiveName,
                         InstallLayout& layout,
                         const std::function<std::string(std::size_t)>& nameOf) {
  std::string rootName = ArchiveBaseName(archiveName);
  if (check.Levels.empty()) return kNoPatch;
  if (std::string id1 = Id1Refusal(check, rootName); !id1.empty()) return id1;
  std::string refusal;
  std::size_t depth = PatchLevel(check, refusal);
  if (!refusal.empty()) return refusal;
  // The content is judged as the main screen will judge the new directory; maps alone are
  // installed, though the main screen lists no patch for them.
  const Level& level = check.Levels[depth];
  if (!HoldsPatch(level)) return kNoPatch;
  // Incomplete sources would stop every start of the main screen with its missing-file report.
  if (PatchJudgement judged = JudgeHeldFully(level.Held);
      judged.Kind == PatchKind::SourcesIncomplete)
    return "holds QuakeC sources without " + std::string(judged.MissingFile) +
           ", which would stop every start of the main screen";
  layout.Prefix = SpinePrefix(check, depth);
  layout.PatchName = depth == 0 ? rootName : check.Levels[depth - 1].Directory;
  return DocumentsRefusal(check, depth, nameOf);
}

// The patch's name: the one given with --as, never changed, else the layout's, derived anew
// when the main screen could not list it.
std::string NameThePatch(InstallLayout& layout, std::string_view asName,
                         const std::function<bool(std::string_view)>& taken) {
  std::string_view problem = PatchNameProblem(asName.empty() ? layout.PatchName : asName);
  if (!asName.empty()) {
    layout.PatchName = asName;
    if (problem.empty()) return {};
    return "the patch name " + Quoted(asName) + " " + std::string(problem) +
           "; name it with --as NAME";
  }
  if (problem.empty()) return {};
  std::string derived = DerivePatchName(layout.PatchName, taken);
  if (derived.empty())
    return "the patch name " + Quoted(layout.PatchName) + " " + std::string(problem) +
           ", and no name the main screen can list is left of it; name it with --as NAME";
  layout.FromName = std::move(layout.PatchName);
  layout.PatchName = std::move(derived);
  return {};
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
  if (!path.empty() && !IsLayoutMetadata(path))
    NoteLevels(check, path, entry.Type == ArchiveEntryType::File);
  ++check.Entries;
  return true;
}

InstallLayout FinishLayout(LayoutCheck& check, std::string_view archiveName,
                           std::string_view asName,
                           const std::function<std::string(std::size_t)>& nameOf,
                           const std::function<bool(std::string_view)>& taken) {
  InstallLayout layout;
  layout.Refusal = ClashesRefusal(check, nameOf);
  if (layout.Refusal.empty()) layout.Refusal = check.Refusal;
  if (layout.Refusal.empty()) layout.Refusal = ShapeRefusal(check, archiveName, layout, nameOf);
  check.Marks = {};
  if (layout.Refusal.empty()) layout.Refusal = NameThePatch(layout, asName, taken);
  return layout;
}

bool PatchPath(const InstallLayout& layout, std::string_view path, std::string& inPatch) {
  inPatch.clear();
  if (IsLayoutMetadata(path)) return false;
  const std::string& prefix = layout.Prefix;
  if (path.starts_with(prefix)) {
    inPatch.assign(path.substr(prefix.size()));
    return true;
  }
  // The patch's own directory, a wrapper directory above it, or a wrapper's loose file.
  if (path.size() < prefix.size() && prefix[path.size()] == '/' && prefix.starts_with(path))
    return path.size() + 1 == prefix.size();
  std::size_t slash = path.rfind('/');
  inPatch.assign(slash == std::string_view::npos ? path : path.substr(slash + 1));
  return true;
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
  std::string inPatch;
  for (std::string& path : paths) {
    PatchPath(layout, path, inPatch);
    path = inPatch;
  }
  layout.Paths = std::move(paths);
  return layout;
}
