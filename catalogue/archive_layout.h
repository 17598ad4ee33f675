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

#include "catalogue/patch_name.h"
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
  // The name the layout gave when PatchName was derived from it (the scan could not list it);
  // empty when the patch keeps the layout's name or the one given with --as.
  std::string FromName;
  // The path of the archive's directory that becomes the patch, with its trailing "/"
  // (wrapper directories included, "Quake/ad/"); empty when the archive's top is the patch.
  std::string Prefix;
  // Each entry's path inside the patch directory, in entry order; "" for the directory itself
  // and for what is not unpacked (PatchPath). Filled by DecideLayout only, and only when the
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
  // One level of the archive's tree along its spine: level 0 is the archive's top, level i + 1
  // the inside of level i's directory while that is the only directory there.
  struct Level {
    // The folded names of the files the main screen's rules ask for (a few dozen at most).
    std::vector<std::string> Held;
    // The loose files that are no game content (readmes, pictures, ...), while the level
    // holds no game content of its own: they go into the patch when the level is a wrapper's.
    std::vector<std::string> Documents;
    std::string ContentFile;        // the first loose file that is game content
    std::string Directory;          // the first directory
    std::string ModDirectory;       // the first directory that is not the game's id1
    std::string Id1Name;            // the game's own id1 directory, as spelled, when there
    std::size_t Directories = 0;    // 1 while there is one, 2 once there is another
    bool ContentDirectory = false;  // a directory of game content (maps, progs, sound, ...)
    bool Maps = false;              // a maps directory here, or a .bsp anywhere beneath
  };
  std::vector<PathMark> Marks;
  std::string Previous;          // the last path recorded: its parents are recorded already
  std::size_t Entries = 0;       // how many entries it has taken
  std::size_t RefusedEntry = 0;  // the entry Refusal is about
  std::string Refusal;           // the first refusal one entry alone gives
  std::vector<Level> Levels;
};

// True for a path of what another system keeps about the files, never game content, which is
// not unpacked and counts for no rule: the __MACOSX tree at the top of an archive made on a
// Mac, and .DS_Store files.
bool IsLayoutMetadata(std::string_view path);

// Takes the next entry; path is left with its EntryPath. False once the check has a refusal
// (the entries after it need not be given).
bool AddLayoutEntry(LayoutCheck& check, const LayoutEntry& entry, std::string& path);

// Decides the layout from the entries given. nameOf(i) gives entry i's name again; it is asked
// only when two paths clash. archiveName and asName as for DecideLayout; taken, when given,
// tells the names a derived patch name must not take (those in the game directory).
InstallLayout FinishLayout(LayoutCheck& check, std::string_view archiveName,
                           std::string_view asName,
                           const std::function<std::string(std::size_t)>& nameOf,
                           const std::function<bool(std::string_view)>& taken = {});

// Where an entry's path (EntryPath) goes inside the patch directory, in inPatch ("" for the
// patch directory itself): beneath the prefix as it lies there, a loose file of a wrapper
// directory at the patch's top. False for what is not unpacked: what another system keeps
// about the files, and the wrapper directories themselves.
bool PatchPath(const InstallLayout& layout, std::string_view path, std::string& inPatch);

// Decides the layout of a whole entry list at once (AddLayoutEntry for each, then
// FinishLayout), the paths included. archiveName is the archive's file name (its base name
// names the patch when no directory of the archive does); asName, when not empty, names the
// patch instead and is never changed. A name the layout gives that the scan cannot list is
// derived anew (DerivePatchName).
InstallLayout DecideLayout(const std::vector<LayoutEntry>& entries, std::string_view archiveName,
                           std::string_view asName);

// The text in double quotes, as the install's messages name entries, archives and patches.
std::string Quoted(std::string_view text);
