// The rules for turning a mod archive's entry list into a new patch directory, decided before
// anything is written: which entry names are safe, which directory of the archive becomes the
// patch, what the patch is called, and whether the archive holds a patch at all. Plain
// functions over names and types; the reading and the writing live elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive/archive_reader.h"

// Why an entry name is refused.
enum class EntryNameProblem { None, Empty, Absolute, DriveLetter, ParentStep, ControlCharacter };

// The path an entry name takes inside the new directory: its components joined by "/", with
// "\" taken as a separator too (DOS tools write it) and "." and empty components dropped.
// Refuses names that start at a root ("/x", "\x"), hold a control character, step up ("..")
// or name a drive ("C:x", also after "./"). A name of nothing but "." gives "" (the directory
// itself).
EntryNameProblem EntryPath(std::string_view name, std::string& path);

// One entry of an archive as the layout decision sees it.
struct LayoutEntry {
  std::string Name;
  ArchiveEntryType Type = ArchiveEntryType::File;
};

struct InstallLayout {
  // Empty when the archive can be installed; otherwise the one line saying why not.
  std::string Refusal;
  // The directory the patch gets in the game directory.
  std::string PatchName;
  // How many characters of the front of every entry's path (EntryPath) the patch directory
  // leaves out: the top directory and its "/" when one becomes the patch, else 0.
  std::size_t TopLength = 0;
  // Each entry's path inside the patch directory, in entry order; "" for the directory itself
  // (the archive's top directory, or "."). Filled by DecideLayout only, and only when the
  // archive can be installed.
  std::vector<std::string> Paths;
};

// The layout decided one entry at a time, for archives of any size: of each path (an entry's,
// and the directories above it) it keeps two 64-bit hashes, of the case-folded name and of
// its spelling, and where the path came from, never the names themselves. Two paths that the
// hashes take for one are told again by name (FinishLayout asks for the two entries' names).
struct LayoutCheck {
  // 24 bytes: an archive of 100,000 entries takes 2.4 MB of them.
  struct PathMark {
    std::uint64_t Folded = 0;
    std::uint64_t Spelling = 0;
    std::uint32_t Entry = 0;        // the entry it belongs to
    std::uint32_t Length : 24 = 0;  // the length of the prefix of that entry's path
    std::uint32_t Kind : 8 = 0;     // a file, a directory, or a directory implied below
  };
  std::vector<PathMark> Marks;
  std::string Previous;          // the last path recorded: its parents are recorded already
  std::size_t Entries = 0;       // how many entries it has taken
  std::size_t RefusedEntry = 0;  // the entry Refusal is about
  std::string Refusal;           // the first refusal one entry alone gives
  std::string Top;               // the first component every path starts with so far
  bool TopSeen = false;          // a path was seen (Top holds its first component)
  bool NoTop = false;            // the paths lie under more than one top, or a file is one
  bool Beneath = false;          // some path lies beneath its top
  bool MapsAtRoot = false;       // the paths as they are hold maps
  bool MapsBeneathTop = false;   // the paths without their first component hold maps
  // The folded names of the files the main screen's rules ask for, directly at the top and
  // directly in the top directories (at most a few dozen names each).
  std::vector<std::string> HeldAtRoot;
  std::vector<std::string> HeldBeneathTop;
  std::string TopDirectory;     // the first directory at the top
  std::size_t Directories = 0;  // 1 while it is the only one, 2 once there is another
  std::string LooseFile;        // the first file at the top
};

// True for a path of what another system keeps about the files, never game content, which is
// not unpacked and counts for no rule: the __MACOSX tree at the top of an archive made on a
// Mac, and .DS_Store files.
bool IsLayoutMetadata(std::string_view path);

// Takes the next entry; path is left with its EntryPath. False once the check has a refusal
// (the entries after it need not be given).
bool AddLayoutEntry(LayoutCheck& check, const LayoutEntry& entry, std::string& path);

// Decides the layout from the entries given. nameOf(i) gives entry i's name again; it is asked
// only when two paths clash. archiveName and asName as for DecideLayout.
InstallLayout FinishLayout(LayoutCheck& check, std::string_view archiveName,
                           std::string_view asName,
                           const std::function<std::string(std::size_t)>& nameOf);

// Decides the layout of a whole entry list at once (AddLayoutEntry for each, then
// FinishLayout), the paths included. archiveName is the archive's file name (its base name
// names the patch when no top directory does); asName, when not empty, names the patch
// instead.
InstallLayout DecideLayout(const std::vector<LayoutEntry>& entries, std::string_view archiveName,
                           std::string_view asName);

// The archive's file name without its directory and its archive extensions
// ("mods/ad_v1_80.zip" gives "ad_v1_80", "q.tar.gz" gives "q").
std::string ArchiveBaseName(std::string_view archivePath);

// Why the main screen could not list a patch of that name ("" when it can): longer than a
// patch directory name, the game's own ID1, a name the program itself uses (IsOwnName),
// beginning with - or + (the game would read an option), or holding a
// character that is no part of a DOS name.
std::string_view PatchNameProblem(std::string_view name);

// The text in double quotes, as the install's messages name entries, archives and patches.
std::string Quoted(std::string_view text);
